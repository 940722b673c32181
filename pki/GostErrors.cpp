#include "pki/GostErrors.h"

#include "common/Messages.h"

namespace icrypto {

const char* Gost3411Error::what() const noexcept { return localization.text("IC-001001"); }
const char* Gost28147CTRError::what() const noexcept { return localization.text("IC-001002"); }
const char* Gost28147MACError::what() const noexcept { return localization.text("IC-001003"); }
const char* PrngError::what() const noexcept { return localization.text("IC-001004"); }
const char* Gost28147ParamsUnknown::what() const noexcept { return localization.text("IC-001005"); }

} // namespace icrypto
