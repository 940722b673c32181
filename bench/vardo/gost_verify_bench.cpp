// GOST R 34.10-2012 verification of the module library (with the base-point comb object that the
// verification front end keeps per parameter set) beside EVP_PKEY_verify with OpenSSL's GOST
// engine, on the same key and signature, in one binary.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>

#include <openssl/engine.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "module/crypto/gfp.h"
#include "module/crypto/gost3410ec_2012_verify.h"
#include "module/crypto/gost3410ec_verify.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/GostSign.h"

namespace {

enum class Form { InitOnly, VerifyOnly, InitAndVerify };

struct Fixture
{
    std::unique_ptr<oracle::EngineGostKey> key;
    oracle::GostSigned signature;
};

Fixture makeFixture(const char* algorithm, const char* paramset, size_t length)
{
    Fixture f;
    f.key = std::make_unique<oracle::EngineGostKey>(algorithm, paramset);
    oracle::SeededBytes random(42);
    f.signature = f.key->sign(random.next(length));
    return f;
}

// The 256-bit and 512-bit files behind one set of calls.
struct Ops256
{
    using Ctx = gost3410ec_ctx;
    using Record = gost3410ec_params;
    using Obj = gost3410ec_opt_data;
    static Ctx* alloc() { return gost3410ec_alloc(); }
    static void free(Ctx* c) { gost3410ec_free(c); }
    static uint32_t init(Ctx* c, const Record* r, const uint8_t* x, const uint8_t* y)
    {
        return gost3410ec_init_verify(c, r, x, y);
    }
    static uint32_t objCreate(Obj** o, const Record* r) { return gost3410ec_params_opt_data_create(o, r, 7); }
    static void objDestroy(Obj* o) { gost3410ec_opt_data_destroy(o); }
    static uint32_t verify(Ctx* c, const Obj* o, const uint8_t* h, const uint8_t* s)
    {
        return gost3410ec_opt_verify(c, o, nullptr, h, s);
    }
};

struct Ops512
{
    using Ctx = gost3410ec_2012_ctx;
    using Record = gost3410ec_2012_params;
    using Obj = gost3410ec_2012_opt_data;
    static Ctx* alloc() { return gost3410ec_2012_alloc(); }
    static void free(Ctx* c) { gost3410ec_2012_free(c); }
    static uint32_t init(Ctx* c, const Record* r, const uint8_t* x, const uint8_t* y)
    {
        return gost3410ec_2012_init_verify(c, r, x, y);
    }
    static uint32_t objCreate(Obj** o, const Record* r)
    {
        return gost3410ec_2012_params_opt_data_create(o, r, 7);
    }
    static void objDestroy(Obj* o) { gost3410ec_2012_opt_data_destroy(o); }
    static uint32_t verify(Ctx* c, const Obj* o, const uint8_t* h, const uint8_t* s)
    {
        return gost3410ec_2012_opt_verify(c, o, nullptr, h, s);
    }
};

template <typename Ops>
void moduleVerify(benchmark::State& state, const typename Ops::Record* record, const char* algorithm,
                  const char* paramset, size_t length, Form form)
{
    Fixture f;
    try {
        f = makeFixture(algorithm, paramset, length);
    } catch (const oracle::Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    const oracle::GostSigned& s = f.signature;
    typename Ops::Ctx* ctx = Ops::alloc();
    typename Ops::Obj* base = nullptr;
    if (ctx == nullptr || Ops::objCreate(&base, record) != VESTRA_OK ||
        Ops::init(ctx, record, s.x.data(), s.y.data()) != VESTRA_OK ||
        Ops::verify(ctx, base, s.hash.data(), s.signature.data()) != VESTRA_OK) {
        state.SkipWithError("module verification failed");
    } else {
        for (auto _ : state) {
            if (form != Form::VerifyOnly) {
                benchmark::DoNotOptimize(Ops::init(ctx, record, s.x.data(), s.y.data()));
            }
            if (form != Form::InitOnly) {
                benchmark::DoNotOptimize(Ops::verify(ctx, base, s.hash.data(), s.signature.data()));
            }
        }
    }
    Ops::objDestroy(base);
    Ops::free(ctx);
}

void moduleVerify256(benchmark::State& state, const gost3410ec_params* record, const char* algorithm,
                     const char* paramset, size_t length, Form form)
{
    moduleVerify<Ops256>(state, record, algorithm, paramset, length, form);
}

void moduleVerify512(benchmark::State& state, const gost3410ec_2012_params* record, const char* algorithm,
                     const char* paramset, size_t length, Form form)
{
    moduleVerify<Ops512>(state, record, algorithm, paramset, length, form);
}

// The same without the MULX/ADX field products (the code every x86-64 processor runs).
void moduleVerify512Portable(benchmark::State& state, const gost3410ec_2012_params* record, const char* algorithm,
                             const char* paramset, size_t length, Form form)
{
    gfp_adx_force_portable(1);
    moduleVerify<Ops512>(state, record, algorithm, paramset, length, form);
    gfp_adx_force_portable(0);
}

void engineVerify(benchmark::State& state, const char* algorithm, const char* paramset, size_t length,
                  Form form)
{
    Fixture f;
    try {
        f = makeFixture(algorithm, paramset, length);
    } catch (const oracle::Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    EVP_PKEY* pkey = static_cast<EVP_PKEY*>(f.key->pkey());
    ENGINE* engine = static_cast<ENGINE*>(f.key->engine());
    const oracle::Bytes hash = oracle::EngineGostKey::toEngineHash(f.signature.hash);
    const oracle::Bytes sig = oracle::EngineGostKey::toEngineSignature(f.signature.signature);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, engine);
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx) != 1 ||
        EVP_PKEY_verify(ctx, sig.data(), sig.size(), hash.data(), hash.size()) != 1) {
        state.SkipWithError("engine verification failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    for (auto _ : state) {
        if (form == Form::VerifyOnly) {
            benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig.data(), sig.size(), hash.data(), hash.size()));
            continue;
        }
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(pkey, engine);
        EVP_PKEY_verify_init(c);
        if (form == Form::InitAndVerify) {
            benchmark::DoNotOptimize(EVP_PKEY_verify(c, sig.data(), sig.size(), hash.data(), hash.size()));
        }
        EVP_PKEY_CTX_free(c);
    }
    EVP_PKEY_CTX_free(ctx);
}

#define GOST_VERIFY_BENCH(NAME, OPS, RECORD, ALG, SET, LEN)                                                  \
    BENCHMARK_CAPTURE(OPS, NAME##_init, &RECORD, ALG, SET, LEN, Form::InitOnly);                             \
    BENCHMARK_CAPTURE(engineVerify, NAME##_init, ALG, SET, LEN, Form::InitOnly);                             \
    BENCHMARK_CAPTURE(OPS, NAME##_verify, &RECORD, ALG, SET, LEN, Form::VerifyOnly);                         \
    BENCHMARK_CAPTURE(engineVerify, NAME##_verify, ALG, SET, LEN, Form::VerifyOnly);                         \
    BENCHMARK_CAPTURE(OPS, NAME##_init_verify, &RECORD, ALG, SET, LEN, Form::InitAndVerify);                 \
    BENCHMARK_CAPTURE(engineVerify, NAME##_init_verify, ALG, SET, LEN, Form::InitAndVerify)

GOST_VERIFY_BENCH(CryptoProA, moduleVerify256, GOST3410EC_DEFAULT_PARAMS_2, "gost2012_256", "A", 32);
GOST_VERIFY_BENCH(Tc26_256A, moduleVerify256, GOST3410EC_DEFAULT_PARAMS_6, "gost2012_256", "TCA", 32);
GOST_VERIFY_BENCH(CryptoProB, moduleVerify256, GOST3410EC_DEFAULT_PARAMS_3, "gost2012_256", "B", 32);
GOST_VERIFY_BENCH(CryptoProC, moduleVerify256, GOST3410EC_DEFAULT_PARAMS_4, "gost2012_256", "C", 32);
GOST_VERIFY_BENCH(Tc26_512A, moduleVerify512, GOST3410EC_2012_DEFAULT_PARAMS_2, "gost2012_512", "A", 64);
GOST_VERIFY_BENCH(Tc26_512B, moduleVerify512, GOST3410EC_2012_DEFAULT_PARAMS_3, "gost2012_512", "B", 64);
GOST_VERIFY_BENCH(Tc26_512C, moduleVerify512, GOST3410EC_2012_DEFAULT_PARAMS_8, "gost2012_512", "C", 64);
BENCHMARK_CAPTURE(moduleVerify512Portable, Tc26_512A_verify, &GOST3410EC_2012_DEFAULT_PARAMS_2, "gost2012_512", "A",
                  64, Form::VerifyOnly);
BENCHMARK_CAPTURE(moduleVerify512Portable, Tc26_512C_verify, &GOST3410EC_2012_DEFAULT_PARAMS_8, "gost2012_512", "C",
                  64, Form::VerifyOnly);

} // namespace
