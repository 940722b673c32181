// Key derivation and key wrap of the module's library beside the same constructions over OpenSSL
// (PBKDF2 and HMAC with the GOST provider's Streebog) and libgcrypt (GOST 28147-89 ECB and MAC for
// the RFC 4357 key wrap), in one binary.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <gcrypt.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdint>
#include <vector>

#include "module/crypto/kdf.h"
#include "module/crypto/key_wrap.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"

namespace {

using namespace benchsupport;

const std::vector<uint8_t> KEY = input(32);
const std::vector<uint8_t> SALT = input(16);
const std::vector<uint8_t> SEED = input(8);
constexpr int32_t ITERATIONS = 1000;

// PBKDF2 with HMAC-Streebog-256: 1000 iterations, 32 bytes.
void BM_Pbkdf2Streebog_Vardo(benchmark::State& state)
{
    uint8_t out[32];
    for (auto _ : state) {
        pkcs5_pbkdf2(HMAC_HASH_STREEBOG_256, KEY.data(), 32, SALT.data(), 16, out, 32, ITERATIONS);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Pbkdf2Streebog_OpenSSL(benchmark::State& state)
{
    EVP_KDF* kdf = gostProvider() ? EVP_KDF_fetch(nullptr, "PBKDF2", nullptr) : nullptr;
    if (kdf == nullptr) {
        state.SkipWithError("PBKDF2 not available");
        return;
    }
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    int iterations = ITERATIONS, strict = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("md_gost12_256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<uint8_t*>(KEY.data()), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(SALT.data()), 16),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &strict),
        OSSL_PARAM_construct_end()};
    uint8_t out[32];
    for (auto _ : state) {
        EVP_KDF_derive(ctx, out, sizeof(out), params);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

// KDF_TREE_GOSTR3411_2012_256, 512 bits (two HMAC-Streebog-256 blocks), 1-byte counter.
void BM_KdfTree512_Vardo(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        kdf_2012_tree(KEY.data(), 32, 512, 1, SEED.data(), 8, out);
        benchmark::DoNotOptimize(out);
    }
}

// The same two HMACs over [i] || label || 00 || seed || [512] through EVP_MAC.
void BM_KdfTree512_OpenSSL(benchmark::State& state)
{
    EVP_MAC* mac = gostProvider() ? EVP_MAC_fetch(nullptr, "HMAC", nullptr) : nullptr;
    if (mac == nullptr) {
        state.SkipWithError("HMAC not available");
        return;
    }
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("md_gost12_256"), 0),
        OSSL_PARAM_construct_end()};
    std::vector<uint8_t> block = {0, 0x26, 0xbd, 0xb8, 0x78, 0};
    block.insert(block.end(), SEED.begin(), SEED.end());
    block.push_back(0x02);
    block.push_back(0x00);
    uint8_t out[64];
    for (auto _ : state) {
        for (uint8_t i = 1; i <= 2; ++i) {
            size_t length = 0;
            block[0] = i;
            EVP_MAC_init(ctx, KEY.data(), KEY.size(), params);
            EVP_MAC_update(ctx, block.data(), block.size());
            EVP_MAC_final(ctx, out + 32 * (i - 1), &length, 32);
        }
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// RFC 4357 key wrap (CryptoPro A S-boxes): UKM || ECB of the key || MAC of the key with the UKM as IV.
void BM_KeyWrap_Vardo(benchmark::State& state)
{
    uint8_t blob[KEY_WRAP_BLOB_LEN];
    const std::vector<uint8_t> key = input(32);
    for (auto _ : state) {
        gost28147_key_wrap(SBOXS_DEFAULT_3, KEY.data(), key.data(), SEED.data(), blob);
        benchmark::DoNotOptimize(blob);
    }
}

void BM_KeyWrap_Libgcrypt(benchmark::State& state)
{
    static const char* const setA = "1.2.643.2.2.31.1";
    if (!gcry_check_version(nullptr)) {
        state.SkipWithError("libgcrypt not available");
        return;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    gcry_cipher_hd_t cipher = nullptr;
    gcry_mac_hd_t mac = nullptr;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
        gcry_mac_open(&mac, GCRY_MAC_GOST28147_IMIT, 0, nullptr) != 0) {
        state.SkipWithError("GOST 28147-89 not available");
        gcry_cipher_close(cipher);
        return;
    }
    const std::vector<uint8_t> key = input(32);
    uint8_t blob[KEY_WRAP_BLOB_LEN];
    for (auto _ : state) {
        size_t length = 4;
        std::copy(SEED.begin(), SEED.end(), blob);
        gcry_cipher_setkey(cipher, KEY.data(), 32);
        gcry_cipher_ctl(cipher, GCRYCTL_SET_SBOX, const_cast<char*>(setA), 0);
        gcry_cipher_encrypt(cipher, blob + 8, 32, key.data(), 32);
        gcry_mac_setkey(mac, KEY.data(), 32);
        gcry_mac_ctl(mac, GCRYCTL_SET_SBOX, const_cast<char*>(setA), 0);
        gcry_mac_setiv(mac, SEED.data(), 8);
        gcry_mac_write(mac, key.data(), 32);
        gcry_mac_read(mac, blob + 40, &length);
        benchmark::DoNotOptimize(blob);
    }
    gcry_mac_close(mac);
    gcry_cipher_close(cipher);
}

} // namespace

BENCHMARK(BM_Pbkdf2Streebog_Vardo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pbkdf2Streebog_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KdfTree512_Vardo);
BENCHMARK(BM_KdfTree512_OpenSSL);
BENCHMARK(BM_KeyWrap_Vardo);
BENCHMARK(BM_KeyWrap_Libgcrypt);
