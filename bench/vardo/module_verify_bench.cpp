// GOST R 34.10-2012 verification through the built libvardo.so (dlopen, slot 0, a session
// public-key object as the core makes it): C_VerifyInit and C_Verify of a hash per iteration.
// Its peer in this binary is engineVerify/<set>_init_verify of gost_verify_bench.cpp
// (EVP_PKEY_CTX_new, EVP_PKEY_verify_init and EVP_PKEY_verify with OpenSSL's GOST engine) on a key
// and hash of the same parameter set.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/vardo/DlopenModule.h"
#include "tests/module/oracle/GostSign.h"

namespace {

using oracle::Bytes;

constexpr CK_KEY_TYPE GOST512_KEY = 0xD4321003;
constexpr CK_ATTRIBUTE_TYPE GOST512_PARAMS = 0xD4321004;
constexpr CK_MECHANISM_TYPE GOST512_SIGN = 0xD4321006;

// The engine's key and a signature of it in the module's orders: value X then Y little-endian,
// hash little-endian, signature s then r.
void moduleVerify(benchmark::State& state, const char* algorithm, const char* paramset, const char* oidHex)
{
    benchsupport::DlopenModule& module = benchsupport::DlopenModule::instance();
    CK_FUNCTION_LIST* p11 = module.list();
    if (p11 == nullptr) {
        state.SkipWithError("the module did not start");
        return;
    }
    const bool is512 = std::strcmp(algorithm, "gost2012_512") == 0;
    Bytes value;
    Bytes hash;
    Bytes signature;
    try {
        oracle::EngineGostKey key(algorithm, paramset);
        value = oracle::reversed(key.x());
        const Bytes y = oracle::reversed(key.y());
        value.insert(value.end(), y.begin(), y.end());
        hash = oracle::SeededBytes(42).next(is512 ? 64 : 32);
        signature = oracle::EngineGostKey::toEngineSignature(key.sign(oracle::reversed(hash)).signature);
    } catch (const oracle::Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    Bytes oid = oracle::unhex(oidHex);
    CK_OBJECT_CLASS keyClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE keyType = is512 ? GOST512_KEY : CKK_GOSTR3410;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &keyClass, sizeof(keyClass)},
                            {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
                            {is512 ? GOST512_PARAMS : CKA_GOSTR3410_PARAMS, oid.data(), oid.size()},
                            {CKA_VALUE, value.data(), value.size()}};
    CK_OBJECT_HANDLE handle = 0;
    if (p11->C_CreateObject(module.session, templ, 4, &handle) != CKR_OK) {
        state.SkipWithError("C_CreateObject failed");
        return;
    }
    CK_MECHANISM mechanism{is512 ? GOST512_SIGN : CKM_GOSTR3410, nullptr, 0};
    for (auto _ : state) {
        if (p11->C_VerifyInit(module.session, &mechanism, handle) != CKR_OK ||
            p11->C_Verify(module.session, hash.data(), hash.size(), signature.data(), signature.size()) != CKR_OK) {
            state.SkipWithError("C_Verify failed");
            break;
        }
    }
    p11->C_DestroyObject(module.session, handle);
}

BENCHMARK_CAPTURE(moduleVerify, CryptoProA_cryptoki, "gost2012_256", "A", "06072a850302022301");
BENCHMARK_CAPTURE(moduleVerify, Tc26_256A_cryptoki, "gost2012_256", "TCA", "06092a8503070102010101");
BENCHMARK_CAPTURE(moduleVerify, Tc26_512A_cryptoki, "gost2012_512", "A", "06092a8503070102010201");
BENCHMARK_CAPTURE(moduleVerify, Tc26_512C_cryptoki, "gost2012_512", "C", "06092a8503070102010203");

} // namespace
