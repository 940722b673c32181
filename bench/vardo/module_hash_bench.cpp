// The module library's hashes through its digest front end beside OpenSSL EVP (gostprov for the
// GOST digests) in one binary, so the ratios come from one run.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "module/crypto/digest.h"

namespace {

using namespace benchsupport;

void moduleDigest(benchmark::State& state, int32_t alg, int32_t param)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    const std::vector<uint8_t> start(32, 0);
    ctx_handle* ctx = digest_alloc();
    if (ctx == nullptr || digest_init(ctx, alg, param, start.data(), 32) != VESTRA_OK) {
        state.SkipWithError("digest_init failed");
        digest_free(ctx);
        return;
    }
    uint8_t out[DIGEST_MAX_LENGTH];
    int32_t length = 0;
    for (auto _ : state) {
        digest_update(ctx, data.data(), static_cast<int32_t>(data.size()));
        digest_dofinal(ctx, out, &length); // also starts the next message
        benchmark::DoNotOptimize(out);
    }
    digest_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ModStreebog256_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256);
}
void BM_ModStreebog256_Engine(benchmark::State& s)
{
    evpDigest(s, "md_gost12_256");
}
void BM_ModStreebog512_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512);
}
void BM_ModStreebog512_Engine(benchmark::State& s)
{
    evpDigest(s, "md_gost12_512");
}
void BM_ModGost3411_94_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO);
}
void BM_ModGost3411_94_Engine(benchmark::State& s)
{
    evpDigest(s, "md_gost94");
}
void BM_ModSha1_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_SHA1, 0);
}
void BM_ModSha1_OpenSSL(benchmark::State& s)
{
    evpDigest(s, "SHA1");
}
void BM_ModSha256_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_SHA256, 0);
}
void BM_ModSha256_OpenSSL(benchmark::State& s)
{
    evpDigest(s, "SHA256");
}
void BM_ModSha3_256_Vardo(benchmark::State& s)
{
    moduleDigest(s, LIB_ALG_SHA3, LIB_PARAM_SHA3_256);
}
void BM_ModSha3_256_OpenSSL(benchmark::State& s)
{
    evpDigest(s, "SHA3-256");
}

} // namespace

BENCHMARK(BM_ModStreebog256_Vardo)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModStreebog256_Engine)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModStreebog512_Vardo)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModStreebog512_Engine)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModGost3411_94_Vardo)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModGost3411_94_Engine)->Arg(64)->Arg(8 * KIB)->Arg(MIB);
BENCHMARK(BM_ModSha1_Vardo)->Arg(MIB);
BENCHMARK(BM_ModSha1_OpenSSL)->Arg(MIB);
BENCHMARK(BM_ModSha256_Vardo)->Arg(MIB);
BENCHMARK(BM_ModSha256_OpenSSL)->Arg(MIB);
BENCHMARK(BM_ModSha3_256_Vardo)->Arg(MIB);
BENCHMARK(BM_ModSha3_256_OpenSSL)->Arg(MIB);
