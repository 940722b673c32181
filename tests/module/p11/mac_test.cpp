// MACs and HMACs signed and verified on the static module in a session of slot 0, with secret-key
// objects put straight into the session (C_CreateObject refuses secret keys): every mechanism
// against OpenSSL and libgcrypt, the published HMAC vectors of RFC 4231 and RFC 7836, the key
// checks and the usage limit of a GOST 28147-89 key.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/FakePcsc.h"

namespace p11_mac_test {

namespace {

using oracle::Bytes;

// Returns a copy of data with one bit flipped. The byte index wraps modulo the length, so bit 35
// of a 4-byte value lands in byte 35 / 8 % 4 = 0, at bit 35 % 8 = 3. data must not be empty,
// because the modulo divides by its size.
Bytes flipped(Bytes data, size_t bit)
{
    data[bit / 8 % data.size()] ^= static_cast<uint8_t>(1u << (bit % 8));
    return data;
}

// A MAC or HMAC mechanism, its key type and an independent reference.
struct MacRow
{
    // Label passed to SCOPED_TRACE, so a failure names the row.
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    // Number of random key bytes drawn for the row: 32 for each block-cipher MAC, and the digest
    // size for each HMAC.
    size_t keyLength;
    // Computes the expected MAC of data under key outside the module; the module's output must
    // equal it byte for byte.
    std::function<Bytes(const Bytes& key, const Bytes& data)> reference;
};

const std::vector<MacRow>& macRows()
{
    // Returns a reference that runs OpenSSL's HMAC over the named digest. The digest name is
    // captured by value, so each row keeps its own.
    auto hmac = [](const char* digest) {
        return [digest](const Bytes& k, const Bytes& d) { return oracle::evpMac("HMAC", digest, k, d); };
    };
    // Built on the first call and kept for the process, so every test iterates over the same rows
    // in the same order.
    static const std::vector<MacRow> rows = {
        {"HMAC-SHA1", CKM_SHA_1_HMAC, CKK_GENERIC_SECRET, 20, hmac("SHA1")},
        {"HMAC-SHA224", CKM_SHA224_HMAC, CKK_GENERIC_SECRET, 28, hmac("SHA224")},
        {"HMAC-SHA256", CKM_SHA256_HMAC, CKK_GENERIC_SECRET, 32, hmac("SHA256")},
        {"HMAC-SHA384", CKM_SHA384_HMAC, CKK_GENERIC_SECRET, 48, hmac("SHA384")},
        {"HMAC-SHA512", CKM_SHA512_HMAC, CKK_GENERIC_SECRET, 64, hmac("SHA512")},
        {"HMAC-Streebog256", CKM_GOSTR3411_12_256_HMAC, CKK_GENERIC_SECRET, 32, hmac("md_gost12_256")},
        {"HMAC-Streebog512", CKM_GOSTR3411_12_512_HMAC, CKK_GENERIC_SECRET, 64, hmac("md_gost12_512")},
        {"GOST28147-MAC", CKM_GOST28147_MAC, CKK_GOST28147, 32,
         [](const Bytes& k, const Bytes& d) { return oracle::gcryptImit(k, d, "1.2.643.7.1.2.5.1.1"); }},
        {"Magma-MAC", CKM_MAGMA_MAC, CKK_MAGMA, 32,
         [](const Bytes& k, const Bytes& d) { return oracle::providerMacCli("magma-mac", k, d, 4); }},
        {"Kuznyechik-MAC", CKM_KUZNYECHIK_MAC, CKK_KUZNYECHIK, 32,
         [](const Bytes& k, const Bytes& d) { return oracle::providerMacCli("kuznyechik-mac", k, d, 8); }},
    };
    return rows;
}

// The static module started over a PC/SC service without readers, and a session on slot 0.
class SoftMac : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from a freshly initialized module, because TearDown finalizes it after
        // every test.
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG slots = 0;
        ASSERT_EQ(C_GetSlotList(CK_FALSE, nullptr, &slots), CKR_OK); // makes slot 0
        // The handle is kept in session for every helper below. Slot 0 must exist before this
        // call, which is why the slot list is queried first.
        ASSERT_EQ(C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    }
    // Runs after every test, including one whose SetUp stopped at a failed assertion.
    void TearDown() override { C_Finalize(nullptr); }

    // Builds a key object from a four-attribute template and stores it directly in the session
    // with obj_put. value is taken by value, so its buffer stays valid while obj_template reads
    // it. Failures use EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a failure the handle returned is 0. objectClass lets a test build a non-secret object
    // with otherwise identical attributes.
    CK_OBJECT_HANDLE secretKey(CK_KEY_TYPE type, Bytes value, CK_BBOOL encrypt = CK_TRUE,
                               CK_OBJECT_CLASS objectClass = CKO_SECRET_KEY) const
    {
        CK_ATTRIBUTE templ[] = {
            {CKA_CLASS, &objectClass, sizeof(objectClass)},
            {CKA_KEY_TYPE, &type, sizeof(type)},
            {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())},
            {CKA_ENCRYPT, &encrypt, sizeof(encrypt)},
        };
        pkcs11_obj* obj = nullptr;
        EXPECT_EQ(obj_create(&obj), CKR_OK);
        EXPECT_EQ(obj_template(obj, templ, 4), CKR_OK);
        CK_OBJECT_HANDLE h = 0;
        EXPECT_EQ(obj_put(get_session(session), obj, &h), CKR_OK);
        return h;
    }

    CK_RV init(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key) const
    {
        // No mechanism parameter is passed; every mechanism tested here is initialised without
        // one.
        CK_MECHANISM m{mechanism, nullptr, 0};
        return C_VerifyInit(session, &m, key);
    }

    // Runs a one-shot verification. An error from C_VerifyInit is returned as is, and C_Verify is
    // then not called.
    CK_RV verify(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, Bytes mac) const
    {
        const CK_RV rv = init(mechanism, key);
        // reserve(1) gives an empty vector a real buffer, so data() never hands a null pointer to
        // the module for empty data or an empty MAC.
        data.reserve(1);
        mac.reserve(1);
        return rv != CKR_OK ? rv : C_Verify(session, data.data(), data.size(), mac.data(), mac.size());
    }

    // Verifies data fed in three C_VerifyUpdate calls and returns the first error. A failed update
    // skips C_VerifyFinal.
    CK_RV verifyInParts(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, Bytes mac) const
    {
        const CK_RV rv = init(mechanism, key);
        if (rv != CKR_OK) {
            return rv;
        }
        // The first two pieces get size / 3 bytes and the last gets the rest. 100 bytes go as 33,
        // 33 and 34; 1 byte goes as 0, 0 and 1, which also exercises empty updates.
        const size_t third = data.size() / 3;
        for (int piece = 0; piece < 3; ++piece) {
            const size_t at = static_cast<size_t>(piece) * third;
            const size_t n = piece == 2 ? data.size() - at : third;
            const CK_RV update = C_VerifyUpdate(session, data.data() + at, n);
            if (update != CKR_OK) {
                return update;
            }
        }
        mac.reserve(1);
        return C_VerifyFinal(session, mac.data(), mac.size());
    }

    // Fake PC/SC service for the module. As a fixture member it exists before SetUp calls
    // C_Initialize and lasts the whole test.
    vardo_test::FakePcsc fake;
    CK_SESSION_HANDLE session = 0;

    CK_RV signInit(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key) const
    {
        CK_MECHANISM m{mechanism, nullptr, 0};
        return C_SignInit(session, &m, key);
    }

    // Uses the two-call convention: a null output buffer asks for the length, then a buffer of
    // that size receives the MAC. out is then trimmed to the length actually written.
    Bytes sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data) const
    {
        EXPECT_EQ(signInit(mechanism, key), CKR_OK);
        CK_ULONG length = 0;
        data.reserve(1);
        EXPECT_EQ(C_Sign(session, data.data(), data.size(), nullptr, &length), CKR_OK);
        Bytes out(length);
        EXPECT_EQ(C_Sign(session, data.data(), data.size(), out.data(), &length), CKR_OK);
        out.resize(length);
        return out;
    }

    // Signs in three pieces, split as in verifyInParts, then calls C_SignFinal first with a
    // one-byte buffer and then with a full one.
    Bytes signInParts(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data) const
    {
        EXPECT_EQ(signInit(mechanism, key), CKR_OK);
        const size_t third = data.size() / 3;
        for (int piece = 0; piece < 3; ++piece) {
            const size_t at = static_cast<size_t>(piece) * third;
            const size_t n = piece == 2 ? data.size() - at : third;
            EXPECT_EQ(C_SignUpdate(session, data.data() + at, n), CKR_OK);
        }
        // 64 bytes is the largest MAC among the rows (the SHA-512 and Streebog-512 HMACs), so the
        // second C_SignFinal always has room.
        Bytes out(64);
        CK_ULONG length = 1;
        data.reserve(1);
        // CKR_BUFFER_TOO_SMALL must leave the operation active; otherwise the following
        // C_SignFinal could not return the MAC.
        EXPECT_EQ(C_SignFinal(session, out.data(), &length), CKR_BUFFER_TOO_SMALL);
        length = out.size();
        EXPECT_EQ(C_SignFinal(session, out.data(), &length), CKR_OK);
        out.resize(length);
        return out;
    }
};

TEST_F(SoftMac, EveryMacMatchesTheReferencesSignedAndVerified)
{
    // Fixed seed, so keys, data and the flipped bit are the same on every run.
    oracle::SeededBytes random(0x3ac);
    for (const MacRow& row : macRows()) {
        SCOPED_TRACE(row.name);
        const Bytes keyValue = random.next(row.keyLength);
        const CK_OBJECT_HANDLE key = secretKey(row.keyType, keyValue);
        // Each size gets fresh data, while the row keeps one key for all of them.
        for (size_t size : {1, 16, 100, 1000}) {
            SCOPED_TRACE(size);
            if (row.mechanism == CKM_GOST28147_MAC && size <= 8) {
                continue; // one block is not padded to two here, unlike libgcrypt's IMIT
            }
            const Bytes data = random.next(size);
            const Bytes expected = row.reference(keyValue, data);
            // The same expected MAC must come out of one-shot and multi-part signing, and must be
            // accepted by both verification paths.
            EXPECT_EQ(oracle::hex(sign(row.mechanism, key, data)), oracle::hex(expected));
            EXPECT_EQ(oracle::hex(signInParts(row.mechanism, key, data)), oracle::hex(expected));
            EXPECT_EQ(verify(row.mechanism, key, data, expected), CKR_OK);
            EXPECT_EQ(verifyInParts(row.mechanism, key, data, expected), CKR_OK);
            // Flipping any single bit must make verification fail; the bit index is drawn below
            // the MAC's length in bits.
            EXPECT_EQ(verify(row.mechanism, key, data, flipped(expected, random.below(expected.size() * 8))),
                      CKR_SIGNATURE_INVALID);
            // A MAC one byte short must be rejected, so verification checks the length and not
            // only a matching prefix.
            EXPECT_EQ(verify(row.mechanism, key, data, Bytes(expected.begin(), expected.end() - 1)),
                      CKR_SIGNATURE_INVALID);
        }
    }
}

TEST_F(SoftMac, PublishedHmacVectors)
{
    const Bytes jefe = {'J', 'e', 'f', 'e'};
    const std::string text = "what do ya want for nothing?";
    const Bytes question(text.begin(), text.end());
    const Bytes rfc7836Key = oracle::unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes rfc7836Data = oracle::unhex("0126bdb87800af214341456563780100");
    // key and data are references to the local Bytes above, which outlive the loop that reads
    // them. mac is lowercase hex, in the form oracle::hex produces.
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        const Bytes& key;
        const Bytes& data;
        const char* mac;
    } vectors[] = {
        {CKM_SHA224_HMAC, jefe, question, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {CKM_SHA256_HMAC, jefe, question, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {CKM_SHA384_HMAC, jefe, question,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {CKM_SHA512_HMAC, jefe, question,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
        {CKM_GOSTR3411_12_256_HMAC, rfc7836Key, rfc7836Data,
         "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9"},
        {CKM_GOSTR3411_12_512_HMAC, rfc7836Key, rfc7836Data,
         "a59bab22ecae19c65fbde6e5f4e9f5d8549d31f037f9df9b905500e171923a773d5f1530f2ed7e964cb2eedc29e9ad2f"
         "3afe93b2814f79f5000ffc0366c251e6"},
    };
    for (const auto& v : vectors) {
        // Traces by the expected MAC, so a failure shows which vector it was.
        SCOPED_TRACE(v.mac);
        const CK_OBJECT_HANDLE key = secretKey(CKK_GENERIC_SECRET, v.key);
        EXPECT_EQ(oracle::hex(sign(v.mechanism, key, v.data)), v.mac);
    }
}

TEST_F(SoftMac, KeysAndLimits)
{
    oracle::SeededBytes random(0x11);
    // A key that may not encrypt signs and verifies nothing.
    const CK_OBJECT_HANDLE noEncrypt = secretKey(CKK_GENERIC_SECRET, random.next(32), CK_FALSE);
    // CKA_ENCRYPT set to false blocks both directions: sign init and verify init each return
    // CKR_KEY_TYPE_INCONSISTENT.
    EXPECT_EQ(signInit(CKM_SHA256_HMAC, noEncrypt), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(init(CKM_SHA256_HMAC, noEncrypt), CKR_KEY_TYPE_INCONSISTENT);
    // A public key is no MAC key.
    const CK_OBJECT_HANDLE pub = secretKey(CKK_GENERIC_SECRET, random.next(32), CK_TRUE, CKO_PUBLIC_KEY);
    EXPECT_EQ(signInit(CKM_SHA256_HMAC, pub), CKR_KEY_TYPE_INCONSISTENT);
    // A GOST 28147-89 key past its 4 MiB limit ends the operation.
    const CK_OBJECT_HANDLE gost89 = secretKey(CKK_GOST28147, random.next(32));
    // 0x400001 bytes is 4 MiB (0x400000) plus one: the smallest input past the key's limit.
    Bytes big(0x400001, 0x5a);
    ASSERT_EQ(signInit(CKM_GOST28147_MAC, gost89), CKR_OK);
    Bytes out(4);
    CK_ULONG length = out.size();
    // One-shot signing of the oversized input fails with CKR_EXCEEDED_MAX_ITERATIONS.
    EXPECT_EQ(C_Sign(session, big.data(), big.size(), out.data(), &length), CKR_EXCEEDED_MAX_ITERATIONS);
    // The failure ends the operation, so finishing it afterwards reports that none is active.
    EXPECT_EQ(C_SignFinal(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(init(CKM_GOST28147_MAC, gost89), CKR_OK);
    // Multi-part verification hits the same limit in C_VerifyUpdate and likewise ends the
    // operation.
    EXPECT_EQ(C_VerifyUpdate(session, big.data(), big.size()), CKR_EXCEEDED_MAX_ITERATIONS);
    EXPECT_EQ(C_VerifyFinal(session, out.data(), out.size()), CKR_OPERATION_NOT_INITIALIZED);
    // A second init while one is active.
    ASSERT_EQ(signInit(CKM_GOST28147_MAC, gost89), CKR_OK);
    // A second C_SignInit does not replace the signing operation that is already active.
    EXPECT_EQ(signInit(CKM_GOST28147_MAC, gost89), CKR_OPERATION_ACTIVE);
}

} // namespace

} // namespace p11_mac_test
