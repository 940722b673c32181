// C_Digest of Streebog-256 through the built libvardo.so (opened with dlopen, a session on the
// software-token slot 0) beside the module library's digest front end called directly, in one
// binary: the Cryptoki layer's overhead per message (initialisation, session lookup, slot lock,
// state record) at 64 B, 8 KiB and 1 MiB.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/vardo/DlopenModule.h"
#include "module/crypto/digest.h"
#include "module/cryptoki.h"

namespace {

using namespace benchsupport;

constexpr CK_MECHANISM_TYPE STREEBOG_256 = 0xD4321012;

void BM_CDigestStreebog256_Module(benchmark::State& state)
{
    DlopenModule& module = DlopenModule::instance();
    CK_FUNCTION_LIST* p11 = module.list();
    if (p11 == nullptr) {
        state.SkipWithError("the module did not start");
        return;
    }
    auto data = input(static_cast<size_t>(state.range(0)));
    CK_MECHANISM mechanism{STREEBOG_256, nullptr, 0};
    uint8_t out[32];
    for (auto _ : state) {
        CK_ULONG length = sizeof(out);
        if (p11->C_DigestInit(module.session, &mechanism) != CKR_OK ||
            p11->C_Digest(module.session, data.data(), data.size(), out, &length) != CKR_OK) {
            state.SkipWithError("C_Digest failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same work as one C_DigestInit and C_Digest: a new context, init, update, final, free.
void BM_CDigestStreebog256_Library(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    const std::vector<uint8_t> start(32, 0);
    uint8_t out[DIGEST_MAX_LENGTH];
    for (auto _ : state) {
        ctx_handle* ctx = digest_alloc();
        int32_t length = 0;
        if (ctx == nullptr || digest_init(ctx, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256, start.data(), 32) != 0 ||
            digest_update(ctx, data.data(), static_cast<int32_t>(data.size())) != 0 ||
            digest_dofinal(ctx, out, &length) != 0) {
            state.SkipWithError("digest failed");
            digest_free(ctx);
            return;
        }
        digest_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_CDigestStreebog256_Library)->Arg(64)->Arg(8 << 10)->Arg(1 << 20);
BENCHMARK(BM_CDigestStreebog256_Module)->Arg(64)->Arg(8 << 10)->Arg(1 << 20);
