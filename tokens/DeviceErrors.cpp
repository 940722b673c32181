#include "tokens/DeviceErrors.h"

#include "common/Messages.h"

const char* UnknownDevice::what() const noexcept
{
    return cp::localization.text("CP-010001");
}

const char* DeviceNotInitialized::what() const noexcept
{
    return cp::localization.text("CP-010002");
}
