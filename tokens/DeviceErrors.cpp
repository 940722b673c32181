#include "tokens/DeviceErrors.h"

#include "common/Messages.h"

const char* DeviceNotInitialized::what() const noexcept
{
    return cp::localization.text("CP-010002");
}
