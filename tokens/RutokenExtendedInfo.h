#pragma once
// The Rutoken module's vendor function C_EX_GetTokenInfoExtended and the places of its record
// that the stores read.

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/StringUtils.h"

class Pkcs11;

namespace rutoken {

struct ExtendedInfo
{
    CK_ULONG flags = 0;
    std::array<uint8_t, 8> serial{};
    CK_ULONG tokenClass = 0;

    // Bit 3 of the flags: the user PIN was changed from the factory value.
    bool userPinChanged() const { return (flags & 0x8) != 0; }
};

inline constexpr CK_ULONG TOKEN_CLASS_ECP = 1;

// Reads the record of each slot with a token through the module's vendor function ("ZS-0003"
// when the module has none); a failing call throws the mapped module error.
class ExtendedInfoReader
{
public:
    explicit ExtendedInfoReader(const Pkcs11& module);

    ExtendedInfo read(CK_SLOT_ID slot) const;

private:
    using Function = CK_RV (*)(CK_SLOT_ID, void*);
    Function m_function;
};

} // namespace rutoken
