// The start-up self-tests as one run (target: 20 ms together), and the random generator beside the
// same work done with OpenSSL's Streebog (one 64-byte digest per 32 output bytes).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/evp.h>

#include <vector>

#include "module/crypto/prng.h"
#include "module/crypto/selftest.h"

namespace {

using namespace benchsupport;

void BM_Selftests_All(benchmark::State& state)
{
    for (auto _ : state) {
        size_t failed = 0;
        benchmark::DoNotOptimize(selftest_run(&failed));
    }
}

void BM_Prng_Vardo(benchmark::State& state)
{
    const auto seed = input(32);
    prng_state* prng = prng_alloc();
    prng_init(prng, seed.data(), 32);
    std::vector<uint8_t> out(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        prng_next_bytes(prng, out.data(), static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    prng_free(prng);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Prng_OpenSSLStreebog(benchmark::State& state)
{
    EVP_MD* md = gostProvider() ? EVP_MD_fetch(nullptr, "md_gost12_256", nullptr) : nullptr;
    if (md == nullptr) {
        state.SkipWithError("Streebog not available");
        return;
    }
    std::vector<uint8_t> counter = input(64), out(static_cast<size_t>(state.range(0)) + 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        for (size_t at = 0; at < static_cast<size_t>(state.range(0)); at += 32) {
            ++counter[0];
            unsigned int size = 0;
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, counter.data(), counter.size());
            EVP_DigestFinal_ex(ctx, out.data() + at, &size);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Selftests_All)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prng_Vardo)->Arg(1024);
BENCHMARK(BM_Prng_OpenSSLStreebog)->Arg(1024);
