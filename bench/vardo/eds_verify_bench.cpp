// ECDSA (P-256, P-384) and RSA-2048 PKCS#1 v1.5 verification through the module's verification
// front end beside EVP_PKEY_verify on the same key and signature, in one binary.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

#include "module/crypto/eds.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcdsaSign.h"
#include "tests/module/oracle/Oracle.h"

namespace {

using oracle::Bytes;

struct EcFixture
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    Bytes x, y, hash, rs, der;
};

EcFixture makeEc(const char* curve, size_t bytes)
{
    EcFixture f;
    f.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    unsigned char point[200];
    size_t len = 0;
    EVP_PKEY_get_octet_string_param(f.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &len);
    f.x = vardo_test::field72(Bytes(point + 1, point + 1 + bytes));
    f.y = vardo_test::field72(Bytes(point + 1 + bytes, point + len));
    f.hash = oracle::SeededBytes(5).next(bytes);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.key.get(), nullptr);
    unsigned char der[200];
    size_t derLen = sizeof(der);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_sign(ctx, der, &derLen, f.hash.data(), f.hash.size());
    EVP_PKEY_CTX_free(ctx);
    f.der.assign(der, der + derLen);
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen));
    f.rs = vardo_test::bnBytes(ECDSA_SIG_get0_r(sig), bytes);
    const Bytes s = vardo_test::bnBytes(ECDSA_SIG_get0_s(sig), bytes);
    f.rs.insert(f.rs.end(), s.begin(), s.end());
    ECDSA_SIG_free(sig);
    return f;
}

void verifyModule(benchmark::State& state, int alg, int param, const Bytes& k1, const Bytes& k2,
                  const Bytes& hash, const Bytes& sig)
{
    ctx_handle* ctx = eds_alloc();
    if (ctx == nullptr || eds_init(ctx, alg, param) != VESTRA_OK) {
        state.SkipWithError("eds_init");
        eds_free(ctx);
        return;
    }
    for (auto _ : state) {
        const uint32_t rc = eds_verify(
            ctx, k1.data(), k2.data(), static_cast<int32_t>(k1.size()), static_cast<int32_t>(k2.size()),
            hash.data(), static_cast<int32_t>(hash.size()), sig.data(), static_cast<int32_t>(sig.size()));
        if (rc != VESTRA_OK) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    eds_free(ctx);
}

void verifyOpenssl(benchmark::State& state, EVP_PKEY* key, const Bytes& hash, const Bytes& sig, bool rsa)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_verify_init(ctx);
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    }
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), hash.data(), hash.size()) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

const EcFixture& p256()
{
    static const EcFixture f = makeEc("prime256v1", 32);
    return f;
}

const EcFixture& p384()
{
    static const EcFixture f = makeEc("secp384r1", 48);
    return f;
}

struct RsaFixture
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    Bytes n, hash, sig;
};

const RsaFixture& rsa2048()
{
    static const RsaFixture f = [] {
        RsaFixture r;
        r.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(r.key.get(), OSSL_PKEY_PARAM_RSA_N, &bn);
        r.n = vardo_test::bnBytes(bn, 256);
        BN_free(bn);
        r.hash = oracle::SeededBytes(6).next(32);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(r.key.get(), nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
        size_t len = 256;
        r.sig.resize(len);
        EVP_PKEY_sign(ctx, r.sig.data(), &len, r.hash.data(), r.hash.size());
        EVP_PKEY_CTX_free(ctx);
        return r;
    }();
    return f;
}

void BM_EdsEcdsaP256(benchmark::State& s)
{
    verifyModule(s, LIB_ALG_ECDSA, 35, p256().x, p256().y, p256().hash, p256().rs);
}
void BM_OpensslEcdsaP256(benchmark::State& s)
{
    verifyOpenssl(s, p256().key.get(), p256().hash, p256().der, false);
}
void BM_EdsEcdsaP384(benchmark::State& s)
{
    verifyModule(s, LIB_ALG_ECDSA, 36, p384().x, p384().y, p384().hash, p384().rs);
}
void BM_OpensslEcdsaP384(benchmark::State& s)
{
    verifyOpenssl(s, p384().key.get(), p384().hash, p384().der, false);
}
void BM_EdsRsa2048(benchmark::State& s)
{
    const Bytes none;
    verifyModule(s, LIB_ALG_RSA2048, 46, rsa2048().n, none, rsa2048().hash, rsa2048().sig);
}
void BM_OpensslRsa2048(benchmark::State& s)
{
    verifyOpenssl(s, rsa2048().key.get(), rsa2048().hash, rsa2048().sig, true);
}

BENCHMARK(BM_EdsEcdsaP256);
BENCHMARK(BM_OpensslEcdsaP256);
BENCHMARK(BM_EdsEcdsaP384);
BENCHMARK(BM_OpensslEcdsaP384);
BENCHMARK(BM_EdsRsa2048);
BENCHMARK(BM_OpensslRsa2048);

} // namespace
