// Signing with card keys through the built library on the card bench: the card model signs the
// reversed hash, the module returns s then r, and OpenSSL's GOST engine verifies the signature with
// the container's public key on every card parameter set; the mechanism, key, login and length
// checks of C_SignInit and C_Sign, the card's public-key object as verifier, and a pulled card.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/module/p11/CardKeyBench.h"

namespace p11_sign_card_test {

namespace {

using oracle::Bytes;
using vardo_test::CARD_KEYS;
using vardo_test::CardKey;

class CardSign : public vardo_test::CardKeyBench
{
protected:
    const CardKey& key = CARD_KEYS[0]; // CryptoPro A
};

// A signing mechanism over data and the digest that OpenSSL names for it.
struct HashingMechanism
{
    CK_MECHANISM_TYPE mechanism;
    bool is512;
    const char* digest; // nettle's name
};

const HashingMechanism HASHING[] = {
    {CKM_GOSTR3410_WITH_GOSTR3411, false, "gosthash94cp"},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, false, "streebog256"},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, true, "streebog512"},
};

TEST_F(CardSign, TheEngineVerifiesCardSignaturesOnEveryParameterSet)
{
    oracle::SeededBytes random(0x5167);
    for (const CardKey& k : CARD_KEYS) {
        SCOPED_TRACE(k.name);
        const size_t size = k.is512 ? 64 : 32;
        const Bytes hash = random.next(size);
        card->clearLog();
        const Bytes signature = sign(k.is512 ? CKM_GOSTR3410_512 : CKM_GOSTR3410, privateKey(k), hash);
        ASSERT_EQ(signature.size(), 2 * size);
        EXPECT_TRUE(engineAccepts(k, hash, signature));
        EXPECT_FALSE(engineAccepts(k, hash, oracle::reversed(signature)));
        // The card saw the hash reversed.
        const Bytes cardHash = oracle::reversed(hash);
        const std::vector<Bytes> log = card->log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Bytes& apdu) {
            return std::search(apdu.begin(), apdu.end(), cardHash.begin(), cardHash.end()) != apdu.end();
        }));
        // Over data, hashed on the host.
        const Bytes data = random.next(1000);
        for (const HashingMechanism& m : HASHING) {
            if (m.is512 == k.is512) {
                SCOPED_TRACE(m.digest);
                EXPECT_TRUE(engineAccepts(k, oracle::nettleDigest(m.digest, data), sign(m.mechanism, privateKey(k), data)));
            }
        }
    }
}

TEST_F(CardSign, TheCardsPublicKeyObjectVerifiesACardSignature)
{
    for (const CardKey& k : {CARD_KEYS[0], CARD_KEYS[6]}) {
        SCOPED_TRACE(k.name);
        const CK_MECHANISM_TYPE mechanism = k.is512 ? CKM_GOSTR3410_512 : CKM_GOSTR3410;
        Bytes hash(k.is512 ? 64 : 32, 0x3C);
        Bytes signature = sign(mechanism, privateKey(k), hash);
        CK_MECHANISM m{mechanism, nullptr, 0};
        ASSERT_EQ(p11()->C_VerifyInit(session, &m, publicKey(k)), CKR_OK);
        EXPECT_EQ(p11()->C_Verify(session, hash.data(), hash.size(), signature.data(), signature.size()), CKR_OK);
        signature[3] ^= 0x10;
        ASSERT_EQ(p11()->C_VerifyInit(session, &m, publicKey(k)), CKR_OK);
        EXPECT_EQ(p11()->C_Verify(session, hash.data(), hash.size(), signature.data(), signature.size()),
                  CKR_SIGNATURE_INVALID);
    }
}

TEST_F(CardSign, WrongMechanismsKeysAndLengthsAreRefused)
{
    CK_RV rv = CKR_OK;
    sign(CKM_GOSTR3410, privateKey(key), Bytes(20, 1), &rv);
    EXPECT_EQ(rv, static_cast<CK_RV>(0xFFFFFFFF92000002ULL));
    sign(CKM_GOSTR3410, privateKey(key), Bytes(513, 1), &rv);
    EXPECT_EQ(rv, CKR_ARGUMENTS_BAD);
    EXPECT_EQ(signInit(CKM_GOSTR3410_WITH_GOSTR3411_12_512, privateKey(key)), CKR_MECHANISM_INVALID);
    EXPECT_EQ(signInit(CKM_GOSTR3410_512, privateKey(key)), CKR_MECHANISM_INVALID);
    EXPECT_EQ(signInit(CKM_GOSTR3410, privateKey(CARD_KEYS[5])), CKR_MECHANISM_INVALID);
    EXPECT_EQ(signInit(CKM_GOSTR3410, privateKey(key), Bytes(32, 0)), CKR_MECHANISM_PARAM_INVALID);
    // Keys that are not a card's private key: the card pair's public key, a public key made in the
    // session, secret keys made by C_GenerateKey (session objects whose handles carry no card key
    // tag), and a data object. None starts a signature, and none leaves an operation behind.
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE gostType = CKK_GOSTR3410;
    const Bytes point = attributeValue(session, publicKey(key), CKA_VALUE);
    const Bytes params = attributeValue(session, publicKey(key), CKA_GOSTR3410_PARAMS);
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_CLASS, &publicClass, sizeof(publicClass)},
        {CKA_KEY_TYPE, &gostType, sizeof(gostType)},
        {CKA_GOSTR3410_PARAMS, const_cast<uint8_t*>(params.data()), static_cast<CK_ULONG>(params.size())},
        {CKA_VALUE, const_cast<uint8_t*>(point.data()), static_cast<CK_ULONG>(point.size())}};
    CK_OBJECT_HANDLE sessionPublic = CK_INVALID_HANDLE;
    ASSERT_EQ(p11()->C_CreateObject(session, publicTemplate, 4, &sessionPublic), CKR_OK);
    const auto secretKey = [&](CK_MECHANISM_TYPE mechanism) {
        CK_MECHANISM m{mechanism, nullptr, 0};
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE templ{CKA_SIGN, &yes, sizeof(yes)};
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_GenerateKey(session, &m, &templ, 1, &h), CKR_OK);
        return h;
    };
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    Bytes value(8, 0x42);
    CK_ATTRIBUTE dataTemplate[] = {{CKA_CLASS, &dataClass, sizeof(dataClass)},
                                   {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())}};
    CK_OBJECT_HANDLE dataObject = CK_INVALID_HANDLE;
    ASSERT_EQ(p11()->C_CreateObject(session, dataTemplate, 2, &dataObject), CKR_OK);
    const struct
    {
        const char* name;
        CK_OBJECT_HANDLE handle;
    } notPrivateKeys[] = {
        {"the card's public key", publicKey(key)},
        {"a session public key", sessionPublic},
        {"a GOST 28147-89 secret key", secretKey(CKM_GOST28147_KEY_GEN)},
        {"an AES secret key", secretKey(CKM_AES_KEY_GEN)},
        {"a data object", dataObject},
    };
    for (const auto& row : notPrivateKeys) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.handle, CK_INVALID_HANDLE);
        EXPECT_EQ(signInit(CKM_GOSTR3410, row.handle), CKR_KEY_HANDLE_INVALID);
        EXPECT_EQ(signInit(CKM_GOSTR3410_WITH_GOSTR3411_12_256, row.handle), CKR_KEY_HANDLE_INVALID);
        Bytes hash(32, 1);
        Bytes signature(64);
        CK_ULONG length = signature.size();
        EXPECT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), signature.data(), &length),
                  CKR_OPERATION_NOT_INITIALIZED);
    }
    // No multi-part signing over a hash; the operation ends.
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OK);
    Bytes part(32, 7);
    EXPECT_EQ(p11()->C_SignUpdate(session, part.data(), part.size()), CKR_FUNCTION_FAILED);
    CK_ULONG length = 64;
    Bytes out(64);
    EXPECT_EQ(p11()->C_SignFinal(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    // A short buffer keeps the operation.
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OK);
    length = 63;
    EXPECT_EQ(p11()->C_Sign(session, part.data(), part.size(), out.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(p11()->C_Sign(session, part.data(), part.size(), out.data(), &length), CKR_OK);
    EXPECT_TRUE(engineAccepts(key, part, out));
}

TEST_F(CardSign, ACardSignatureOfTheWrongLengthWritesNothing)
{
    Bytes answer(63, 0x11);
    answer.push_back(0x90);
    answer.push_back(0x00);
    card->on({0x00, 0x2A, 0x9E, 0x9A}, answer);
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OK);
    Bytes hash(32, 3);
    Bytes out(64, 0xEE);
    CK_ULONG length = out.size();
    // The card answered 90 00 with 63 bytes: a device fault, the operation ends.
    EXPECT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), out.data(), &length), CKR_DEVICE_ERROR);
    EXPECT_EQ(out, Bytes(64, 0xEE));
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), out.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(CardSign, ACardThatRefusesForWantOfThePinGivesUserNotLoggedIn)
{
    card->on({0x00, 0x2A, 0x9E, 0x9A}, {0x69, 0x82});
    CK_RV rv = CKR_OK;
    sign(CKM_GOSTR3410, privateKey(key), Bytes(32, 1), &rv);
    EXPECT_EQ(rv, CKR_USER_NOT_LOGGED_IN);
}

TEST_F(CardSign, ACardPulledDuringTheSignatureEndsTheOperationAndTheSessions)
{
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OK);
    card->on({0x00, 0x2A, 0x9E, 0x9A}, [](const Bytes&) -> Bytes { throw vcard::PullCard(); });
    Bytes hash(32, 5);
    Bytes out(64, 0xEE);
    CK_ULONG length = out.size();
    // The card goes with the signing command, the last of the four: its exchange fails, and the
    // card layer's code for a failed exchange (0x91000001) comes back in the vendor range; nothing
    // written.
    EXPECT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), out.data(), &length),
              static_cast<CK_RV>(0xFFFFFFFF91000001ULL));
    EXPECT_EQ(out, Bytes(64, 0xEE));
    EXPECT_EQ(p11()->C_SignFinal(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    bench().waitForCard(0, false);
    EXPECT_TRUE(slots(true).empty());
    EXPECT_EQ(state(session), ~CK_STATE{0});
}

// The card commands of one signature: SELECT 05 1F, MSE RESTORE, MSE SET and PSO, and a GET
// RESPONSE when the card answers 61 xx; C_SignInit sends none once the search that found the key
// has read its parameters.
TEST_F(CardSign, EachSignatureSendsItsFourCommands)
{
    const auto instructions = [&] {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const Bytes& apdu : card->log()) {
            out.emplace_back(apdu.at(1), apdu.at(2));
        }
        card->clearLog();
        return out;
    };
    using Commands = std::vector<std::pair<uint8_t, uint8_t>>;
    const Commands signing = {{0xA4, 0x08}, {0x22, 0xF3}, {0x22, 0x41}, {0x2A, 0x9E}};
    Bytes hash(32, 9);
    card->clearLog();
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey(key)), CKR_OK);
    EXPECT_EQ(instructions(), Commands{});
    Bytes out(64);
    CK_ULONG length = out.size();
    ASSERT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), out.data(), &length), CKR_OK);
    EXPECT_EQ(instructions(), signing);
    EXPECT_TRUE(engineAccepts(key, hash, out));
    // An answer in two steps.
    Bytes signature(64, 0x5A);
    signature.insert(signature.end(), {0x90, 0x00});
    card->on({0x00, 0x2A, 0x9E, 0x9A}, {0x61, 0x40});
    card->on({0x00, 0xC0, 0x00, 0x00}, signature);
    sign(CKM_GOSTR3410, privateKey(key), hash);
    Commands withResponse = signing;
    withResponse.emplace_back(0xC0, 0x00);
    EXPECT_EQ(instructions(), withResponse);
}

} // namespace

} // namespace p11_sign_card_test
