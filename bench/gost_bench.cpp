// GOST R 34.11-94 and GOST 28147-89 counter mode beside the OpenSSL GOST provider and Botan 2.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "pki/Gost28147Cipher.h"
#include "pki/Gost3411Hash.h"
#include "pki/gost28147.h"

#if MORVANE_HAVE_BOTAN
#include <botan/hash.h>
#include <botan/stream_cipher.h>
#endif

namespace {

using namespace benchsupport;

const std::vector<uint8_t> KEY = input(32);
const std::vector<uint8_t> IV = input(8);

void BM_Gost3411_Morvane(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    const Gost28147Params params(GOST28147_PARAMS_HASH_CRYPTOPRO);
    Gost3411 hash(params, std::vector<uint8_t>(32, 0));
    for (auto _ : state) {
        hash.update(data);
        benchmark::DoNotOptimize(hash.dofinal(Endian::LITTLE));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Gost3411_OpenSSL(benchmark::State& state)
{
    evpDigest(state, "md_gost94");
}

void BM_Gost28147Ctr_Morvane(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(data.size());
    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_A);
    gost28147_ctr_ctx* ctx = ctr_alloc();
    ctr_init(ctx, params.get(), IV.data(), KEY.data());
    for (auto _ : state) {
        ctr_crypt(ctx, data.data(), out.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    ctr_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The engine's counter mode also re-keys (CryptoPro key meshing) every KiB.
void BM_Gost28147Ctr_OpenSSL(benchmark::State& state)
{
    EVP_CIPHER* cipher = gostProvider() ? EVP_CIPHER_fetch(nullptr, "gost89-cnt", nullptr) : nullptr;
    if (cipher == nullptr) {
        state.SkipWithError("gost89-cnt not available");
        return;
    }
    const auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(data.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, KEY.data(), IV.data());
    int size = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &size, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#if MORVANE_HAVE_BOTAN
void BM_Gost3411_Botan(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    auto hash = Botan::HashFunction::create_or_throw("GOST-34.11");
    for (auto _ : state) {
        hash->update(data.data(), data.size());
        benchmark::DoNotOptimize(hash->final());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Botan has no GOST gamma mode; its counter mode over the same cipher does the same block work.
void BM_Gost28147Ctr_Botan(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(data.size());
    auto cipher = Botan::StreamCipher::create_or_throw("CTR-BE(GOST-28147-89)");
    cipher->set_key(KEY.data(), KEY.size());
    cipher->set_iv(IV.data(), IV.size());
    for (auto _ : state) {
        cipher->cipher(data.data(), out.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Gost3411_Botan)->Arg(KIB)->Arg(16 * MIB);
BENCHMARK(BM_Gost28147Ctr_Botan)->Arg(16 * MIB);
#endif

} // namespace

BENCHMARK(BM_Gost3411_Morvane)->Arg(KIB)->Arg(16 * MIB);
BENCHMARK(BM_Gost3411_OpenSSL)->Arg(KIB)->Arg(16 * MIB);
BENCHMARK(BM_Gost28147Ctr_Morvane)->Arg(16 * MIB);
BENCHMARK(BM_Gost28147Ctr_OpenSSL)->Arg(16 * MIB);
