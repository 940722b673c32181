// The module library's RSA private operation with the key's primes (CRT, checked with E) and its
// raw public operation (e = 65537), beside OpenSSL's raw operations on the same kind of key; the
// private operation without primes is BM_RsaPrivate2048_Vardo.

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <vector>

#include "module/crypto/rsa.h"
#include "module/crypto/rsa_ifma.h"
#include "module/crypto/vestra_api.h"

namespace {

struct CrtKey
{
    EVP_PKEY* pkey = nullptr;
    std::vector<uint8_t> n = std::vector<uint8_t>(256), d = std::vector<uint8_t>(256);
    std::vector<uint8_t> p = std::vector<uint8_t>(128), q = std::vector<uint8_t>(128);
    std::vector<uint8_t> dp = std::vector<uint8_t>(128), dq = std::vector<uint8_t>(128);
    std::vector<uint8_t> qinv = std::vector<uint8_t>(128);
    std::vector<uint8_t> block = std::vector<uint8_t>(256, 0x5a);

    CrtKey()
    {
        pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        const char* names[] = {OSSL_PKEY_PARAM_RSA_N,           OSSL_PKEY_PARAM_RSA_D,
                               OSSL_PKEY_PARAM_RSA_FACTOR1,     OSSL_PKEY_PARAM_RSA_FACTOR2,
                               OSSL_PKEY_PARAM_RSA_EXPONENT1,   OSSL_PKEY_PARAM_RSA_EXPONENT2,
                               OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        std::vector<uint8_t>* outs[] = {&n, &d, &p, &q, &dp, &dq, &qinv};
        for (size_t i = 0; i < 7 && pkey != nullptr; ++i) {
            BIGNUM* bn = nullptr;
            if (EVP_PKEY_get_bn_param(pkey, names[i], &bn) != 1) {
                pkey = nullptr;
            } else {
                BN_bn2binpad(bn, outs[i]->data(), static_cast<int>(outs[i]->size()));
            }
            BN_clear_free(bn);
        }
        block[0] = 0; // below N
    }
};

const CrtKey& crtKey()
{
    static const CrtKey key;
    return key;
}

// Arg 1: the processor's choice (the 52-bit multiply-add where there is one); 0: the scalar code.
void BM_RsaPrivateCrt2048_Vardo(benchmark::State& state)
{
    rsa_ifma_force_portable(state.range(0) == 0 ? 1 : 0);
    const CrtKey& key = crtKey();
    rsa_state* s = _rsa_alloc();
    if (key.pkey == nullptr || _rsa_init(s, 2048, 65537, key.d.data(), key.n.data()) != VESTRA_OK ||
        _rsa_set_crt(s, key.p.data(), key.q.data(), key.dp.data(), key.dq.data(), key.qinv.data(), 128) !=
            VESTRA_OK) {
        state.SkipWithError("no key");
        _rsa_free(s);
        return;
    }
    std::vector<uint8_t> out(256);
    for (auto _ : state) {
        rsa_private(s, key.block.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    _rsa_free(s);
    rsa_ifma_force_portable(0);
}

// A fresh public state per operation, as the verification front end makes one.
void BM_RsaPublic2048_Vardo(benchmark::State& state)
{
    const CrtKey& key = crtKey();
    std::vector<uint8_t> out(256);
    for (auto _ : state) {
        rsa_state* s = _rsa_alloc();
        _rsa_init(s, 2048, 65537, nullptr, key.n.data());
        rsa_public(s, key.block.data(), out.data());
        _rsa_free(s);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RsaPublic2048_OpenSSL(benchmark::State& state)
{
    const CrtKey& key = crtKey();
    EVP_PKEY_CTX* ctx = key.pkey != nullptr ? EVP_PKEY_CTX_new(key.pkey, nullptr) : nullptr;
    if (ctx == nullptr || EVP_PKEY_encrypt_init(ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) != 1) {
        state.SkipWithError("no key");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    std::vector<uint8_t> out(256);
    for (auto _ : state) {
        size_t length = out.size();
        EVP_PKEY_encrypt(ctx, out.data(), &length, key.block.data(), key.block.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
}

} // namespace

BENCHMARK(BM_RsaPrivateCrt2048_Vardo)->Arg(1)->Arg(0);
BENCHMARK(BM_RsaPublic2048_Vardo);
BENCHMARK(BM_RsaPublic2048_OpenSSL);
