#pragma once
// ECDSA keys and signatures made by OpenSSL, in the module's conventions: big-endian values,
// public key and private key as 72-byte fields (value at the end), signature r || s of L bytes each.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/module/oracle/Oracle.h"

namespace vardo_test {

using oracle::Bytes;

inline Bytes field72(const Bytes& value)
{
    Bytes out(72 - value.size(), 0);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes bnBytes(const BIGNUM* bn, size_t length)
{
    Bytes out(length);
    if (BN_bn2binpad(bn, out.data(), static_cast<int>(length)) < 0)
        throw std::runtime_error("BN_bn2binpad");
    return out;
}

class OpensslEcdsaKey
{
public:
    // curve: OpenSSL short name; fieldBytes: bytes of p; orderBytes: L.
    OpensslEcdsaKey(const std::string& curve, size_t fieldBytes, size_t orderBytes)
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.c_str()), EVP_PKEY_free), l_(orderBytes)
    {
        if (!key_)
            throw std::runtime_error("keygen " + curve);
        unsigned char point[200];
        size_t len = 0;
        if (!EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                             &len) ||
            len != 1 + 2 * fieldBytes)
            throw std::runtime_error("public key");
        x = Bytes(point + 1, point + 1 + fieldBytes);
        y = Bytes(point + 1 + fieldBytes, point + len);
        BIGNUM* d = nullptr;
        if (!EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d))
            throw std::runtime_error("private key");
        priv = bnBytes(d, orderBytes);
        BN_clear_free(d);
    }

    // r || s over a hash value given as is (OpenSSL truncates it as ANSI X9.62 does).
    Bytes sign(const Bytes& hash) const
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr),
                                                                        EVP_PKEY_CTX_free);
        unsigned char der[200];
        size_t len = sizeof(der);
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
            EVP_PKEY_sign(ctx.get(), der, &len, hash.data(), hash.size()) <= 0)
            throw std::runtime_error("sign");
        const unsigned char* p = der;
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
        if (sig == nullptr)
            throw std::runtime_error("DER signature");
        Bytes out = bnBytes(ECDSA_SIG_get0_r(sig), l_);
        const Bytes s = bnBytes(ECDSA_SIG_get0_s(sig), l_);
        out.insert(out.end(), s.begin(), s.end());
        ECDSA_SIG_free(sig);
        return out;
    }

    Bytes x, y, priv;

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    size_t l_;
};

// OpenSSL's own verdict on r || s for a public key given by its coordinates.
inline bool opensslEcdsaVerify(const std::string& curve, const Bytes& x, const Bytes& y, const Bytes& hash,
                               const Bytes& rs)
{
    Bytes point{0x04};
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve.c_str()), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* fromdata = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (fromdata == nullptr || EVP_PKEY_fromdata_init(fromdata) <= 0 ||
        EVP_PKEY_fromdata(fromdata, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        throw std::runtime_error("fromdata");
    EVP_PKEY_CTX_free(fromdata);
    const size_t half = rs.size() / 2;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), static_cast<int>(half), nullptr),
                   BN_bin2bn(rs.data() + half, static_cast<int>(half), nullptr));
    unsigned char* der = nullptr;
    const int derLen = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_verify(ctx, der, static_cast<size_t>(derLen), hash.data(), hash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace vardo_test
