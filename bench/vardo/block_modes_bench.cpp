// Kuznyechik CTR and CBC of the module's library beside the OpenSSL GOST provider, and the AES and
// triple-DES mode objects beside a plain loop over mbed TLS's own mode functions; 8 KiB per call.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "module/crypto/aes.h"
#include "module/crypto/des.h"
#include "module/crypto/gost3412_128.h"

namespace {

using namespace benchsupport;

constexpr int64_t SIZE = 8 * 1024;

const std::vector<uint8_t> KEY = input(32);
const std::vector<uint8_t> IV = input(16);

void runOpenssl(benchmark::State& state, const char* name, size_t ivLength)
{
    EVP_CIPHER* cipher = gostProvider() ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr;
    if (cipher == nullptr) {
        state.SkipWithError("cipher not available");
        return;
    }
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size() + 16);
    std::vector<uint8_t> iv(IV.begin(), IV.begin() + static_cast<long>(ivLength));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, KEY.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int size = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &size, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

// One object, one crypt call of SIZE bytes per iteration.
template <class T>
void runObject(benchmark::State& state, T* obj, uint32_t (*crypt)(T*, const uint8_t*, uint8_t*, int32_t),
               void (*release)(T*))
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        crypt(obj, data.data(), out.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    release(obj);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_KuznyechikCtr_Vardo(benchmark::State& state)
{
    gost3412_128_ctr* s = gost3412_128_ctr_alloc();
    gost3412_128_ctr_init(s, IV.data(), KEY.data());
    runObject(state, s, gost3412_128_ctr_crypt, gost3412_128_ctr_free);
}

void BM_KuznyechikCtr_OpenSSL(benchmark::State& state)
{
    runOpenssl(state, "kuznyechik-ctr", 8);
}

void BM_KuznyechikCbc_Vardo(benchmark::State& state)
{
    gost3412_128_cbc* s = gost3412_128_cbc_alloc();
    gost3412_128_cbc_init(s, 0, IV.data(), 16, KEY.data());
    runObject(state, s, gost3412_128_cbc_crypt, gost3412_128_cbc_free);
}

void BM_KuznyechikCbc_OpenSSL(benchmark::State& state)
{
    runOpenssl(state, "kuznyechik-cbc", 16);
}

// Mode indices for the AES and triple-DES rows: 0 ECB, 1 CBC, 2 CFB, 3 CTR, 4 OFB.
void BM_Aes256_Vardo(benchmark::State& state)
{
    aes_state* (*const allocs[])() = {ecb_aes_alloc, cbc_aes_alloc, cfb_aes_alloc, ctr_aes_alloc,
                                      ofb_aes_alloc};
    uint32_t (*const crypts[])(aes_state*, const uint8_t*, uint8_t*, int32_t) = {
        ecb_aes_crypt, cbc_aes_crypt, cfb_aes_crypt, ctr_aes_crypt, ofb_aes_crypt};
    void (*const frees[])(aes_state*) = {ecb_aes_free, cbc_aes_free, cfb_aes_free, ctr_aes_free,
                                         ofb_aes_free};
    const auto mode = static_cast<size_t>(state.range(0));
    aes_state* s = allocs[mode]();
    switch (mode) {
    case 0:
        ecb_aes_init(s, KEY.data(), 32, 0);
        break;
    case 1:
        cbc_aes_init(s, IV.data(), KEY.data(), 32, 0);
        break;
    case 2:
        cfb_aes_init(s, IV.data(), KEY.data(), 32, 0);
        break;
    case 3:
        ctr_aes_init(s, IV.data(), KEY.data(), 32);
        break;
    default:
        ofb_aes_init(s, IV.data(), KEY.data(), 32);
    }
    runObject(state, s, crypts[mode], frees[mode]);
}

// The same work through mbed TLS's mode functions, state kept across calls as the objects keep it.
void BM_Aes256_MbedTls(benchmark::State& state)
{
    const auto mode = state.range(0);
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    mbedtls_aes_setkey_enc(&ctx, KEY.data(), 256);
    unsigned char iv[16];
    unsigned char stream[16];
    size_t offset = 0;
    std::copy(IV.begin(), IV.end(), iv);
    for (auto _ : state) {
        switch (mode) {
        case 0:
            for (int64_t at = 0; at < SIZE; at += 16) {
                mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, data.data() + at, out.data() + at);
            }
            break;
        case 1:
            mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_ENCRYPT, SIZE, iv, data.data(), out.data());
            break;
        case 2:
            mbedtls_aes_crypt_cfb128(&ctx, MBEDTLS_AES_ENCRYPT, SIZE, &offset, iv, data.data(), out.data());
            break;
        case 3:
            mbedtls_aes_crypt_ctr(&ctx, SIZE, &offset, iv, stream, data.data(), out.data());
            break;
        default:
            mbedtls_aes_crypt_ofb(&ctx, SIZE, &offset, iv, data.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    mbedtls_aes_free(&ctx);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

// Triple DES: ECB and CBC, the modes the module's mechanisms reach.
void BM_Tdes_Vardo(benchmark::State& state)
{
    if (state.range(0) == 0) {
        tdes_state* s = tdes_ecb_alloc();
        tdes_ecb_init(s, KEY.data(), 0);
        runObject(state, s, tdes_ecb_crypt, tdes_ecb_free);
    } else {
        tdes_state* s = tdes_cbc_alloc();
        tdes_cbc_init(s, IV.data(), KEY.data(), 0);
        runObject(state, s, tdes_cbc_crypt, tdes_cbc_free);
    }
}

void BM_Tdes_MbedTls(benchmark::State& state)
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    mbedtls_des3_context ctx;
    mbedtls_des3_init(&ctx);
    mbedtls_des3_set3key_enc(&ctx, KEY.data());
    unsigned char iv[8];
    std::copy(IV.begin(), IV.begin() + 8, iv);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (int64_t at = 0; at < SIZE; at += 8) {
                mbedtls_des3_crypt_ecb(&ctx, data.data() + at, out.data() + at);
            }
        } else {
            mbedtls_des3_crypt_cbc(&ctx, MBEDTLS_DES_ENCRYPT, SIZE, iv, data.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    mbedtls_des3_free(&ctx);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

} // namespace

BENCHMARK(BM_KuznyechikCtr_Vardo);
BENCHMARK(BM_KuznyechikCtr_OpenSSL);
BENCHMARK(BM_KuznyechikCbc_Vardo);
BENCHMARK(BM_KuznyechikCbc_OpenSSL);
BENCHMARK(BM_Aes256_Vardo)->DenseRange(0, 4);
BENCHMARK(BM_Aes256_MbedTls)->DenseRange(0, 4);
BENCHMARK(BM_Tdes_Vardo)->DenseRange(0, 1);
BENCHMARK(BM_Tdes_MbedTls)->DenseRange(0, 1);
