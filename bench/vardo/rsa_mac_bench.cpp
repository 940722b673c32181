// The module library's RSA private operation (blinded, no CRT) and its HMAC through the MAC front
// end beside OpenSSL (raw RSA decryption with CRT; EVP_MAC HMAC, gostprov for Streebog), one run.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <vector>

#include "module/crypto/mac.h"
#include "module/crypto/rsa.h"
#include "module/crypto/vestra_api.h"

namespace {

using namespace benchsupport;

constexpr int64_t SIZE = 8 * 1024;

// One 2048-bit key, made by OpenSSL at start-up, with its modulus and private exponent.
struct RsaKey
{
    EVP_PKEY* pkey = nullptr;
    std::vector<uint8_t> n = std::vector<uint8_t>(256);
    std::vector<uint8_t> d = std::vector<uint8_t>(256);
    std::vector<uint8_t> block = input(256);

    RsaKey()
    {
        pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        BIGNUM* bn = nullptr;
        BIGNUM* bd = nullptr;
        if (pkey == nullptr || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &bn) != 1 ||
            EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &bd) != 1) {
            pkey = nullptr;
        } else {
            BN_bn2binpad(bn, n.data(), 256);
            BN_bn2binpad(bd, d.data(), 256);
        }
        BN_free(bn);
        BN_clear_free(bd);
        block[0] = 0; // below N
    }
};

const RsaKey& rsaKey()
{
    static const RsaKey key;
    return key;
}

void BM_RsaPrivate2048_Vardo(benchmark::State& state)
{
    const RsaKey& key = rsaKey();
    rsa_state* s = _rsa_alloc();
    if (key.pkey == nullptr || _rsa_init(s, 2048, 65537, key.d.data(), key.n.data()) != VESTRA_OK) {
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
}

void BM_RsaPrivate2048_OpenSSL(benchmark::State& state)
{
    const RsaKey& key = rsaKey();
    EVP_PKEY_CTX* ctx = key.pkey != nullptr ? EVP_PKEY_CTX_new(key.pkey, nullptr) : nullptr;
    if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) != 1) {
        state.SkipWithError("no key");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    std::vector<uint8_t> out(256);
    for (auto _ : state) {
        size_t length = out.size();
        EVP_PKEY_decrypt(ctx, out.data(), &length, key.block.data(), key.block.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
}

// HMAC of 8 KiB per MAC through a MAC context keyed with a generic 32-byte key.
void moduleHmac(benchmark::State& state, int32_t alg, int32_t param)
{
    const auto data = input(SIZE);
    const auto value = input(32);
    key_handle key = 0;
    ctx_handle* ctx = mac_alloc();
    if (ctx == nullptr || import_plain(value.data(), 32, LIB_KEY_GENERIC, 0, &key) != VESTRA_OK ||
        mac_init(ctx, alg, param, key) != VESTRA_OK) {
        state.SkipWithError("mac_init failed");
        mac_free(ctx);
        clear_secret(key);
        return;
    }
    uint8_t out[64];
    for (auto _ : state) {
        int32_t length = sizeof(out);
        mac_update(ctx, data.data(), static_cast<int32_t>(data.size()), nullptr);
        mac_dofinal(ctx, out, &length); // the next message starts under the same key
        benchmark::DoNotOptimize(out);
    }
    mac_free(ctx);
    clear_secret(key);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void opensslHmac(benchmark::State& state, const char* digest)
{
    EVP_MAC* mac = gostProvider() ? EVP_MAC_fetch(nullptr, "HMAC", nullptr) : nullptr;
    if (mac == nullptr) {
        state.SkipWithError("HMAC not available");
        return;
    }
    const auto data = input(SIZE);
    const auto value = input(32);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_end()};
    uint8_t out[64];
    for (auto _ : state) {
        size_t length = 0;
        EVP_MAC_init(ctx, value.data(), value.size(), params);
        EVP_MAC_update(ctx, data.data(), data.size());
        EVP_MAC_final(ctx, out, &length, sizeof(out));
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_HmacSha256_Vardo(benchmark::State& s)
{
    moduleHmac(s, LIB_ALG_SHA256, 0);
}
void BM_HmacSha256_OpenSSL(benchmark::State& s)
{
    opensslHmac(s, "SHA256");
}
void BM_HmacStreebog256_Vardo(benchmark::State& s)
{
    moduleHmac(s, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256);
}
void BM_HmacStreebog256_OpenSSL(benchmark::State& s)
{
    opensslHmac(s, "md_gost12_256");
}

} // namespace

BENCHMARK(BM_RsaPrivate2048_Vardo);
BENCHMARK(BM_RsaPrivate2048_OpenSSL);
BENCHMARK(BM_HmacSha256_Vardo);
BENCHMARK(BM_HmacSha256_OpenSSL);
BENCHMARK(BM_HmacStreebog256_Vardo);
BENCHMARK(BM_HmacStreebog256_OpenSSL);
