// SHA-1 and SHA-256 beside OpenSSL's EVP digests; the portable compression is measured as well.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "pki/shacore/sha_blocks.h"
#include "pki/ShaEngine.h"

namespace {

std::vector<uint8_t> input(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 29 + 3);
    }
    return data;
}

template <typename Engine> void BM_Sha_Morvane(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    Engine engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.digest(data));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void evpDigest(benchmark::State& state, const EVP_MD* md)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Sha1_OpenSSL(benchmark::State& state)
{
    evpDigest(state, EVP_sha1());
}
void BM_Sha256_OpenSSL(benchmark::State& state)
{
    evpDigest(state, EVP_sha256());
}

// Compression alone, portable forms.
void BM_Sha1Blocks_Portable(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint32_t h[5] = {};
    for (auto _ : state) {
        sha1_blocks_portable(h, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Sha256Blocks_Portable(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint32_t h[8] = {};
    for (auto _ : state) {
        sha256_blocks_portable(h, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Sha_Morvane<Sha1>)->Name("BM_Sha1_Morvane")->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_Sha1_OpenSSL)->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_Sha_Morvane<Sha256>)->Name("BM_Sha256_Morvane")->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_Sha256_OpenSSL)->Arg(1024)->Arg(1024 * 1024);
BENCHMARK(BM_Sha1Blocks_Portable)->Arg(1024 * 1024);
BENCHMARK(BM_Sha256Blocks_Portable)->Arg(1024 * 1024);
