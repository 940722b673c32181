// Magma and Kuznyechik in every mode the GOST provider also has, and the three GOST MACs, beside the
// provider in one binary; 8 KiB per call, the state carried from call to call on both sides.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "module/crypto/gost28147.h"
#include "module/crypto/gost3412_128.h"
#include "module/crypto/gost3412_64.h"
#include "pki/gostcore/gost_sboxes.h"

namespace {

using namespace benchsupport;

constexpr int64_t SIZE = 8 * 1024;

const std::vector<uint8_t> KEY = input(32);
const std::vector<uint8_t> IV = input(16);

// One crypt (or MAC update) call of SIZE bytes per iteration; the MAC rows also finish each message.
using Call = std::function<void(const uint8_t*, uint8_t*)>;

void runCalls(benchmark::State& state, const Call& call)
{
    const auto data = input(SIZE);
    std::vector<uint8_t> out(data.size() + 16);
    for (auto _ : state) {
        call(data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * SIZE);
}

template <class T> std::shared_ptr<T> own(T* obj, void (*release)(T*))
{
    return std::shared_ptr<T>(obj, release);
}

// Index: 0 ECB, 1 CBC, 2 CFB, 3 OFB, 4 CTR, 5 MAC.
Call magma(int mode)
{
    const int32_t n = SIZE;
    switch (mode) {
    case 0: {
        auto o = own(gost3412_64_ecb_alloc(), gost3412_64_ecb_free);
        gost3412_64_ecb_init(o.get(), 0, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_64_ecb_crypt(o.get(), in, out, n); };
    }
    case 1: {
        auto o = own(gost3412_64_cbc_alloc(), gost3412_64_cbc_free);
        gost3412_64_cbc_init(o.get(), 0, IV.data(), 8, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_64_cbc_crypt(o.get(), in, out, n); };
    }
    case 2: {
        auto o = own(gost3412_64_cfb_alloc(), gost3412_64_cfb_free);
        gost3412_64_cfb_init(o.get(), 0, IV.data(), 8, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_64_cfb_crypt(o.get(), in, out, n); };
    }
    case 3: {
        auto o = own(gost3412_64_ofb_alloc(), gost3412_64_ofb_free);
        gost3412_64_ofb_init(o.get(), IV.data(), 8, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_64_ofb_crypt(o.get(), in, out, n); };
    }
    case 4: {
        auto o = own(gost3412_64_ctr_alloc(), gost3412_64_ctr_free);
        gost3412_64_ctr_init(o.get(), IV.data(), KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_64_ctr_crypt(o.get(), in, out, n); };
    }
    default: {
        auto o = own(gost3412_64_mac_alloc(), gost3412_64_mac_free);
        gost3412_64_mac_init(o.get(), KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) {
            gost3412_64_mac_update(o.get(), in, n);
            gost3412_64_mac_dofinal(o.get(), out);
        };
    }
    }
}

Call kuznyechik(int mode)
{
    const int32_t n = SIZE;
    switch (mode) {
    case 0: {
        auto o = own(gost3412_128_ecb_alloc(), gost3412_128_ecb_free);
        gost3412_128_ecb_init(o.get(), 0, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_128_ecb_crypt(o.get(), in, out, n); };
    }
    case 1: {
        auto o = own(gost3412_128_cbc_alloc(), gost3412_128_cbc_free);
        gost3412_128_cbc_init(o.get(), 0, IV.data(), 16, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_128_cbc_crypt(o.get(), in, out, n); };
    }
    case 2: {
        auto o = own(gost3412_128_cfb_alloc(), gost3412_128_cfb_free);
        gost3412_128_cfb_init(o.get(), 0, IV.data(), 16, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_128_cfb_crypt(o.get(), in, out, n); };
    }
    case 3: {
        auto o = own(gost3412_128_ofb_alloc(), gost3412_128_ofb_free);
        gost3412_128_ofb_init(o.get(), IV.data(), 16, KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_128_ofb_crypt(o.get(), in, out, n); };
    }
    case 4: {
        auto o = own(gost3412_128_ctr_alloc(), gost3412_128_ctr_free);
        gost3412_128_ctr_init(o.get(), IV.data(), KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) { gost3412_128_ctr_crypt(o.get(), in, out, n); };
    }
    default: {
        auto o = own(gost3412_128_mac_alloc(), gost3412_128_mac_free);
        gost3412_128_mac_init(o.get(), KEY.data());
        return [o, n](const uint8_t* in, uint8_t* out) {
            gost3412_128_mac_update(o.get(), in, n);
            gost3412_128_mac_dofinal(o.get(), out);
        };
    }
    }
}

// The provider's cipher by name, padding off, one context across calls.
void providerCipher(benchmark::State& state, const char* name, size_t ivLength)
{
    EVP_CIPHER* cipher = gostProvider() ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr;
    if (cipher == nullptr) {
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, KEY.data(), ivLength ? IV.data() : nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    runCalls(state, [ctx](const uint8_t* in, uint8_t* out) {
        int size = 0;
        EVP_EncryptUpdate(ctx, out, &size, in, static_cast<int>(SIZE));
    });
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

// The provider's MAC by name: one whole message per iteration (the key set again for each, as the
// provider does not restart a message otherwise).
void providerMac(benchmark::State& state, const char* name)
{
    EVP_MAC* mac = gostProvider() ? EVP_MAC_fetch(nullptr, name, nullptr) : nullptr;
    if (mac == nullptr) {
        state.SkipWithError("MAC not available");
        return;
    }
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    runCalls(state, [ctx](const uint8_t* in, uint8_t* out) {
        size_t length = 0;
        EVP_MAC_init(ctx, KEY.data(), KEY.size(), nullptr);
        EVP_MAC_update(ctx, in, SIZE);
        EVP_MAC_final(ctx, out, &length, 16);
    });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

const char* const MAGMA_PEERS[] = {nullptr, "magma-cbc", nullptr, nullptr, "magma-ctr", "magma-mac"};
const char* const KUZNYECHIK_PEERS[] = {"kuznyechik-ecb", "kuznyechik-cbc", "kuznyechik-cfb",
                                        "kuznyechik-ofb", "kuznyechik-ctr", "kuznyechik-mac"};

void BM_MagmaMode_Vardo(benchmark::State& state)
{
    runCalls(state, magma(static_cast<int>(state.range(0))));
}

void BM_MagmaMode_Provider(benchmark::State& state)
{
    const auto mode = static_cast<size_t>(state.range(0));
    if (MAGMA_PEERS[mode] == nullptr) {
        state.SkipWithError("no such mode in the provider");
    } else if (mode == 5) {
        providerMac(state, MAGMA_PEERS[mode]);
    } else {
        providerCipher(state, MAGMA_PEERS[mode], mode == 4 ? 4 : 8);
    }
}

void BM_KuznyechikMode_Vardo(benchmark::State& state)
{
    runCalls(state, kuznyechik(static_cast<int>(state.range(0))));
}

void BM_KuznyechikMode_Provider(benchmark::State& state)
{
    const auto mode = static_cast<size_t>(state.range(0));
    if (mode == 5) {
        providerMac(state, KUZNYECHIK_PEERS[mode]);
    } else {
        providerCipher(state, KUZNYECHIK_PEERS[mode], mode == 0 ? 0 : mode == 4 ? 8 : 16);
    }
}

// GOST 28147-89 MAC (CryptoPro A S-boxes, key meshing) beside the provider's gost-mac.
void BM_Gost28147Mac_Vardo(benchmark::State& state)
{
    gost28147_mac_state* s = gost28147_mac_alloc();
    gost28147_mac_init(s, SBOXS_DEFAULT_3, KEY.data(), 1);
    runCalls(state, [s](const uint8_t* in, uint8_t* out) {
        gost28147_mac_update(s, in, SIZE);
        gost28147_mac_dofinal(s, out);
    });
    gost28147_mac_free(s);
}

void BM_Gost28147Mac_Provider(benchmark::State& state)
{
    providerMac(state, "gost-mac");
}

} // namespace

BENCHMARK(BM_MagmaMode_Vardo)->DenseRange(0, 5);
BENCHMARK(BM_MagmaMode_Provider)->DenseRange(0, 5);
BENCHMARK(BM_KuznyechikMode_Vardo)->DenseRange(0, 5);
BENCHMARK(BM_KuznyechikMode_Provider)->DenseRange(0, 5);
BENCHMARK(BM_Gost28147Mac_Vardo);
BENCHMARK(BM_Gost28147Mac_Provider);
