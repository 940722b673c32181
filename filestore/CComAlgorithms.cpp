#include "filestore/CComAlgorithms.h"

#include "common/Encoding.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComFunctions.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"

namespace ccom {

namespace {

constexpr int DIGEST_GOST94 = 0x20001;
constexpr int DIGEST_GOST12_256 = 0x20004;
constexpr int DIGEST_GOST12_512 = 0x20005;
constexpr int SIGN_GOST2001 = 0x40002;
constexpr int SIGN_GOST12_256 = 0x40003;
constexpr int SIGN_GOST12_512 = 0x40004;

} // namespace

int getDigestAlgId(const AlgorithmId& algorithm)
{
    if (algorithm == GOST_R_3411_1994) {
        return DIGEST_GOST94;
    }
    if (algorithm == GOST_R_3411_2012_256) {
        return DIGEST_GOST12_256;
    }
    if (algorithm == GOST_R_3411_2012_512) {
        return DIGEST_GOST12_512;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

int getSignAlgId(const AlgorithmId& algorithm)
{
    if (isGost34102001(algorithm)) {
        return SIGN_GOST2001;
    }
    if (algorithm == GOST_R_3410_2012_256 || algorithm == GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN) {
        return SIGN_GOST12_256;
    }
    if (algorithm == GOST_R_3410_2012_512 || algorithm == GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN) {
        return SIGN_GOST12_512;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

int getParamId(std::string_view oid)
{
    return getGost3410AlgParamsId(oid, GOST3410_ALG_PARAMG);
}

void setPassword(void* privateKey, std::wstring_view password)
{
    std::string converted = encoding::utf16_to_cp1251(password);
    try {
        checkResponse(privateKeySetPass(privateKey, converted.c_str(), static_cast<int>(converted.size())));
    } catch (...) {
        zs::secureZero(&converted);
        throw;
    }
    zs::secureZero(&converted);
}

} // namespace ccom
