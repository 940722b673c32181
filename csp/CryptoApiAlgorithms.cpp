#include "csp/CryptoApiAlgorithms.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "common/Messages.h"
#include "pki/AlgorithmIds.h"

namespace capi {

Dword getDigestAlgorithmId(const AlgorithmId& digest)
{
    const std::array<std::pair<const AlgorithmId*, Dword>, 7> rows{{
        {&GOST_R_3411_1994, 0x801E},
        {&GOST_R_3411_2012_256, 0x8021},
        {&GOST_R_3411_2012_512, 0x8022},
        {&SHA_1, 0x8004},
        {&SHA_256, 0x800C},
        {&SHA_384, 0x800D},
        {&SHA_512, 0x800E},
    }};
    for (const auto& [algorithm, id] : rows) {
        if (*algorithm == digest) {
            return id;
        }
    }
    throw UnsupportedAlgorithm(digest.name());
}

Dword getKeyAlgorithmId(const AlgorithmId& algorithm)
{
    if (isGost34102001(algorithm)) {
        return 0x2E23;
    }
    if (algorithm == GOST_R_3410_2012_256 || algorithm == GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN) {
        return 0x2E49;
    }
    if (algorithm == GOST_R_3410_2012_512 || algorithm == GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN) {
        return 0x2E3D;
    }
    if (algorithm == RSA_ENCRYPTION) {
        return 0xA400;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

AlgorithmId signAlgorithmByProvType(PROV_TYPE type)
{
    switch (type) {
    case 2:
    case 75:
        return GOST_R_3410_2001_GOST_R_3411_1994;
    case 77:
    case 80:
        return GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN;
    case 78:
    case 81:
        return GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN;
    case 24:
        return RSA_ENCRYPTION;
    default:
        throw std::invalid_argument(localization.get("CAPI-000022"));
    }
}

Dword getOidParamByProviderType(PROV_TYPE type)
{
    switch (type) {
    case 75:
    case 80:
    case 81:
        return 95;
    case 2:
    case 77:
    case 78:
        return 94;
    default:
        throw std::invalid_argument(localization.get("CAPI-000022"));
    }
}

} // namespace capi
