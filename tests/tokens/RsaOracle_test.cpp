// libcrypto behind tests/tokens/RsaOracle.h.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "tests/tokens/RsaOracle.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace rsaoracle {

namespace {

struct Free
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <typename T> using Ptr = std::unique_ptr<T, Free>;

Ptr<BIGNUM> bignum(const Bytes& bytes)
{
    return Ptr<BIGNUM>(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Bytes bytesOf(const EVP_PKEY* key, const char* name)
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        throw std::runtime_error("EVP_PKEY_get_bn_param");
    }
    const Ptr<BIGNUM> value(raw);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(value.get())));
    BN_bn2bin(value.get(), bytes.data());
    return bytes;
}

bool setupPkcs1Sha256(EVP_PKEY_CTX* ctx)
{
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1;
}

} // namespace

bool verifySha256(const Bytes& modulus, const Bytes& exponent, const Bytes& digest, const Bytes& signature)
{
    const Ptr<BIGNUM> n = bignum(modulus);
    const Ptr<BIGNUM> e = bignum(exponent);
    const Ptr<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    const Ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    const Ptr<EVP_PKEY_CTX> keyCtx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata_init(keyCtx.get()) != 1 ||
        EVP_PKEY_fromdata(keyCtx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw std::runtime_error("EVP_PKEY_fromdata");
    }
    const Ptr<EVP_PKEY> key(raw);
    const Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (EVP_PKEY_verify_init(ctx.get()) != 1 || !setupPkcs1Sha256(ctx.get())) {
        throw std::runtime_error("EVP_PKEY_verify_init");
    }
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

Signed signSha256(const Bytes& digest)
{
    const Ptr<EVP_PKEY> key(EVP_RSA_gen(1024));
    const Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!key || EVP_PKEY_sign_init(ctx.get()) != 1 || !setupPkcs1Sha256(ctx.get())) {
        throw std::runtime_error("EVP_PKEY_sign_init");
    }
    size_t size = 0;
    EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size());
    Signed result{bytesOf(key.get(), OSSL_PKEY_PARAM_RSA_N), bytesOf(key.get(), OSSL_PKEY_PARAM_RSA_E),
                  Bytes(size)};
    if (EVP_PKEY_sign(ctx.get(), result.signature.data(), &size, digest.data(), digest.size()) != 1) {
        throw std::runtime_error("EVP_PKEY_sign");
    }
    result.signature.resize(size);
    return result;
}

TEST(RsaOracleTest, VerifiesItsOwnSignatureOnly)
{
    const Bytes digest(32, 0x5A);
    Signed made = signSha256(digest);
    EXPECT_TRUE(verifySha256(made.modulus, made.exponent, digest, made.signature));
    made.signature[10] ^= 1;
    EXPECT_FALSE(verifySha256(made.modulus, made.exponent, digest, made.signature));
}

} // namespace rsaoracle
