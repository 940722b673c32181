// GOST 28147-89 counter mode and CFB (both with key meshing) and Magma CTR of the module's library
// beside the OpenSSL GOST provider, on 8 KiB per call.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "module/crypto/gost28147.h"
#include "module/crypto/gost3412_64.h"
#include "pki/gostcore/gost_sboxes.h"

namespace {

using namespace benchsupport;

constexpr int64_t SIZE = 8 * 1024;

const std::vector<uint8_t> KEY = input(32);
const std::vector<uint8_t> IV = input(8);

// The provider's ciphers: gost89-cnt (CryptoPro-A, meshing), gost89 (CFB, Z, meshing), magma-ctr.
void runOpenssl(benchmark::State& state, const char* name, size_t ivLength)
{
    EVP_CIPHER* cipher = gostProvider() ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr;
    if (cipher == nullptr) {
        state.SkipWithError("cipher not available");
        return;
    }
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size() + 16);
    std::vector<uint8_t> iv(IV.begin(), IV.begin() + ivLength);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, KEY.data(), iv.data());
    int size = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &size, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_Gost28147Ctr_Vardo(benchmark::State& state)
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    gost28147_ctr_state* s = gost28147_ctr_alloc();
    gost28147_ctr_init(s, SBOXS_DEFAULT_3, IV.data(), KEY.data(), 1);
    for (auto _ : state) {
        gost28147_ctr_crypt(s, data.data(), out.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    gost28147_ctr_free(s);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_Gost28147Ctr_OpenSSL(benchmark::State& state)
{
    runOpenssl(state, "gost89-cnt", 8);
}

void BM_Gost28147Cfb_Vardo(benchmark::State& state)
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    gost28147_cfb_state* s = gost28147_cfb_alloc();
    gost28147_cfb_init(s, SBOXS_DEFAULT_8, 0, IV.data(), KEY.data(), 1);
    for (auto _ : state) {
        gost28147_cfb_crypt(s, data.data(), out.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    gost28147_cfb_free(s);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_Gost28147Cfb_OpenSSL(benchmark::State& state)
{
    runOpenssl(state, "gost89", 8);
}

void BM_MagmaCtr_Vardo(benchmark::State& state)
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size());
    gost3412_64_ctr* s = gost3412_64_ctr_alloc();
    gost3412_64_ctr_init(s, IV.data(), KEY.data());
    for (auto _ : state) {
        gost3412_64_ctr_crypt(s, data.data(), out.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    gost3412_64_ctr_free(s);
    state.SetBytesProcessed(state.iterations() * SIZE);
}

void BM_MagmaCtr_OpenSSL(benchmark::State& state)
{
    runOpenssl(state, "magma-ctr", 4);
}

} // namespace

BENCHMARK(BM_Gost28147Ctr_Vardo);
BENCHMARK(BM_Gost28147Ctr_OpenSSL);
BENCHMARK(BM_Gost28147Cfb_Vardo);
BENCHMARK(BM_Gost28147Cfb_OpenSSL);
BENCHMARK(BM_MagmaCtr_Vardo);
BENCHMARK(BM_MagmaCtr_OpenSSL);
