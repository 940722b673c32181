#pragma once
// One key as the provider describes it; also the description of a key to create.

#include <cstdint>
#include <string>

struct KeyInfo
{
    std::string alias;
    uint16_t systemId = 0;
    uint64_t id = 0;
    std::string signAlgorithmOid;
    std::string algParamsOid;
    std::string digestAlgorithmOid;
    std::string signAlgorithmName;
    std::string algParamsName;
    std::string digestAlgorithmName;
    std::string cryptoType;
    std::string cryptoName;
    bool loginRequired = false;
    bool hasPassword = false;
    // Modulus length for a new RSA key; never shown to Java.
    uint16_t rsaKeyLength = 0;
};
