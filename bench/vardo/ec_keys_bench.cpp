// Public key from private key (d*G on the fixed-base tables) of the module library beside the
// whole signature of OpenSSL's GOST engine (EVP_PKEY_sign, whose core is k*G on the same curve),
// and beside EC_POINT_mul for the NIST curves, in one binary.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "module/crypto/ecdsa_keys.h"
#include "module/crypto/ecdsa_params.h"
#include "module/crypto/gost3410ec_keys.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/GostSign.h"

namespace {

template <typename Record>
void modulePublic(benchmark::State& state, const Record* record, size_t length,
                  uint32_t (*get)(const Record*, const uint8_t*, uint8_t*, uint8_t*))
{
    oracle::SeededBytes random(7);
    oracle::Bytes d = random.next(length);
    d[0] &= 0x3f; // below every order of that length
    oracle::Bytes x(length), y(length);
    if (get(record, d.data(), x.data(), y.data()) != VESTRA_OK) {
        state.SkipWithError("d*G failed");
        return;
    }
    for (auto _ : state) {
        d[length - 1] ^= 1;
        benchmark::DoNotOptimize(get(record, d.data(), x.data(), y.data()));
    }
}

void gost256(benchmark::State& s, const gost3410ec_params* r)
{
    modulePublic(s, r, 32, gost3410ec_get_public_by_private);
}

void gost512(benchmark::State& s, const gost3410ec_2012_params* r)
{
    modulePublic(s, r, 64, gost3410ec_2012_get_public_by_private);
}

void ecdsaPublic(benchmark::State& s, const ecdsa_params* r, size_t length)
{
    oracle::SeededBytes random(8);
    oracle::Bytes d(72, 0), x(72), y(72);
    const oracle::Bytes v = random.next(length);
    std::copy(v.begin(), v.end(), d.end() - static_cast<long>(length));
    d[72 - length] &= 0x3f;
    for (auto _ : s) {
        d[71] ^= 1;
        benchmark::DoNotOptimize(ec_dsa_get_public_by_private(r, d.data(), x.data(), y.data()));
    }
}

void engineSign(benchmark::State& state, const char* algorithm, const char* paramset, size_t length)
{
    std::unique_ptr<oracle::EngineGostKey> key;
    try {
        key = std::make_unique<oracle::EngineGostKey>(algorithm, paramset);
    } catch (const oracle::Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key->pkey()), static_cast<ENGINE*>(key->engine()));
    const oracle::Bytes hash = oracle::SeededBytes(9).next(length);
    oracle::Bytes sig(2 * length);
    size_t sigLength = sig.size();
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
        EVP_PKEY_sign(ctx, sig.data(), &sigLength, hash.data(), hash.size()) != 1) {
        state.SkipWithError("engine signing failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    for (auto _ : state) {
        sigLength = sig.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(ctx, sig.data(), &sigLength, hash.data(), hash.size()));
    }
    EVP_PKEY_CTX_free(ctx);
}

void opensslPublic(benchmark::State& state, int nid)
{
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    EC_POINT* point = EC_POINT_new(group);
    BIGNUM* d = BN_new();
    BN_rand_range(d, EC_GROUP_get0_order(group));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EC_POINT_mul(group, point, d, nullptr, nullptr, nullptr));
    }
    BN_free(d);
    EC_POINT_free(point);
    EC_GROUP_free(group);
}

#define DG_BENCH(NAME, MODULE, RECORD, ALG, SET, LEN)                                                         \
    BENCHMARK_CAPTURE(MODULE, NAME##_public, &RECORD);                                                       \
    BENCHMARK_CAPTURE(engineSign, NAME##_sign, ALG, SET, LEN)

DG_BENCH(CryptoProA, gost256, GOST3410EC_DEFAULT_PARAMS_2, "gost2012_256", "A", 32);
DG_BENCH(CryptoProB, gost256, GOST3410EC_DEFAULT_PARAMS_3, "gost2012_256", "B", 32);
DG_BENCH(CryptoProC, gost256, GOST3410EC_DEFAULT_PARAMS_4, "gost2012_256", "C", 32);
DG_BENCH(Tc26_256A, gost256, GOST3410EC_DEFAULT_PARAMS_6, "gost2012_256", "TCA", 32);
DG_BENCH(Tc26_512A, gost512, GOST3410EC_2012_DEFAULT_PARAMS_2, "gost2012_512", "A", 64);
DG_BENCH(Tc26_512B, gost512, GOST3410EC_2012_DEFAULT_PARAMS_3, "gost2012_512", "B", 64);
DG_BENCH(Tc26_512C, gost512, GOST3410EC_2012_DEFAULT_PARAMS_8, "gost2012_512", "C", 64);

BENCHMARK_CAPTURE(ecdsaPublic, P256, &ECDSA_DEFAULT_PARAMS_4, 32);
BENCHMARK_CAPTURE(opensslPublic, P256, NID_X9_62_prime256v1);
BENCHMARK_CAPTURE(ecdsaPublic, P384, &ECDSA_DEFAULT_PARAMS_5, 48);
BENCHMARK_CAPTURE(opensslPublic, P384, NID_secp384r1);

} // namespace
