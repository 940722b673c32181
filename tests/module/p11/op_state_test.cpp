// The per-session operation states on the static module: the keys a cipher or MAC state owns and
// the ones it only borrows, the contexts a closed session leaves, C_DigestKey over session objects,
// and the card-seeded random generators (seed length, allowance per seed, a lost IV copy).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/crypto/cipher.h"
#include "module/crypto/eds.h"
#include "module/crypto/mac.h"
#include "module/crypto/prng.h"
#include "module/crypto/wrap_util.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/FakePcsc.h"

namespace p11_op_state_test {

namespace {

using oracle::Bytes;

// Vendor mechanism numbers, used as given. The tests below expect these results: MAGMA_CTR_MAC
// imported gives mac_kind SESSION_KEY_MAGMA and a 4-byte MAC length. KUZNYECHIK_CTR_MAC copied
// gives SESSION_KEY_KUZNYECHIK and 8 bytes. KUZNYECHIK_CTR gives a plain counter-mode cipher.
constexpr CK_MECHANISM_TYPE MAGMA_CTR_MAC = 0xA3A00021;
constexpr CK_MECHANISM_TYPE KUZNYECHIK_CTR_MAC = 0xA3A00022;
constexpr CK_MECHANISM_TYPE KUZNYECHIK_CTR = 0xD432101B;

// Counts the nodes of a context list by following next, and an empty list counts 0. Tests compare
// these counts before and after, so contexts left by other code do not disturb them.
size_t listed(const ctx_node* head)
{
    size_t n = 0;
    for (; head != nullptr; head = head->next) {
        ++n;
    }
    return n;
}

// Every out-parameter is null, so the lookup only reports whether the handle is still in the key
// list; VESTRA_OK means it is.
bool keyListed(uint32_t handle)
{
    return klist_get_node(static_cast<key_handle>(handle), nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr) == VESTRA_OK;
}

// The static module started over a PC/SC service without readers, and a session on slot 0.
class OpStates : public ::testing::Test
{
protected:
    // C_GetSlotList must run before C_OpenSession, since slot 0 only exists after enumeration.
    // get_session exposes the internal session so tests can read and set its state pointers
    // directly.
    void SetUp() override
    {
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG slots = 0;
        ASSERT_EQ(C_GetSlotList(CK_FALSE, nullptr, &slots), CKR_OK); // makes slot 0
        ASSERT_EQ(C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle), CKR_OK);
        session = get_session(handle);
        ASSERT_NE(session, nullptr);
    }
    // The allocation-failure counter goes back to -1 before C_Finalize, so a count a test left
    // armed cannot reach into the module's cleanup.
    void TearDown() override
    {
        vardo_test::mallocFailAfter = -1;
        C_Finalize(nullptr);
    }

    // EXPECT rather than ASSERT, so a failed store still returns and the test carries on with
    // handle 0.
    CK_OBJECT_HANDLE put(pkcs11_obj* obj) const
    {
        CK_OBJECT_HANDLE h = 0;
        EXPECT_EQ(obj_put(session, obj, &h), CKR_OK);
        return h;
    }

    // Built before SetUp runs, so C_Initialize already finds the fake PC/SC service in place.
    vardo_test::FakePcsc fake;
    CK_SESSION_HANDLE handle = 0;
    pkcs11_session* session = nullptr;
};

TEST_F(OpStates, DigestKeyTakesTheValueOfADataObjectOnly)
{
    pkcs11_obj* data = nullptr;
    ASSERT_EQ(obj_create(&data), CKR_OK);
    CK_ULONG dataClass = CKO_DATA;
    Bytes value = oracle::SeededBytes(7).next(77);
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof(dataClass)}, {CKA_VALUE, value.data(), value.size()}};
    ASSERT_EQ(obj_template(data, templ, 2), CKR_OK);
    const CK_OBJECT_HANDLE dataHandle = put(data);

    key_handle key = 0;
    const Bytes keyValue(32, 0x5C);
    ASSERT_EQ(import_plain(keyValue.data(), 32, LIB_KEY_GOST28147, 8, &key), VESTRA_OK);
    pkcs11_obj* secret = nullptr;
    ASSERT_EQ(obj_create(&secret), CKR_OK);
    ASSERT_EQ(obj_session_key_set(secret, CKK_GOST28147, 256, key, CK_TRUE), CKR_OK);
    const CK_OBJECT_HANDLE secretHandle = put(secret);

    // The digest interleaves key and data input: value, then "end", then value again, 77 + 3 + 77
    // bytes. So the expected SHA-256 is over that concatenation.
    CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};
    ASSERT_EQ(C_DigestInit(handle, &sha256), CKR_OK);
    ASSERT_EQ(C_DigestKey(handle, dataHandle), CKR_OK);
    Bytes tail = {'e', 'n', 'd'};
    ASSERT_EQ(C_DigestUpdate(handle, tail.data(), tail.size()), CKR_OK);
    ASSERT_EQ(C_DigestKey(handle, dataHandle), CKR_OK);
    Bytes out(32);
    CK_ULONG length = out.size();
    ASSERT_EQ(C_DigestFinal(handle, out.data(), &length), CKR_OK);
    Bytes message = value;
    message.insert(message.end(), tail.begin(), tail.end());
    message.insert(message.end(), value.begin(), value.end());
    EXPECT_EQ(out, oracle::evpDigest("SHA256", message));

    // A session secret key holds no value; an unknown handle fails as obj_get does. Both end it.
    for (const CK_OBJECT_HANDLE h : {secretHandle, dataHandle + secretHandle + 100}) {
        ASSERT_EQ(C_DigestInit(handle, &sha256), CKR_OK);
        EXPECT_EQ(C_DigestKey(handle, h), h == secretHandle ? CKR_KEY_HANDLE_INVALID : CKR_ARGUMENTS_BAD);
        // The failed C_DigestKey has removed the digest state, so the next call reports the
        // operation as not initialized.
        EXPECT_EQ(session->digest, nullptr);
        EXPECT_EQ(C_DigestKey(handle, dataHandle), CKR_OPERATION_NOT_INITIALIZED);
    }
}

TEST_F(OpStates, AClosedSessionLeavesNoDigestContext)
{
    const size_t before = listed(chead_digest);
    // Mechanism number as given; the test only counts the context it creates.
    CK_MECHANISM streebog{0xD4321013, nullptr, 0};
    ASSERT_EQ(C_DigestInit(handle, &streebog), CKR_OK);
    // Initialisation adds exactly one node to the digest list, and closing the session must take
    // it away.
    EXPECT_EQ(listed(chead_digest), before + 1);
    ASSERT_EQ(C_CloseSession(handle), CKR_OK);
    EXPECT_EQ(listed(chead_digest), before);
}

// An imported key and the MAC key derived from it belong to the state; a copied key belongs to its
// object and survives the state, while the MAC key derived for the state goes with it.
TEST_F(OpStates, CipherStatesRemoveTheKeysTheyOwn)
{
    const Bytes value = oracle::SeededBytes(21).next(32);
    const size_t ciphers = listed(chead_cipher), macs = listed(chead_mac);

    cipher_state* imported = cipher_state_alloc(true);
    ASSERT_NE(imported, nullptr);
    // With raw key bytes the state owns the key, so imported is 1, and a MAC key is derived
    // alongside it.
    ASSERT_EQ(import_key(&imported->key, MAGMA_CTR_MAC, nullptr, 0, value.data(), value.size(), true, false), CKR_OK);
    EXPECT_EQ(imported->key.imported, 1u);
    EXPECT_EQ(imported->key.mac_kind, static_cast<uint32_t>(SESSION_KEY_MAGMA));
    const Bytes iv = {1, 2, 3, 4};
    // A 4-byte IV sets a 4-byte MAC length, and the IV bytes are copied into the state.
    ASSERT_EQ(cipher_state_init(imported, iv.data(), iv.size()), CKR_OK);
    EXPECT_EQ(imported->mac_length, 4u);
    EXPECT_EQ(Bytes(imported->iv, imported->iv + imported->iv_length), iv);
    const Bytes aad(5, 0xAA);
    EXPECT_EQ(cipher_state_update(imported, aad.data(), aad.size()), CKR_OK);
    // The handles are read before the free, since the state and its key reference are gone
    // afterwards.
    const uint32_t key = imported->key.key, macKey = imported->key.mac_key;
    ASSERT_TRUE(keyListed(key));
    ASSERT_TRUE(keyListed(macKey));
    // Freeing through the pointer's address sets it to null and removes both the imported key and
    // its MAC key.
    cipher_state_free(&imported);
    EXPECT_EQ(imported, nullptr);
    EXPECT_FALSE(keyListed(key));
    EXPECT_FALSE(keyListed(macKey));

    key_handle objectKey = 0;
    ASSERT_EQ(import_plain(value.data(), 32, LIB_KEY_KUZNYECHIK, 0, &objectKey), VESTRA_OK);
    cipher_state* copied = cipher_state_alloc(true);
    ASSERT_NE(copied, nullptr);
    // copy_key refers to a key the object already has, so imported stays 0. 256 matches the
    // 32-byte value in bits.
    ASSERT_EQ(copy_key(&copied->key, KUZNYECHIK_CTR_MAC, nullptr, 0, 256, objectKey, true, true), CKR_OK);
    EXPECT_EQ(copied->key.imported, 0u);
    EXPECT_EQ(copied->key.mac_kind, static_cast<uint32_t>(SESSION_KEY_KUZNYECHIK));
    const Bytes iv8 = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(cipher_state_init(copied, iv8.data(), iv8.size()), CKR_OK);
    EXPECT_EQ(copied->mac_length, 8u);
    const uint32_t derived = copied->key.mac_key;
    uint8_t meshing = 0;
    // The last out-parameter reports the derived MAC key's meshing flag, which is expected to be
    // 1.
    ASSERT_EQ(klist_get_node(static_cast<key_handle>(derived), nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                             nullptr, nullptr, &meshing),
              VESTRA_OK);
    EXPECT_EQ(meshing, 1);
    // Only the MAC key derived for the state is removed; the object's key survives for reuse
    // below.
    cipher_state_free(&copied);
    EXPECT_TRUE(keyListed(static_cast<uint32_t>(objectKey)));
    EXPECT_FALSE(keyListed(derived));

    // The key still encrypts, as Kuznyechik in counter mode does (OpenSSL's GOST provider).
    cipher_state* again = cipher_state_alloc(false);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(copy_key(&again->key, KUZNYECHIK_CTR, nullptr, 0, 256, objectKey, false, false), CKR_OK);
    ASSERT_EQ(cipher_state_init(again, iv8.data(), iv8.size()), CKR_OK);
    const Bytes plain(40, 0x33);
    Bytes cipherText(plain.size());
    int32_t written = 0;
    // Forty bytes, not a whole number of 16-byte blocks, checks that counter mode handles a
    // partial final block the same way the OpenSSL reference does.
    ASSERT_EQ(cipher_encrypt(again->cipher, plain.data(), 40, cipherText.data(), &written), VESTRA_OK);
    EXPECT_EQ(cipherText, oracle::evpCipher("kuznyechik-ctr", value, iv8, plain, true));
    cipher_state_free(&again);
    // The object's key was never owned by a state, so the test removes it itself; the list counts
    // then return to their starting values.
    EXPECT_EQ(clear_secret(objectKey), VESTRA_OK);
    EXPECT_EQ(listed(chead_cipher), ciphers);
    EXPECT_EQ(listed(chead_mac), macs);

    // A null key reference is rejected as missing, and CKM_SHA256 is accepted as a key mechanism.
    // The SHA-256 key is cleared at once, before the unknown mechanism is rejected.
    EXPECT_EQ(import_key(nullptr, MAGMA_CTR_MAC, nullptr, 0, value.data(), 32, false, false),
              err2ret(ERR_MISSING, 0));
    lib_key_ref ref{};
    EXPECT_EQ(import_key(&ref, CKM_SHA256, nullptr, 0, value.data(), 32, false, false), CKR_OK);
    EXPECT_EQ(clear_secret(static_cast<key_handle>(ref.key)), VESTRA_OK);
    EXPECT_EQ(import_key(&ref, 0x12345678, nullptr, 0, value.data(), 32, false, false), CKR_MECHANISM_INVALID);
}

TEST_F(OpStates, MacStatesRemoveOnlyImportedKeys)
{
    const Bytes key = oracle::SeededBytes(22).next(20);
    const Bytes data = oracle::SeededBytes(23).next(100);

    mac_state* imported = mac_state_alloc();
    ASSERT_NE(imported, nullptr);
    // A 20-byte key under HMAC-SHA256 gives a 32-byte MAC, and raw bytes make the state the owner.
    ASSERT_EQ(mac_import_key(imported, CKM_SHA256_HMAC, nullptr, 0, key.data(), key.size(), false), CKR_OK);
    EXPECT_EQ(imported->length, 32u);
    EXPECT_EQ(imported->imported, 1u);
    ASSERT_EQ(mac_state_init(imported), CKR_OK);
    ASSERT_EQ(mac_update(imported->mac, data.data(), static_cast<int32_t>(data.size()), nullptr), VESTRA_OK);
    Bytes out(32);
    int32_t length = 32;
    ASSERT_EQ(mac_dofinal(imported->mac, out.data(), &length), VESTRA_OK);
    // The module's HMAC over 100 bytes must match OpenSSL's.
    EXPECT_EQ(out, oracle::evpMac("HMAC", "SHA256", key, data));
    const uint32_t importedKey = imported->key;
    mac_state_free(&imported);
    EXPECT_EQ(imported, nullptr);
    EXPECT_FALSE(keyListed(importedKey));

    key_handle objectKey = 0;
    // Here the key belongs to the object. 160 is the 20-byte length in bits, and a copied key is
    // not removed by mac_state_free.
    ASSERT_EQ(import_plain(key.data(), 20, LIB_KEY_GENERIC, 0, &objectKey), VESTRA_OK);
    mac_state* copied = mac_state_alloc();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(mac_copy_key(copied, CKM_SHA256_HMAC, nullptr, 0, 160, objectKey), CKR_OK);
    ASSERT_EQ(mac_state_init(copied), CKR_OK);
    mac_state_free(&copied);
    EXPECT_TRUE(keyListed(static_cast<uint32_t>(objectKey)));
    EXPECT_EQ(clear_secret(objectKey), VESTRA_OK);

    // Null states are rejected as missing by both key paths.
    EXPECT_EQ(mac_import_key(nullptr, CKM_SHA256_HMAC, nullptr, 0, key.data(), 20, false), err2ret(ERR_MISSING, 0));
    EXPECT_EQ(mac_copy_key(nullptr, CKM_SHA256_HMAC, nullptr, 0, 160, objectKey), err2ret(ERR_MISSING, 0));
}

TEST_F(OpStates, SessionStateFreeEmptiesAllNineSlots)
{
    const size_t ciphers = listed(chead_cipher), digests = listed(chead_digest), macs = listed(chead_mac),
                 eds = listed(chead_eds), rngs = listed(chead_rng);
    const Bytes value(32, 0x42);
    const Bytes seed(48, 0x17);

    // Each of the nine state pointers is filled. Only the decrypt state gets keys, so key removal
    // can be checked. Sign and verify are built by hand with their own digest, data and eds
    // members.
    session->encrypt = cipher_state_alloc(false);
    session->decrypt = cipher_state_alloc(true);
    ASSERT_NE(session->decrypt, nullptr);
    ASSERT_EQ(import_key(&session->decrypt->key, MAGMA_CTR_MAC, nullptr, 0, value.data(), 32, true, false), CKR_OK);
    const uint32_t key = session->decrypt->key.key, macKey = session->decrypt->key.mac_key;
    session->digest = digest_state_alloc();
    session->sign_mac = mac_state_alloc();
    session->verify_mac = mac_state_alloc();
    session->sign = static_cast<sign_state*>(calloc(1, sizeof(sign_state)));
    ASSERT_NE(session->sign, nullptr);
    session->sign->digest = digest_state_alloc();
    session->sign->data = static_cast<uint8_t*>(malloc(10));
    session->sign->data_length = 10;
    session->verify = static_cast<verify_state*>(calloc(1, sizeof(verify_state)));
    ASSERT_NE(session->verify, nullptr);
    session->verify->digest = digest_state_alloc();
    session->verify->eds = eds_alloc();
    for (csprng_state** slot : {&session->keygen_random, &session->iv_random}) {
        *slot = static_cast<csprng_state*>(calloc(1, sizeof(csprng_state)));
        ASSERT_NE(*slot, nullptr);
        (*slot)->rng = csprng_alloc(seed.data(), 48);
    }
    // Three digest contexts: the session's own, and one each inside sign and verify. The two
    // generators make two RNG contexts.
    EXPECT_EQ(listed(chead_digest), digests + 3);
    EXPECT_EQ(listed(chead_rng), rngs + 2);

    // A single call must null all nine pointers and empty every context list back to its earlier
    // count, including the imported keys.
    session_state_free(session);
    const void* slots[] = {session->encrypt,  session->decrypt, session->digest,
                           session->sign_mac, session->verify_mac, session->sign,
                           session->verify,   session->keygen_random, session->iv_random};
    for (const void* slot : slots) {
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(listed(chead_cipher), ciphers);
    EXPECT_EQ(listed(chead_digest), digests);
    EXPECT_EQ(listed(chead_mac), macs);
    EXPECT_EQ(listed(chead_eds), eds);
    EXPECT_EQ(listed(chead_rng), rngs);
    EXPECT_FALSE(keyListed(key));
    EXPECT_FALSE(keyListed(macKey));
}

TEST_F(OpStates, DigestStateParameterRules)
{
    digest_state* state = digest_state_alloc();
    ASSERT_NE(state, nullptr);
    const Bytes data = {'a', 'b', 'c'};
    // The same state is initialised again for each digest, which shows that it can be reused after
    // dofinal.
    auto digestWith = [&](const Bytes& param) {
        EXPECT_EQ(digest_state_init(state, CKM_GOSTR3411, param.data(), param.size()), CKR_OK);
        EXPECT_EQ(digest_state_update(state, data.data(), data.size()), CKR_OK);
        Bytes out(32);
        CK_ULONG length = out.size();
        EXPECT_EQ(digest_state_dofinal(state, out.data(), &length), CKR_OK);
        return out;
    };
    // GOST R 34.11-94 over "abc" with no parameter, as OpenSSL computes it.
    const Bytes plain = oracle::evpDigest("md_gost94", data);
    // A parameter over 32 bytes is ignored; a shorter one starts the start vector.
    EXPECT_EQ(digestWith(Bytes(33, 0x11)), plain);
    Bytes half(16, 0x11);
    Bytes padded = half;
    padded.resize(32, 0);
    // 16 bytes behave the same as those 16 bytes padded with zeros to 32, and both differ from the
    // plain digest.
    EXPECT_EQ(digestWith(half), digestWith(padded));
    EXPECT_NE(digestWith(half), plain);

    // A 31-byte buffer is refused, and length is set to the 32 bytes needed.
    Bytes out(31);
    CK_ULONG length = out.size();
    EXPECT_EQ(digest_state_dofinal(state, out.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 32u);
    // An HMAC mechanism is no digest, so initialisation rejects it.
    EXPECT_EQ(digest_state_init(state, CKM_SHA256_HMAC, nullptr, 0), CKR_MECHANISM_INVALID);
    EXPECT_EQ(digest_state_update(state, nullptr, 1), err2ret(ERR_MISSING, 0));
    EXPECT_EQ(digest_state_update(nullptr, data.data(), 1), err2ret(ERR_MISSING, 0));
    // After the free the pointer is null, and freeing the null pointer again is accepted.
    digest_state_free(&state);
    EXPECT_EQ(state, nullptr);
    digest_state_free(&state);
}

// An IV that cannot be copied must not let the operation start without it.
TEST_F(OpStates, AnIvCopyThatCannotBeMadeStartsNothing)
{
    const Bytes value(32, 0x24);
    cipher_state* state = cipher_state_alloc(false);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(import_key(&state->key, KUZNYECHIK_CTR, nullptr, 0, value.data(), 32, false, false), CKR_OK);
    const Bytes iv(8, 9);
    {
        // Fails the first allocation, the one that copies the IV. The failure ends with the scope,
        // so the retry below allocates normally.
        vardo_test::MallocFailure failure(0);
        EXPECT_EQ(cipher_state_init(state, iv.data(), iv.size()), CKR_HOST_MEMORY);
    }
    // The IV stays null, and encryption is refused until an init succeeds.
    EXPECT_EQ(state->iv, nullptr);
    Bytes out(16);
    int32_t written = 0;
    EXPECT_NE(cipher_encrypt(state->cipher, value.data(), 16, out.data(), &written), VESTRA_OK);
    // The same state, key unchanged, starts once the copy can be made.
    EXPECT_EQ(cipher_state_init(state, iv.data(), iv.size()), CKR_OK);
    EXPECT_EQ(cipher_encrypt(state->cipher, value.data(), 16, out.data(), &written), VESTRA_OK);
    cipher_state_free(&state);
}

// The IV and UKM generator over a card that answers GET CHALLENGE with a chosen number of bytes.
class SessionRandom : public OpStates
{
protected:
    void SetUp() override
    {
        OpStates::SetUp();
        // The fake card answers 5-byte APDUs starting 00 84, records byte 4 as Le, and returns
        // answerLength bytes seeded with the running challenge count, followed by 90 00. Anything
        // else gets 6D 00. The first answer therefore equals SeededBytes(1).next(48).
        fake.card = [this](const FakePcscBytes& apdu) {
            if (apdu.size() == 5 && apdu[0] == 0x00 && apdu[1] == 0x84) {
                ++challenges;
                lastLe = apdu[4];
                FakePcscBytes answer = oracle::SeededBytes(challenges).next(static_cast<size_t>(answerLength));
                answer.push_back(0x90);
                answer.push_back(0x00);
                return answer;
            }
            return FakePcscBytes{0x6D, 0x00};
        };
        // The connection must succeed before any draw, since every draw reaches the card through
        // it.
        ASSERT_EQ(sc_connect("Reader 00 00", "T0", &card), 0u);
    }
    void TearDown() override
    {
        // The generator and card connection are released before the base class finalizes the
        // module.
        csprng_state_free(&slot);
        sc_disconnect(&card);
        OpStates::TearDown();
    }
    using FakePcscBytes = vardo_test::FakePcsc::Bytes;

    // A zero count still gets a 1-byte buffer, so data() is never null; a null output is rejected
    // on its own.
    CK_RV draw(CK_ULONG count)
    {
        std::vector<uint8_t> out(count ? count : 1);
        return prng_state_challenge(&slot, &card, count, out.data());
    }

    sc_ctx card{};
    // Null until the first draw creates the generator from a card challenge.
    csprng_state* slot = nullptr;
    int challenges = 0;
    int lastLe = -1;
    // 48 is the seed length the generator takes; tests change it to force short or empty answers.
    int answerLength = 48;
};

TEST_F(SessionRandom, SeededFromExactly48CardBytes)
{
    std::vector<uint8_t> out(64);
    // The first draw creates the generator with one GET CHALLENGE asking for 48 bytes.
    ASSERT_EQ(prng_state_challenge(&slot, &card, out.size(), out.data()), CKR_OK);
    EXPECT_EQ(challenges, 1);
    EXPECT_EQ(lastLe, 48);
    // The generator is the library's, seeded with the card's bytes.
    const Bytes seed = oracle::SeededBytes(1).next(48);
    ctx_handle* reference = csprng_alloc(seed.data(), 48);
    ASSERT_NE(reference, nullptr);
    std::vector<uint8_t> expected(64);
    ASSERT_EQ(csprng_next_bytes(reference, expected.data(), 64), VESTRA_OK);
    csprng_free(reference);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(slot->drawn, 64u);
    // 64 + 100 bytes stays within the allowance, so no new challenge is sent.
    EXPECT_EQ(draw(100), CKR_OK);
    EXPECT_EQ(challenges, 1);
    EXPECT_EQ(prng_state_challenge(&slot, &card, 1, nullptr), err2ret(ERR_MISSING, 0));
    EXPECT_EQ(prng_state_challenge(nullptr, &card, 1, out.data()), err2ret(ERR_MISSING, 0));
}

TEST_F(SessionRandom, AShortCardAnswerFailsTheDraw)
{
    answerLength = 40;
    // 40 bytes is short of 48, so the draw fails and no generator is kept.
    EXPECT_EQ(draw(16), CKR_DEVICE_ERROR);
    EXPECT_EQ(challenges, 1);
    EXPECT_EQ(slot, nullptr);
    answerLength = 48;
    EXPECT_EQ(draw(16), CKR_OK);
    // A reseed that fails leaves the generator in place but refuses the draw.
    answerLength = 0;
    // With 16 bytes drawn, the full allowance overflows it and a reseed is tried; the empty answer
    // fails it. The next 16 bytes fit without a reseed and succeed, even though answerLength is
    // still 0.
    EXPECT_NE(draw(CSPRNG_BYTES_PER_SEED), CKR_OK);
    EXPECT_EQ(draw(16), CKR_OK);
}

TEST_F(SessionRandom, TenMebibytesPerSeed)
{
    ASSERT_EQ(draw(16), CKR_OK);
    // Brings the count to 32 short of the allowance, so the draw of 32 reaches the allowance
    // exactly, without a reseed.
    slot->drawn = CSPRNG_BYTES_PER_SEED - 32; // as after that many bytes
    ASSERT_EQ(draw(32), CKR_OK);
    EXPECT_EQ(challenges, 1);
    // Over the allowance: reseeded, then drawn from the new seed.
    ASSERT_EQ(draw(1), CKR_OK);
    EXPECT_EQ(challenges, 2);
    EXPECT_EQ(slot->drawn, 1u);
    // After a reseed the whole allowance is there, and no more.
    EXPECT_EQ(draw(CSPRNG_BYTES_PER_SEED + 1), err2ret(ERR_MISSING, 0));
    EXPECT_EQ(challenges, 3);
    EXPECT_EQ(draw(CSPRNG_BYTES_PER_SEED), CKR_OK);
    EXPECT_EQ(challenges, 3);
}

} // namespace

} // namespace p11_op_state_test
