#pragma once
// Description of the current key store, as the provider reports it.

#include <cstdint>
#include <string>

struct KeyStoreInfo
{
    int32_t type = 0;
    std::string id;
    std::string cryptoType;
    std::string cryptoName;
    std::string chipType;
    std::string shortName;
    bool isAdminPinLocked = false;
    bool isUserPinLocked = false;
    bool loginRequired = false;
    bool isUserPinChanged = false;
};
