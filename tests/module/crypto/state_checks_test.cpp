// Every init, update, dofinal and free of the library called with a null state, a state of another
// kind and a state that was allocated but never initialised: the calls refuse with the wrong-context
// code and touch nothing, init accepts the fresh state, free leaves what is not its own alone.

#include <gtest/gtest.h>

#include <vector>

#include "module/crypto/aes.h"
#include "module/crypto/cipher.h"
#include "module/crypto/des.h"
#include "module/crypto/digest.h"
#include "module/crypto/ecdsa_params.h"
#include "module/crypto/ecdsa_verify.h"
#include "module/crypto/eds.h"
#include "module/crypto/gost28147.h"
#include "module/crypto/gost3410_params.h"
#include "module/crypto/gost3410_verify.h"
#include "module/crypto/gost3410ec_2012_verify.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/gost3410ec_verify.h"
#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/gost3412_128.h"
#include "module/crypto/gost3412_64.h"
#include "module/crypto/hmac.h"
#include "module/crypto/mac.h"
#include "module/crypto/md2.h"
#include "module/crypto/md5.h"
#include "module/crypto/prng.h"
#include "module/crypto/rsa.h"
#include "module/crypto/sbox_param.h"
#include "module/crypto/sha.h"
#include "module/crypto/sha3.h"
#include "tests/module/crypto/ListsFixture.h"

namespace vardo_test {
namespace crypto_state_checks_test {
namespace {

// Short names keep the expected triples in the table readable.
constexpr uint32_t W = VESTRA_E_WRONG_CONTEXT;
constexpr uint32_t OK = VESTRA_OK;
// A row holding NA in its foreign slot skips that case, because no magic exists to mismatch.
constexpr uint32_t NA = 0xffffffffu; // a state without magic has no foreign case
// Marks rows whose state is a plain allocated struct, not a handle cell kept on a context list.
constexpr int NO_LIST = -1;

// Arguments the calls need besides the state: valid ones, so that only the state decides.
const uint8_t kBytes[128] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                             18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
// One output buffer shared by every dofinal row, sized for the largest digest or MAC any row
// produces.
uint8_t gOut[256];
// Length in/out argument for the front-end update and dofinal rows. Each row sets it inside its
// own call expression, so a value left by one row never reaches the next.
int32_t gLength = 0;
// Key handle added in SetUp for mac_init and cipher_init. TearDown clears it and expects success.
key_handle gKey = 0;
// Public key and modulus bytes built in SetUp. They are globals because the captureless row
// lambdas cannot hold them.
Bytes gY94, gGx, gGy, gGx512, gGy512, gPx, gPy, gRsaN;

// Emits limbs[0] first, and each limb gives eight bytes from its highest byte down. The result is
// left-padded with zeros up to width, so width must be at least 8*count. For example, 4 limbs into
// width 72 give 40 zero bytes and then 32 limb bytes.
Bytes bigEndian(const uword_t* limbs, size_t count, size_t width)
{
    Bytes out(width - 8 * count, 0);
    for (size_t i = 0; i < count; ++i) {
        for (int b = 7; b >= 0; --b) {
            out.push_back(static_cast<uint8_t>(limbs[i] >> (8 * b)));
        }
    }
    return out;
}

// S-box set of the CryptoPro A parameter, passed to every GOST 28147-89 init row.
const uint8_t* sbox()
{
    return sbox_of_param(LIB_PARAM_SBOX_CRYPTOPRO_A);
}

// One function under test, together with the way to get a fresh state for it, the way to dispose
// of that state, and the result it must give in each of the three cases.
struct Row
{
    const char* name;
    // Returns an allocated but uninitialised state, the not-ready case.
    void* (*alloc)();
    // Disposes of the not-ready state after every row except the free rows, which have consumed it
    // already.
    void (*release)(void*);
    uint8_t magic; // own magic byte of a state; 0: none
    int list;      // context list of a handle cell; NO_LIST for plain states
    // Casts the untyped state back to its type and calls the function with fixed valid arguments.
    uint32_t (*call)(void*);
    bool frees;           // the call is the free function under test
    uint32_t expected[3]; // null, foreign, not ready
};

// clang-format off
#define K(T, m, allocFn, freeFn)                                                                             \
    [] { return static_cast<void*>(allocFn()); }, [](void* p) { freeFn(static_cast<T*>(p)); }, m, NO_LIST
// Handle-cell rows take the whole allocation expression, because csprng_alloc needs arguments.
// Their magic is 0 because their foreign case uses a handle from another list.
#define H(list, allocExpr, freeFn)                                                                           \
    [] { return static_cast<void*>(allocExpr); }, [](void* p) { freeFn(static_cast<ctx_handle*>(p)); },     \
    0, list
// Binds the untyped state to a typed s, so each row's expression can name it.
#define CALL(T, expr) [](void* p) -> uint32_t { T* s = static_cast<T*>(p); (void)s; return expr; }
// The free functions return nothing, so the row reports OK. What is checked is their effect: an
// unchanged foreign state and, for handle cells, an empty list.
#define FREE(T, fn) [](void* p) -> uint32_t { fn(static_cast<T*>(p)); return OK; }
// Null and foreign states are refused, and an allocated state is accepted, since init is what
// readies it.
#define INIT false, {W, W, OK}
// Every case is refused, because a call made before init has nothing to work on.
#define USE false, {W, W, W}
// A free accepts all three cases and returns nothing.
#define FREES true, {OK, OK, OK}
#define USE_FRONT_END false, {W, W, VESTRA_E_ALG} // a front-end context names no algorithm before its init

// Hash states
#define HASH_ROWS(prefix, T, m, ...)                                                                         \
    {#prefix "_init", K(T, m, prefix##_alloc, prefix##_free), CALL(T, prefix##_init(s __VA_ARGS__)), INIT},  \
        {#prefix "_update", K(T, m, prefix##_alloc, prefix##_free), CALL(T, prefix##_update(s, kBytes, 1)),  \
         USE},                                                                                               \
        {#prefix "_dofinal", K(T, m, prefix##_alloc, prefix##_free), CALL(T, prefix##_dofinal(s, gOut)),     \
         USE},                                                                                               \
        {#prefix "_free", K(T, m, prefix##_alloc, prefix##_free), FREE(T, prefix##_free), FREES}

// Some HASH_ROWS calls have an empty argument after the magic. HASH_ROWS places its variadic
// arguments straight after s with no comma, so the empty first argument makes the expansion supply
// one. For example, gost3411_2012 expands to gost3411_2012_init(s , 0), while sha_1 gives
// sha_1_init(s). The front-end rows come last, and each of them, free included, must leave its
// list empty after its not-ready call.
const Row kRows[] = {
    HASH_ROWS(gost3411_2012, gost3411_2012_ctx, 0x61, , 0),
    HASH_ROWS(gost3411, gost3411_ctx, 0x31, , SBOXS_DEFAULT_1, kBytes),
    HASH_ROWS(sha_1, sha1_ctx, 0x32),
    HASH_ROWS(sha_224, sha256_ctx, 0x33),
    HASH_ROWS(sha_256, sha256_ctx, 0x34),
    HASH_ROWS(sha_384, sha512_ctx, 0x35),
    HASH_ROWS(sha_512, sha512_ctx, 0x36),
    HASH_ROWS(md_2, md2_ctx, 0x37),
    HASH_ROWS(md_5, md5_ctx, 0x38),
    {"sha_3_init", K(sha3_ctx, 0, sha_3_alloc, sha_3_free), CALL(sha3_ctx, sha_3_init(s, 256)), false,
     {W, NA, OK}},
    // The final step before the updates: on a sponge of rate 0 an update would never return.
    {"sha_3_dofinal", K(sha3_ctx, 0, sha_3_alloc, sha_3_free), CALL(sha3_ctx, sha_3_dofinal(s, gOut)), false,
     {W, NA, W}},
    {"sha_3_update", K(sha3_ctx, 0, sha_3_alloc, sha_3_free), CALL(sha3_ctx, sha_3_update(s, kBytes, 1)),
     false, {W, NA, W}},
    {"sha_3_update_bits", K(sha3_ctx, 0, sha_3_alloc, sha_3_free),
     CALL(sha3_ctx, sha_3_update_bits(s, kBytes, 12)),
     false, {W, NA, W}},
    {"sha_3_free", K(sha3_ctx, 0, sha_3_alloc, sha_3_free), FREE(sha3_ctx, sha_3_free), true, {OK, NA, OK}},
    {"h_mac_init", K(h_mac_state, 0x39, h_mac_alloc, h_mac_free),
     CALL(h_mac_state, h_mac_init(s, HMAC_HASH_SHA256, kBytes, 32, 0)), INIT},
    {"h_mac_update", K(h_mac_state, 0x39, h_mac_alloc, h_mac_free),
     CALL(h_mac_state, h_mac_update(s, kBytes, 1)),
     USE},
    {"h_mac_dofinal", K(h_mac_state, 0x39, h_mac_alloc, h_mac_free),
     CALL(h_mac_state, h_mac_dofinal(s, gOut)),
     USE},
    {"h_mac_free", K(h_mac_state, 0x39, h_mac_alloc, h_mac_free), FREE(h_mac_state, h_mac_free), FREES},

    // GOST 28147-89
    {"gost28147_ecb_init", K(gost28147_ecb_state, 0x22, gost28147_ecb_alloc, gost28147_ecb_free),
     CALL(gost28147_ecb_state, gost28147_ecb_init(s, sbox(), 0, kBytes)), INIT},
    {"gost28147_ecb_free", K(gost28147_ecb_state, 0x22, gost28147_ecb_alloc, gost28147_ecb_free),
     FREE(gost28147_ecb_state, gost28147_ecb_free), FREES},
    {"gost28147_ctr_init", K(gost28147_ctr_state, 0x23, gost28147_ctr_alloc, gost28147_ctr_free),
     CALL(gost28147_ctr_state, gost28147_ctr_init(s, sbox(), kBytes, kBytes, 0)), INIT},
    {"gost28147_ctr_free", K(gost28147_ctr_state, 0x23, gost28147_ctr_alloc, gost28147_ctr_free),
     FREE(gost28147_ctr_state, gost28147_ctr_free), FREES},
    {"gost28147_cfb_init", K(gost28147_cfb_state, 0x24, gost28147_cfb_alloc, gost28147_cfb_free),
     CALL(gost28147_cfb_state, gost28147_cfb_init(s, sbox(), 0, kBytes, kBytes, 0)), INIT},
    {"gost28147_cfb_free", K(gost28147_cfb_state, 0x24, gost28147_cfb_alloc, gost28147_cfb_free),
     FREE(gost28147_cfb_state, gost28147_cfb_free), FREES},
    {"gost28147_mac_init", K(gost28147_mac_state, 0x25, gost28147_mac_alloc, gost28147_mac_free),
     CALL(gost28147_mac_state, gost28147_mac_init(s, sbox(), kBytes, 0)), INIT},
    {"gost28147_mac_update", K(gost28147_mac_state, 0x25, gost28147_mac_alloc, gost28147_mac_free),
     CALL(gost28147_mac_state, gost28147_mac_update(s, kBytes, 8)), USE},
    {"gost28147_mac_dofinal", K(gost28147_mac_state, 0x25, gost28147_mac_alloc, gost28147_mac_free),
     CALL(gost28147_mac_state, gost28147_mac_dofinal(s, gOut)), USE},
    {"gost28147_mac_free", K(gost28147_mac_state, 0x25, gost28147_mac_alloc, gost28147_mac_free),
     FREE(gost28147_mac_state, gost28147_mac_free), FREES},

// Magma and Kuznyechik: one block of rows per cipher, the same functions under two prefixes
#define GOST3412_ROWS(prefix, m0)                                                                            \
    {#prefix "_ecb_init", K(prefix##_ecb, m0, prefix##_ecb_alloc, prefix##_ecb_free),                        \
     CALL(prefix##_ecb, prefix##_ecb_init(s, 0, kBytes)), INIT},                                             \
        {#prefix "_ecb_free", K(prefix##_ecb, m0, prefix##_ecb_alloc, prefix##_ecb_free),                    \
         FREE(prefix##_ecb, prefix##_ecb_free), FREES},                                                      \
        {#prefix "_cbc_init", K(prefix##_cbc, m0 + 1, prefix##_cbc_alloc, prefix##_cbc_free),                \
         CALL(prefix##_cbc, prefix##_cbc_init(s, 0, kBytes, 32, kBytes)), INIT},                             \
        {#prefix "_cbc_free", K(prefix##_cbc, m0 + 1, prefix##_cbc_alloc, prefix##_cbc_free),                \
         FREE(prefix##_cbc, prefix##_cbc_free), FREES},                                                      \
        {#prefix "_cfb_init", K(prefix##_cfb, m0 + 2, prefix##_cfb_alloc, prefix##_cfb_free),                \
         CALL(prefix##_cfb, prefix##_cfb_init(s, 0, kBytes, 32, kBytes)), INIT},                             \
        {#prefix "_cfb_free", K(prefix##_cfb, m0 + 2, prefix##_cfb_alloc, prefix##_cfb_free),                \
         FREE(prefix##_cfb, prefix##_cfb_free), FREES},                                                      \
        {#prefix "_ctr_init", K(prefix##_ctr, m0 + 3, prefix##_ctr_alloc, prefix##_ctr_free),                \
         CALL(prefix##_ctr, prefix##_ctr_init(s, kBytes, kBytes)), INIT},                                    \
        {#prefix "_ctr_free", K(prefix##_ctr, m0 + 3, prefix##_ctr_alloc, prefix##_ctr_free),                \
         FREE(prefix##_ctr, prefix##_ctr_free), FREES},                                                      \
        {#prefix "_ofb_init", K(prefix##_ofb, m0 + 4, prefix##_ofb_alloc, prefix##_ofb_free),                \
         CALL(prefix##_ofb, prefix##_ofb_init(s, kBytes, 32, kBytes)), INIT},                                \
        {#prefix "_ofb_free", K(prefix##_ofb, m0 + 4, prefix##_ofb_alloc, prefix##_ofb_free),                \
         FREE(prefix##_ofb, prefix##_ofb_free), FREES},                                                      \
        {#prefix "_mac_init", K(prefix##_mac, m0 + 5, prefix##_mac_alloc, prefix##_mac_free),                \
         CALL(prefix##_mac, prefix##_mac_init(s, kBytes)), INIT},                                            \
        {#prefix "_mac_update", K(prefix##_mac, m0 + 5, prefix##_mac_alloc, prefix##_mac_free),              \
         CALL(prefix##_mac, prefix##_mac_update(s, kBytes, 16)), USE},                                       \
        {#prefix "_mac_dofinal", K(prefix##_mac, m0 + 5, prefix##_mac_alloc, prefix##_mac_free),             \
         CALL(prefix##_mac, prefix##_mac_dofinal(s, gOut)), USE},                                            \
    {                                                                                                        \
        #prefix "_mac_free", K(prefix##_mac, m0 + 5, prefix##_mac_alloc, prefix##_mac_free),                 \
            FREE(prefix##_mac, prefix##_mac_free), FREES                                                     \
    }
    GOST3412_ROWS(gost3412_64, 0x91),
    GOST3412_ROWS(gost3412_128, 0x81),

// AES and triple DES: five modes each, init and free
#define CIPHER_ROWS(T, m, allocFn, initFn, freeFn, ...)                                                      \
    {#initFn, K(T, m, allocFn, freeFn), CALL(T, initFn(s, __VA_ARGS__)), INIT},                              \
    {                                                                                                        \
        #freeFn, K(T, m, allocFn, freeFn), FREE(T, freeFn), FREES                                            \
    }
    CIPHER_ROWS(aes_state, 0xd4, ecb_aes_alloc, ecb_aes_init, ecb_aes_free, kBytes, 16, 0),
    CIPHER_ROWS(aes_state, 0xd1, cbc_aes_alloc, cbc_aes_init, cbc_aes_free, kBytes, kBytes, 16, 0),
    CIPHER_ROWS(aes_state, 0xd2, cfb_aes_alloc, cfb_aes_init, cfb_aes_free, kBytes, kBytes, 16, 0),
    CIPHER_ROWS(aes_state, 0xd3, ctr_aes_alloc, ctr_aes_init, ctr_aes_free, kBytes, kBytes, 16),
    CIPHER_ROWS(aes_state, 0xd5, ofb_aes_alloc, ofb_aes_init, ofb_aes_free, kBytes, kBytes, 16),
    CIPHER_ROWS(tdes_state, 0xc7, tdes_ecb_alloc, tdes_ecb_init, tdes_ecb_free, kBytes, 0),
    CIPHER_ROWS(tdes_state, 0xc5, tdes_cbc_alloc, tdes_cbc_init, tdes_cbc_free, kBytes, kBytes, 0),
    CIPHER_ROWS(tdes_state, 0xc6, tdes_cfb_alloc, tdes_cfb_init, tdes_cfb_free, kBytes, kBytes, 0),
    CIPHER_ROWS(tdes_state, 0xc9, tdes_ctr_alloc, tdes_ctr_init, tdes_ctr_free, kBytes, kBytes),
    CIPHER_ROWS(tdes_state, 0xc8, tdes_ofb_alloc, tdes_ofb_init, tdes_ofb_free, kBytes, kBytes),

    // Random generator and RSA
    {"prng_init", K(prng_state, 0x11, prng_alloc, prng_free), CALL(prng_state, prng_init(s, kBytes, 32)),
     INIT},
    {"prng_free", K(prng_state, 0x11, prng_alloc, prng_free), FREE(prng_state, prng_free), FREES},
    {"_rsa_init", K(rsa_state, 0xe1, _rsa_alloc, _rsa_free),
     CALL(rsa_state, _rsa_init(s, 1024, 65537, nullptr, gRsaN.data())), INIT},
    {"_rsa_free", K(rsa_state, 0xe1, _rsa_alloc, _rsa_free), FREE(rsa_state, _rsa_free), FREES},

    // Verifiers: init_verify loads a key, verify needs one
#define GOST_VERIFIER_ROWS(prefix, T, m, ...)                                                                \
    {#prefix "_init_verify", K(T, m, prefix##_alloc, prefix##_free),                                         \
     CALL(T, prefix##_init_verify(s, __VA_ARGS__)), INIT},                                                   \
    {#prefix "_verify", K(T, m, prefix##_alloc, prefix##_free),                                              \
     CALL(T, prefix##_verify(s, kBytes, kBytes)), USE},                                                      \
    {#prefix "_free", K(T, m, prefix##_alloc, prefix##_free), FREE(T, prefix##_free), FREES}
    GOST_VERIFIER_ROWS(gost3410, gost3410_ctx, 0x41, &GOST3410_DEFAULT_PARAMS_3, gY94.data()),
    GOST_VERIFIER_ROWS(gost3410ec, gost3410ec_ctx, 0x51, &GOST3410EC_DEFAULT_PARAMS_2, gGx.data(),
                       gGy.data()),
    GOST_VERIFIER_ROWS(gost3410ec_2012, gost3410ec_2012_ctx, 0x71, &GOST3410EC_2012_DEFAULT_PARAMS_2,
                       gGx512.data(), gGy512.data()),
    {"ec_dsa_init_verify", K(ecdsa_ctx, 0xb1, ec_dsa_alloc, ec_dsa_free),
     CALL(ecdsa_ctx, ec_dsa_init_verify(s, &ECDSA_DEFAULT_PARAMS_4, gPx.data(), gPy.data())), INIT},
    {"ec_dsa_verify", K(ecdsa_ctx, 0xb1, ec_dsa_alloc, ec_dsa_free),
     CALL(ecdsa_ctx, ec_dsa_verify(s, kBytes, 32, kBytes, 64)), USE},
    {"ec_dsa_free", K(ecdsa_ctx, 0xb1, ec_dsa_alloc, ec_dsa_free), FREE(ecdsa_ctx, ec_dsa_free), FREES},

    // Front ends: a handle cell of another list is the foreign state
    {"digest_init", H(CTX_DIGEST, digest_alloc(), digest_free),
     CALL(ctx_handle, digest_init(s, LIB_ALG_SHA256, 0, nullptr, 0)), INIT},
    {"digest_update", H(CTX_DIGEST, digest_alloc(), digest_free),
     CALL(ctx_handle, digest_update(s, kBytes, 1)),
     USE_FRONT_END},
    {"digest_dofinal", H(CTX_DIGEST, digest_alloc(), digest_free),
     CALL(ctx_handle, (gLength = 256, digest_dofinal(s, gOut, &gLength))), USE_FRONT_END},
    {"digest_free", H(CTX_DIGEST, digest_alloc(), digest_free), FREE(ctx_handle, digest_free), FREES},
    {"mac_init", H(CTX_MAC, mac_alloc(), mac_free), CALL(ctx_handle, mac_init(s, LIB_ALG_GOST28147, 3, gKey)),
     INIT},
    {"mac_update", H(CTX_MAC, mac_alloc(), mac_free),
     CALL(ctx_handle, (gLength = 0, mac_update(s, kBytes, 8, &gLength))), USE_FRONT_END},
    {"mac_dofinal", H(CTX_MAC, mac_alloc(), mac_free),
     CALL(ctx_handle, (gLength = 256, mac_dofinal(s, gOut, &gLength))), USE_FRONT_END},
    {"mac_free", H(CTX_MAC, mac_alloc(), mac_free), FREE(ctx_handle, mac_free), FREES},
    {"cipher_init", H(CTX_CIPHER, cipher_alloc(), cipher_free),
     CALL(ctx_handle, cipher_init(s, LIB_ALG_GOST28147, 3, LIB_MODE_ECB, gKey, nullptr, 0, 0, nullptr, 0)),
     INIT},
    {"cipher_free", H(CTX_CIPHER, cipher_alloc(), cipher_free), FREE(ctx_handle, cipher_free), FREES},
    {"eds_init", H(CTX_EDS, eds_alloc(), eds_free), CALL(ctx_handle, eds_init(s, LIB_ALG_GOST3410_2001, 19)),
     INIT},
    {"eds_free", H(CTX_EDS, eds_alloc(), eds_free), FREE(ctx_handle, eds_free), FREES},
    {"csprng_free", H(CTX_RNG, csprng_alloc(kBytes, 32), csprng_free), FREE(ctx_handle, csprng_free), FREES},
};
// clang-format on
#undef K
#undef H
#undef CALL
#undef FREE
#undef INIT
#undef USE
#undef FREES
#undef USE_FRONT_END
#undef HASH_ROWS
#undef GOST3412_ROWS
#undef CIPHER_ROWS
#undef GOST_VERIFIER_ROWS

// A state of another kind: a block whose every 32-bit word is another kind's magic, large enough for
// any state, so that a function reads the wrong magic wherever its own lies.
Bytes foreignBlock(uint8_t own)
{
    // Fills 64 KiB with one byte value. Rows whose own magic is the 2012 hash's get the 94 hash's
    // magic, and every other row gets the 2012 magic, so the filler never equals the row's own
    // magic.
    return Bytes(1 << 16,
                 static_cast<uint8_t>(own == MAGIC_GOST3411_2012 ? MAGIC_GOST3411_94 : MAGIC_GOST3411_2012));
}

// True only when every context list is empty. It is checked after each row to catch handles a call
// created or left behind.
bool noContexts()
{
    for (int type = 0; type < CTX_TYPE_COUNT; ++type) {
        if (headOf(type) != nullptr) {
            return false;
        }
    }
    return true;
}

class StateChecks : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // A 32-byte key registered in the key list. gKey is reassigned here for every test that
        // uses this fixture.
        gKey = addKey(Bytes(kBytes, kBytes + 32));
        // A 128-byte value whose last byte is 2, so the GOST R 34.10-94 verifier gets a key of the
        // expected length that is not zero.
        gY94 = Bytes(128, 0);
        gY94[127] = 2;
        const gost3410ec_params& c = GOST3410EC_DEFAULT_PARAMS_2;
        // The curve's x and y take up exactly 4 limbs, that is 32 bytes, so bigEndian adds no
        // padding.
        gGx = bigEndian(c.x, 4, 32);
        gGy = bigEndian(c.y, 4, 32);
        const gost3410ec_2012_params& w = GOST3410EC_2012_DEFAULT_PARAMS_2;
        // Eight limbs fill the 64-byte coordinates of the 512-bit curve exactly.
        gGx512 = bigEndian(w.x, 8, 64);
        gGy512 = bigEndian(w.y, 8, 64);
        const ecdsa_params& e = ECDSA_DEFAULT_PARAMS_4;
        // Four limbs padded to 72 bytes, so each coordinate starts with 40 zero bytes.
        gPx = bigEndian(e.x, 4, 72);
        gPy = bigEndian(e.y, 4, 72);
        // 128 bytes with the top bit set and the last byte odd, so the modulus is exactly 1024
        // bits long, matching the 1024 passed to _rsa_init.
        gRsaN = Bytes(128, 0);
        gRsaN[0] = 0x80;
        gRsaN[127] = 0x01;
    }

    void TearDown() override
    {
        // Clearing must succeed. A failure here means some init in the run kept a reference to
        // gKey after its row released its context.
        EXPECT_EQ(clear_secret(gKey), VESTRA_OK) << "a context still links the key";
        ListsTest::TearDown();
    }
};

TEST_F(StateChecks, EveryFunctionAgainstNullForeignAndUninitialisedStates)
{
    for (const Row& row : kRows) {
        // Each row runs three cases in order (null, foreign, not ready), and the trace names the
        // row in any failure.
        SCOPED_TRACE(row.name);
        // null
        EXPECT_EQ(row.call(nullptr), row.expected[0]) << "null";

        // foreign
        if (row.expected[1] != NA && row.list == NO_LIST) {
            // The block is copied before the call, so any write by a function that should refuse
            // shows up as a difference.
            Bytes block = foreignBlock(row.magic);
            const Bytes before = block;
            EXPECT_EQ(row.call(block.data()), row.expected[1]) << "foreign";
            EXPECT_EQ(block, before) << "foreign state changed";
        } else if (row.expected[1] != NA) {
            // A digest row gets a MAC handle as its foreign state and every other front-end row
            // gets a digest handle, so the handle always sits on a list other than the row's own.
            const bool digestRow = row.list == CTX_DIGEST;
            ctx_handle* other = digestRow ? mac_alloc() : digest_alloc();
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(row.call(other), row.expected[1]) << "foreign";
            ctx_node* node = nullptr;
            // The foreign handle must still be found on its own list, so even a free row refused
            // to release a cell that is not its own.
            EXPECT_EQ(ctx_find(digestRow ? CTX_MAC : CTX_DIGEST, other, &node), VESTRA_OK)
                << "foreign context released";
            // Released through its own list's free function, so the check for leftover contexts
            // after the row holds.
            if (digestRow) {
                mac_free(other);
            } else {
                digest_free(other);
            }
        }

        // not ready
        void* state = row.alloc();
        // ASSERT, not EXPECT, because the calls after this one would dereference a null state.
        ASSERT_NE(state, nullptr);
        // The state is freshly allocated and never initialised. Only init rows accept it, and the
        // others must refuse it.
        EXPECT_EQ(row.call(state), row.expected[2]) << "not ready";
        // A free row has consumed the state. For a handle cell its list must now be empty, because
        // that cell was the only entry on it.
        if (row.frees) {
            if (row.list != NO_LIST) {
                EXPECT_EQ(headOf(row.list), nullptr) << "context not released";
            }
        } else {
            row.release(state);
        }
        // Runs after every row, so a context leaked by one row is reported under that row's name.
        EXPECT_TRUE(noContexts()) << "contexts left behind";
    }
}

} // namespace
} // namespace crypto_state_checks_test
} // namespace vardo_test
