// Public-key blobs and signature checks: GOST R 34.10 through the shared GOST core, RSA PKCS#1
// v1.5 through libcrypto.
#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "StubState.h"
#include "gost_testcore.h"

using namespace stub;

namespace {

constexpr Dword ALG_GOST2001 = 0x2E23;
constexpr Dword ALG_GOST2012_256 = 0x2E49;
constexpr Dword ALG_GOST2012_512 = 0x2E3D;
constexpr Dword ALG_RSA = 0xA400;
constexpr size_t HEADER = 16;

Dword le32(const Bytes& blob, size_t offset)
{
    return static_cast<Dword>(blob[offset]) | static_cast<Dword>(blob[offset + 1]) << 8 |
           static_cast<Dword>(blob[offset + 2]) << 16 | static_cast<Dword>(blob[offset + 3]) << 24;
}

bool hasMagic(const Bytes& blob, const char* magic)
{
    return std::equal(magic, magic + 4, blob.begin() + 8);
}

Bytes reverseHalves(Bytes value)
{
    const auto middle = value.begin() + static_cast<ptrdiff_t>(value.size() / 2);
    std::reverse(value.begin(), middle);
    std::reverse(middle, value.end());
    return value;
}

struct GostKey
{
    const gtc_curve* curve = nullptr;
    Bytes xy; // X then Y, most significant byte first
};

// header(8) "MAG1" bits SEQUENCE { OID set, OID digest } X_le Y_le
std::optional<GostKey> gostKey(const Bytes& blob)
{
    if (blob.size() < HEADER + 4 || !hasMagic(blob, "MAG1") || blob[HEADER] != 0x30 ||
        blob[HEADER + 1] >= 0x80 || blob[HEADER + 2] != 0x06 || blob[HEADER + 3] >= 0x80 ||
        blob[HEADER + 3] + 2u > blob[HEADER + 1]) {
        return std::nullopt;
    }
    const Dword algorithm = le32(blob, 4);
    const unsigned char* oid = blob.data() + HEADER + 2;
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &oid, blob[HEADER + 3] + 2);
    char text[128] = {};
    const int written = object == nullptr ? -1 : OBJ_obj2txt(text, sizeof(text), object, 1);
    ASN1_OBJECT_free(object);
    if (written <= 0) {
        return std::nullopt;
    }
    GostKey key;
    key.curve = gtc_curve_by_oid(text);
    const size_t keyOffset = HEADER + 2 + blob[HEADER + 1];
    const size_t length = le32(blob, 12) / 8;
    if (key.curve == nullptr || length != 2 * gtc_curve_size(key.curve) ||
        blob.size() != keyOffset + length) {
        return std::nullopt;
    }
    const bool wide = gtc_curve_size(key.curve) == 64;
    if (wide ? algorithm != ALG_GOST2012_512 : algorithm != ALG_GOST2001 && algorithm != ALG_GOST2012_256) {
        return std::nullopt;
    }
    key.xy = reverseHalves(Bytes(blob.begin() + static_cast<ptrdiff_t>(keyOffset), blob.end()));
    return key;
}

// header(8) "RSA1" bits exponent(4) modulus_le
EVP_PKEY* rsaKey(const Bytes& blob)
{
    if (blob.size() < HEADER + 4 || !hasMagic(blob, "RSA1")) {
        return nullptr;
    }
    const size_t length = le32(blob, 12) / 8;
    if (length == 0 || blob.size() != HEADER + 4 + length) {
        return nullptr;
    }
    const Bytes modulus(blob.rbegin(), blob.rbegin() + static_cast<ptrdiff_t>(length));
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (n != nullptr && e != nullptr && build != nullptr && context != nullptr &&
        BN_set_word(e, le32(blob, 16)) == 1 && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    }
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(e);
    BN_free(n);
    return key;
}

Dword verifyRsa(const Bytes& blob, Dword hashAlgorithmId, const Bytes& hashValue, const Bytes& signature)
{
    const EVP_MD* digest = shaOf(hashAlgorithmId);
    if (digest == nullptr) {
        return NTE_BAD_ALGID;
    }
    EVP_PKEY* key = rsaKey(blob);
    if (key == nullptr) {
        return NTE_BAD_KEY;
    }
    const Bytes bigEndian(signature.rbegin(), signature.rend());
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    const bool valid =
        context != nullptr && EVP_PKEY_verify_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, digest) == 1 &&
        EVP_PKEY_verify(context, bigEndian.data(), bigEndian.size(), hashValue.data(), hashValue.size()) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return valid ? 0 : NTE_BAD_SIGNATURE;
}

Dword verifyGost(const Bytes& blob, Dword hashAlgorithmId, const Bytes& hashValue, const Bytes& signature)
{
    if (hashAlgorithmId != 0x801E && hashAlgorithmId != 0x8021 && hashAlgorithmId != 0x8022) {
        return NTE_BAD_ALGID;
    }
    const auto key = gostKey(blob);
    if (!key) {
        return NTE_BAD_KEY;
    }
    if (signature.size() != key->xy.size()) {
        return NTE_BAD_SIGNATURE;
    }
    // Each half reversed gives r||s as the core takes it; the digest is a big-endian number there.
    const Bytes rs = reverseHalves(signature);
    const Bytes e(hashValue.rbegin(), hashValue.rend());
    switch (gtc_verify(key->curve, key->xy.data(), e.data(), e.size(), rs.data())) {
    case GTC_OK:
        return 0;
    case GTC_ERR_INVALID:
        return NTE_BAD_SIGNATURE;
    default:
        return NTE_BAD_KEY;
    }
}

} // namespace

bool stub::isGostType(Dword type)
{
    return type == 75 || type == 80 || type == 81 || isVipNetType(type);
}

bool stub::isVipNetType(Dword type)
{
    return type == 2 || type == 77 || type == 78;
}

Dword stub::checkBlob(const Bytes& blob, Dword contextType)
{
    if (blob.size() < HEADER || blob[0] != PUBLICKEYBLOB) {
        return NTE_BAD_DATA;
    }
    const Dword algorithm = le32(blob, 4);
    if (algorithm == ALG_RSA) {
        const bool whole = blob.size() >= HEADER + 4 && hasMagic(blob, "RSA1") &&
                           blob.size() == HEADER + 4 + le32(blob, 12) / 8;
        return whole ? 0 : NTE_BAD_DATA;
    }
    if (!isGostType(contextType)) {
        return NTE_BAD_ALGID;
    }
    return gostKey(blob) ? 0 : NTE_BAD_DATA;
}

Dword stub::verifyWithBlob(const Bytes& blob, Dword hashAlgorithmId, const Bytes& hashValue,
                           const Bytes& signature)
{
    return le32(blob, 4) == ALG_RSA ? verifyRsa(blob, hashAlgorithmId, hashValue, signature)
                                    : verifyGost(blob, hashAlgorithmId, hashValue, signature);
}
