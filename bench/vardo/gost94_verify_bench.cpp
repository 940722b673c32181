// GOST R 34.10-94 verification of the module library (one dual exponentiation over width-5
// windows) beside the same verification in GMP (two mpz_powm, no engine keeps this algorithm),
// on the 1024-bit CryptoPro-A group with a signature made by a GMP model of the standard's signing.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <memory>

#include "module/crypto/gost3410_params.h"
#include "module/crypto/gost3410_verify.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/Oracle.h"

namespace {

using oracle::Bytes;
using oracle::Limbs;
using oracle::Mpz;

struct Fixture
{
    const gost3410_params* record = nullptr;
    Mpz p, q, a, y, r, s, e;
    Bytes yBytes, hash, signature;
};

const Fixture& fixture()
{
    static const Fixture f = [] {
        Fixture x;
        gost3410_params_get(11, &x.record);
        x.p = Mpz(Limbs(x.record->p, x.record->p + 16));
        x.q = Mpz(Limbs(x.record->q, x.record->q + 4));
        x.a = Mpz(Limbs(x.record->a, x.record->a + 16));
        oracle::SeededBytes random(94);
        const Mpz d = Mpz::fromBytes(random.next(32)) % (x.q - Mpz::fromUi(1)) + Mpz::fromUi(1);
        x.y = x.a.powm(d, x.p);
        x.yBytes = x.y.bytes(128);
        x.hash = random.next(32);
        x.e = Mpz::fromBytes(x.hash) % x.q;
        const Mpz k = Mpz::fromBytes(random.next(32)) % (x.q - Mpz::fromUi(1)) + Mpz::fromUi(1);
        x.r = x.a.powm(k, x.p) % x.q;
        x.s = (d * x.r + k * x.e) % x.q;
        x.signature = x.r.bytes(32);
        const Bytes sb = x.s.bytes(32);
        x.signature.insert(x.signature.end(), sb.begin(), sb.end());
        return x;
    }();
    return f;
}

void BM_Gost94Verify_Module(benchmark::State& state)
{
    const Fixture& f = fixture();
    gost3410_ctx* ctx = gost3410_alloc();
    if (ctx == nullptr || gost3410_init_verify(ctx, f.record, f.yBytes.data()) != VESTRA_OK ||
        gost3410_verify(ctx, f.hash.data(), f.signature.data()) != VESTRA_OK) {
        state.SkipWithError("module verification failed");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(gost3410_verify(ctx, f.hash.data(), f.signature.data()));
        }
    }
    gost3410_free(ctx);
}

// v = e^(q-2), z1 = s v, z2 = (q - r) v, u = (a^z1 y^z2 mod p) mod q.
void BM_Gost94Verify_Gmp(benchmark::State& state)
{
    const Fixture& f = fixture();
    const Mpz q2 = f.q - Mpz::fromUi(2);
    for (auto _ : state) {
        const Mpz v = f.e.powm(q2, f.q);
        const Mpz z1 = (f.s * v) % f.q;
        const Mpz z2 = ((f.q - f.r) * v) % f.q;
        const Mpz u = (f.a.powm(z1, f.p) * f.y.powm(z2, f.p)) % f.p % f.q;
        if (!(u == f.r)) {
            state.SkipWithError("GMP verification failed");
            break;
        }
    }
}

BENCHMARK(BM_Gost94Verify_Module);
BENCHMARK(BM_Gost94Verify_Gmp);

} // namespace
