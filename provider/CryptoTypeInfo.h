#pragma once
// Names and capabilities of one crypto type.

#include <cstdint>
#include <string>
#include <vector>

#include "provider/KeyStoreType.h"

struct CryptoTypeInfo
{
    std::string fullName;
    std::string shortName;
    // 0 hardware token, 1 CryptoCom, 2 CryptoAPI provider, -1 anything else.
    int32_t providerKind = -1;
    std::string chipType;
    std::vector<KeyStoreType> keyStoreTypes;
};
