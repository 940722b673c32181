#pragma once
// What the benchmarks share: repeatable input and OpenSSL's reference implementations.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

namespace benchsupport {

constexpr int64_t KIB = 1024;
constexpr int64_t MIB = 1024 * 1024;

// size bytes of a fixed pattern.
inline std::vector<uint8_t> input(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return data;
}

// OpenSSL's default provider and the Debian GOST provider, loaded once; false when missing.
inline bool gostProvider()
{
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "default") != nullptr &&
                               OSSL_PROVIDER_load(nullptr, "gostprov") != nullptr;
    return loaded;
}

// One whole digest of state.range(0) bytes per iteration with OpenSSL's digest of that name.
inline void evpDigest(benchmark::State& state, const char* name)
{
    EVP_MD* md = gostProvider() ? EVP_MD_fetch(nullptr, name, nullptr) : nullptr;
    if (md == nullptr) {
        state.SkipWithError("digest not available");
        return;
    }
    const auto data = input(static_cast<size_t>(state.range(0)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, out, &size);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace benchsupport
