// libcrypto behind tests/tokens/RsaRecover.h.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "tests/tokens/RsaRecover.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/tokens/RsaOracle.h"

namespace rsarecover {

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

} // namespace

Bytes recover(const Bytes& modulus, const Bytes& exponent, const Bytes& signature)
{
    const Ptr<BIGNUM> n = bignum(modulus);
    const Ptr<BIGNUM> e = bignum(exponent);
    const Ptr<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    const Ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    const Ptr<EVP_PKEY_CTX> fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
        EVP_PKEY_fromdata(fromData.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return {};
    }
    const Ptr<EVP_PKEY> key(raw);
    const Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    Bytes out(modulus.size());
    size_t length = out.size();
    if (EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(ctx.get(), out.data(), &length, signature.data(), signature.size()) != 1) {
        return {};
    }
    out.resize(length);
    return out;
}

} // namespace rsarecover

TEST(RsaRecoverTest, OpensTheOracleSignatureToDigestInfoAndDigest)
{
    const rsaoracle::Bytes digest(32, 0x5A);
    const auto signedDigest = rsaoracle::signSha256(digest);
    rsaoracle::Bytes expected = rsaoracle::SHA256_DIGEST_INFO;
    expected.insert(expected.end(), digest.begin(), digest.end());
    EXPECT_EQ(rsarecover::recover(signedDigest.modulus, signedDigest.exponent, signedDigest.signature),
              expected);

    rsaoracle::Bytes broken = signedDigest.signature;
    broken[5] ^= 1;
    EXPECT_TRUE(rsarecover::recover(signedDigest.modulus, signedDigest.exponent, broken).empty());
}
