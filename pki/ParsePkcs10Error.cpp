#include "pki/ParsePkcs10Error.h"

#include "common/Messages.h"

const char* ParsePkcs10Error::what() const noexcept
{
    return x509::localization.text("X509-001001");
}
