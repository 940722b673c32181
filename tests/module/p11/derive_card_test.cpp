// C_DeriveKey with card keys on two tokens in the bench's two readers: key transport from one
// token to the other, VKO whose value OpenSSL's GOST engine recomputes (pkeyutl -derive) or the
// card model is told to give, the parameter rules, and the session public key of a card key pair.
// A derived key is compared through its RFC 4357 wrap under a PBKDF2 key, recomputed by libgcrypt.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <gcrypt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/cryptoki.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/EngineVerify.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_derive_card_test {

namespace {

using oracle::Bytes;

// Runs C_DeriveKey against two GOST key pairs, one on each of two card tokens, and checks the
// derived GOST 28147 keys without reading their values. Each token wraps the derived key under a
// KEK made from the same password, and the 44-byte blobs are compared with each other or with a
// wrap computed in the test from a known value. The TwoTokens fixture opens a logged-in session on
// each token in SetUp and keeps its handles in arrays indexed 0 and 1, the index that derive() and
// wrapped() take. The two parameter structs copy the module's C layouts, so their sizes are
// asserted.
constexpr CK_ULONG KDF_4357 = 9;
constexpr CK_ULONG KDF_2012_256 = 0xD4321026UL;
constexpr CK_ULONG KDF_CRYPTOPRO_KEK = 0xD4321025UL;
using vardo_test::CPRO_A;

// CK_GOSTR3410_DERIVE_PARAMS.
struct VkoParams
{
    // The defaults make a valid VKO request with no KDF, a 64-byte peer point and an 8-byte UKM,
    // so tests set only the pointers and the field under test.
    CK_ULONG kdf = CKD_NULL;
    const void* publicData = nullptr;
    CK_ULONG publicDataLength = 64;
    void* ukm = nullptr;
    CK_ULONG ukmLength = 8;
};
// Five 8-byte fields with no padding, so the module reads the same offsets as the C struct on a
// 64-bit build.
static_assert(sizeof(VkoParams) == 40);

// The key-transport parameter: twelve CK_ULONG or pointer fields.
struct TransportParams
{
    // These defaults pass the module's checks: the first transport case of
    // ParametersAreCheckedBeforeTheCardIsAsked succeeds with only the pointers set.
    CK_ULONG kdf = KDF_2012_256;
    const void* publicData = nullptr;
    CK_ULONG publicDataLength = 64;
    void* ukm = nullptr;
    CK_ULONG ukmLength = 8;
    CK_ULONG wrapKind = 0;
    const void* wrapOid = nullptr;
    CK_ULONG wrapOidLength = 0;
    // The sender fills ukm and encryptedKey (the test checks that they stop being all zero), and
    // the recipient reads all three buffers, so one set of buffers serves both ends of a transfer.
    void* encryptedKey = nullptr;
    CK_ULONG encryptedKeyLength = 32;
    void* mac = nullptr;
    CK_ULONG macLength = 4;
};
static_assert(sizeof(TransportParams) == 96);

class TwoTokens : public vardo_test::KeyPairBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Card B gets a file system from the bench profile before it goes into reader 1. After
        // that, slots(true) must list exactly two slots with a token present.
        cardB = std::make_shared<vcard::VizizoCard>();
        fsB = vcard::VizizoFs::install(*cardB, profile());
        insert(cardB, 1);
        const std::vector<CK_SLOT_ID> present = slots(true);
        ASSERT_EQ(present.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            session[i] = open(present[i]);
            ASSERT_EQ(login(session[i], CKU_USER, vardo_test::USER_PIN), CKR_OK);
            priv[i] = findOne(session[i], CKO_PRIVATE_KEY);
            pub[i] = findOne(session[i], CKO_PUBLIC_KEY);
            ASSERT_NE(priv[i], CK_INVALID_HANDLE);
            ASSERT_NE(pub[i], CK_INVALID_HANDLE);
            // The point is kept as the 64 raw bytes of CKA_VALUE, ready to be passed as the other
            // token's peer key.
            point[i] = attributeValue(session[i], pub[i], CKA_VALUE);
            ASSERT_EQ(point[i].size(), 64u);
            // Both tokens make their KEK from the same password, salt and iteration count, so they
            // hold equal KEK values and wrap equal keys into equal blobs.
            kek[i] = passwordKek(session[i]);
        }
        ASSERT_NE(point[0], point[1]);
    }

    // The KEK PBKDF2-HMAC-Streebog-256("kek", "salt", 1) of the comparisons, allowed to wrap.
    CK_OBJECT_HANDLE passwordKek(CK_SESSION_HANDLE s)
    {
        static const std::string word = "kek";
        static const std::string salt = "salt";
        // The fields follow CK_PKCS5_PBKD2_PARAMS in order: salt source, salt pointer and length,
        // iteration count 1, PRF, PRF data pointer and length (unused), then password pointer and
        // length. The strings are static, so the pointers outlive the call.
        CK_ULONG params[9] = {1, reinterpret_cast<CK_ULONG>(salt.data()), salt.size(), 1, 0xD4321002UL, 0, 0,
                              reinterpret_cast<CK_ULONG>(word.data()), word.size()};
        CK_MECHANISM m{CKM_PKCS5_PBKD2, params, sizeof(params)};
        // CKA_WRAP is required because wrapped() uses this key as the wrapping key.
        CK_ATTRIBUTE templ[] = {{CKA_KEY_TYPE, &gost, sizeof(gost)}, {CKA_WRAP, &yes, 1}};
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_GenerateKey(s, &m, templ, 2, &h), CKR_OK);
        return h;
    }

    // A derived key's wrap under the PBKDF2 KEK with a zero UKM.
    Bytes wrapped(int token, CK_OBJECT_HANDLE key) const
    {
        CK_MECHANISM m{CKM_GOST28147_KEY_WRAP, nullptr, 0};
        // The blob is 44 bytes: 8 of UKM, 32 of encrypted key and 4 of MAC, the layout
        // expectedWrap builds. It is returned at this size, so both sides of a comparison have the
        // same length.
        Bytes blob(44);
        CK_ULONG length = blob.size();
        EXPECT_EQ(p11()->C_WrapKey(session[token], &m, kek[token], key, blob.data(), &length), CKR_OK);
        return blob;
    }

    // The same wrap of a known key value, by libgcrypt.
    static Bytes expectedWrap(const Bytes& value)
    {
        const Bytes kekValue = oracle::evpPbkdf2("md_gost12_256", Bytes{'k', 'e', 'k'}, Bytes{'s', 'a', 'l', 't'}, 1, 32);
        const std::string sbox = "1.2.643.2.2.30.1";
        Bytes blob(8, 0);
        const Bytes encrypted =
            oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, kekValue, {}, value, true, sbox);
        // The MAC is taken over the plain key value under the KEK, starting from the same zero
        // UKM, and it ends the blob: 8 + 32 + 4 = 44.
        const Bytes mac = oracle::gcryptImit(kekValue, value, sbox, Bytes(8, 0));
        blob.insert(blob.end(), encrypted.begin(), encrypted.end());
        blob.insert(blob.end(), mac.begin(), mac.end());
        return blob;
    }

    CK_RV derive(int token, CK_MECHANISM_TYPE mechanism, void* params, CK_ULONG length, CK_OBJECT_HANDLE* key,
                 CK_OBJECT_HANDLE base = CK_INVALID_HANDLE)
    {
        CK_MECHANISM m{mechanism, params, length};
        // CKA_EXTRACTABLE lets wrapped() export the derived key for the comparison.
        CK_ATTRIBUTE templ[] = {{CKA_KEY_TYPE, &gost, sizeof(gost)}, {CKA_EXTRACTABLE, &yes, 1}};
        // Without an explicit base, the token's card private key is used. Passing a base lets a
        // test offer a public key or the KEK instead.
        return p11()->C_DeriveKey(session[token], &m, base != CK_INVALID_HANDLE ? base : priv[token], templ, 2, key);
    }

    std::shared_ptr<vcard::VizizoCard> cardB;
    std::shared_ptr<vcard::VizizoFs> fsB;
    CK_SESSION_HANDLE session[2] = {};
    CK_OBJECT_HANDLE priv[2] = {};
    CK_OBJECT_HANDLE pub[2] = {};
    CK_OBJECT_HANDLE kek[2] = {};
    Bytes point[2];
    CK_KEY_TYPE gost = CKK_GOST28147;
    CK_BBOOL yes = CK_TRUE;
};

TEST_F(TwoTokens, KeyTransportFromOneTokenReachesTheOther)
{
    // Each row changes the KDF, the wrap kind, the UKM length and whether a wrap OID is sent.
    // Together the rows carry wrapKind 0, 1 and 2 and UKMs of 8, 16 and 32 bytes across the two
    // tokens.
    const struct
    {
        CK_ULONG kdf;
        CK_ULONG wrapKind;
        CK_ULONG ukmLength;
        bool oid;
    } rows[] = {
        {KDF_2012_256, 0, 8, false},
        {CKD_NULL, 1, 16, true},
        {KDF_4357, 2, 32, false},
        {KDF_CRYPTOPRO_KEK, 1, 8, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kdf);
        Bytes ukm(row.ukmLength, 0);
        Bytes encrypted(32, 0);
        Bytes mac(4, 0);
        TransportParams send;
        send.kdf = row.kdf;
        // The sender addresses token 1's public point, and the recipient below is given token 0's.
        send.publicData = point[1].data();
        send.ukm = ukm.data();
        send.ukmLength = ukm.size();
        send.wrapKind = row.wrapKind;
        // The CryptoPro A S-box set, or TC26 Z without an OID.
        const Bytes sboxA = oracle::unhex("06072a850302021f01");
        send.wrapOid = row.oid ? sboxA.data() : nullptr;
        send.wrapOidLength = row.oid ? sboxA.size() : 0;
        send.encryptedKey = encrypted.data();
        send.mac = mac.data();
        CK_OBJECT_HANDLE sent = CK_INVALID_HANDLE;
        ASSERT_EQ(derive(0, CKM_KEY_TRANSPORT_SEND, &send, sizeof(send), &sent), CKR_OK);
        EXPECT_NE(ukm, Bytes(row.ukmLength, 0)); // drawn by the sender
        EXPECT_NE(encrypted, Bytes(32, 0));
        // The copy keeps the same ukm, encryptedKey and mac pointers, so the recipient reads
        // exactly what the sender wrote, including the UKM the sender drew.
        TransportParams receive = send;
        receive.publicData = point[0].data();
        CK_OBJECT_HANDLE received = CK_INVALID_HANDLE;
        ASSERT_EQ(derive(1, CKM_KEY_TRANSPORT_RECEIVE, &receive, sizeof(receive), &received), CKR_OK);
        // Each token wraps under its own KEK, and both KEKs hold the same value, so equal blobs
        // show that both sides hold the same key.
        EXPECT_EQ(wrapped(0, sent), wrapped(1, received));
        // A changed MAC: the recipient refuses.
        mac[0] ^= 1;
        // mac is the very buffer that receive.mac points at, so flipping one bit of it changes
        // what the recipient checks.
        EXPECT_EQ(derive(1, CKM_KEY_TRANSPORT_RECEIVE, &receive, sizeof(receive), &received), CKR_WRAPPED_KEY_INVALID);
    }
}

TEST_F(TwoTokens, ParametersAreCheckedBeforeTheCardIsAsked)
{
    // Card B is given a fixed agreement answer so that requests which pass the checks can
    // complete; only return codes are compared here.
    fsB->setAgreementAnswer(Bytes(32, 0x42));
    Bytes peer128(128, 7);
    Bytes ukm(64, 1);
    Bytes encrypted(32);
    Bytes mac(4);
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    // Builds a VKO request to token 1. A public length of 128 uses peer128; any other length uses
    // token 0's 64-byte point.
    auto vko = [&](CK_ULONG publicLength, CK_ULONG ukmLength, bool nullPublic = false, bool nullUkm = false) {
        VkoParams p;
        p.publicData = nullPublic ? nullptr : (publicLength == 128 ? peer128.data() : point[0].data());
        p.publicDataLength = publicLength;
        p.ukm = nullUkm ? nullptr : ukm.data();
        p.ukmLength = ukmLength;
        return derive(1, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p), &key);
    };
    // The accepted ranges, traced through the calls: with a 64-byte peer key the UKM may be 8 to
    // 32 bytes (7 and 33 fail); with a 128-byte key, 8 and 64 pass and 65 fails; a 96-byte key is
    // refused.
    EXPECT_EQ(vko(64, 7), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(vko(64, 33), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(vko(64, 8), CKR_OK);
    EXPECT_EQ(vko(64, 32), CKR_OK);
    EXPECT_EQ(vko(128, 8), CKR_OK);
    EXPECT_EQ(vko(128, 64), CKR_OK);
    EXPECT_EQ(vko(128, 65), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(vko(96, 8), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(vko(64, 8, true), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(vko(64, 8, false, true), CKR_ARGUMENTS_BAD);
    VkoParams p;
    p.publicData = point[0].data();
    p.ukm = ukm.data();
    p.kdf = 5;
    EXPECT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p), &key), CKR_ARGUMENTS_BAD);
    p.kdf = CKD_NULL;
    // A parameter length other than sizeof(VkoParams) gives CKR_MECHANISM_PARAM_INVALID, an error
    // distinct from CKR_ARGUMENTS_BAD for bad contents.
    EXPECT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p) - 8, &key), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p), nullptr), CKR_ARGUMENTS_BAD);

    // Key transport: the output pointers and their lengths.
    auto transport = [&](auto change) {
        TransportParams t;
        t.publicData = point[0].data();
        t.ukm = ukm.data();
        t.encryptedKey = encrypted.data();
        t.mac = mac.data();
        change(t);
        return derive(1, CKM_KEY_TRANSPORT_SEND, &t, sizeof(t), &key);
    };
    EXPECT_EQ(transport([](TransportParams&) {}), CKR_OK);
    EXPECT_EQ(transport([](TransportParams& t) { t.publicData = nullptr; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(transport([](TransportParams& t) { t.ukm = nullptr; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(transport([](TransportParams& t) { t.encryptedKey = nullptr; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(transport([](TransportParams& t) { t.mac = nullptr; }), CKR_ARGUMENTS_BAD);
    // Only a 4-byte MAC and a 32-byte encrypted key pass, and wrapKind 3 lies past the kinds the
    // first test uses.
    EXPECT_EQ(transport([](TransportParams& t) { t.macLength = 8; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(transport([](TransportParams& t) { t.encryptedKeyLength = 16; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(transport([](TransportParams& t) { t.wrapKind = 3; }), CKR_ARGUMENTS_BAD);

    // The base key must be a card private key.
    VkoParams good;
    good.publicData = point[0].data();
    good.ukm = ukm.data();
    // A public key or a session secret key as the base fails with CKR_KEY_HANDLE_INVALID.
    EXPECT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &good, sizeof(good), &key, pub[1]), CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &good, sizeof(good), &key, kek[1]), CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(derive(1, CKM_GOSTR3411, &good, sizeof(good), &key), CKR_MECHANISM_INVALID);
}

TEST_F(TwoTokens, VkoWithoutKdfGivesTheCardsAnswer)
{
    // The generator is seeded, so the card's answer is the same 32 bytes on every run, and
    // expectedWrap can rewrap it.
    const Bytes answer = oracle::SeededBytes(0x7007).next(32);
    fsB->setAgreementAnswer(answer);
    Bytes ukm = oracle::unhex("0102030405060708");
    VkoParams p;
    p.publicData = point[0].data();
    p.ukm = ukm.data();
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    // With CKD_NULL the derived key is the card's 32-byte answer taken as it is, which the wrap
    // comparison confirms.
    ASSERT_EQ(derive(1, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p), &key), CKR_OK);
    EXPECT_EQ(attributeValue(session[1], key, CKA_LOCAL), Bytes{CK_FALSE});
    EXPECT_EQ(wrapped(1, key), expectedWrap(answer));
    // The card saw the peer's X and Y and the UKM each reversed.
    Bytes sent = oracle::reversed(Bytes(point[0].begin(), point[0].begin() + 32));
    const Bytes y = oracle::reversed(Bytes(point[0].begin() + 32, point[0].end()));
    sent.insert(sent.end(), y.begin(), y.end());
    const Bytes ukmSent = oracle::reversed(ukm);
    sent.insert(sent.end(), ukmSent.begin(), ukmSent.end());
    const std::vector<vcard::Bytes> log = cardB->log();
    // Any logged APDU with CLA 0x80 and INS 0x50 passes if its data after the 5-byte header equals
    // those 72 bytes.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const vcard::Bytes& apdu) {
        return apdu.size() > 5 && apdu[0] == 0x80 && apdu[1] == 0x50 && vcard::Bytes(apdu.begin() + 5, apdu.end()) == sent;
    }));
}

TEST_F(TwoTokens, VkoEqualsTheGostEnginesDerivation)
{
    char dir[] = "/tmp/vardo-vko.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    // The engine's own key pair, CryptoPro A like the card's.
    ASSERT_EQ(system(("openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A -out " + d +
                      "/peer.pem >/dev/null 2>&1 && openssl pkey -engine gost -in " + d + "/peer.pem -pubout -outform DER -out " +
                      d + "/peer.der >/dev/null 2>&1")
                         .c_str()),
              0);
    std::ifstream in(d + "/peer.der", std::ios::binary);
    const Bytes peerDer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(peerDer.size(), 64u);
    Bytes peerPoint(peerDer.end() - 64, peerDer.end()); // X then Y, each little-endian
    // The card's point is written as a SubjectPublicKeyInfo with the same parameter set, so
    // OpenSSL can read it as the peer key.
    const Bytes spki = vardo_test::gostSpki(CPRO_A, point[0]);
    std::ofstream(d + "/card.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(spki.data()), static_cast<std::streamsize>(spki.size()));
    const Bytes ukm = oracle::unhex("1122334455667788");
    // OpenSSL derives from its own private key and the card's public key with this UKM. The token
    // below uses the opposite pair with the same UKM, so both must reach the same 32 bytes.
    ASSERT_EQ(system(("openssl pkeyutl -engine gost -derive -inkey " + d + "/peer.pem -peerform DER -peerkey " + d +
                      "/card.der -pkeyopt ukmhex:" + oracle::hex(ukm) + " -out " + d + "/shared >/dev/null 2>&1")
                         .c_str()),
              0);
    std::ifstream sharedIn(d + "/shared", std::ios::binary);
    const Bytes shared((std::istreambuf_iterator<char>(sharedIn)), std::istreambuf_iterator<char>());
    // The directory is removed before the size check, so a short result still leaves nothing
    // behind.
    std::filesystem::remove_all(d);
    ASSERT_EQ(shared.size(), 32u);

    // A mutable copy is needed because VkoParams::ukm is a non-const pointer.
    Bytes ukmCopy = ukm;
    VkoParams p;
    p.publicData = peerPoint.data();
    p.ukm = ukmCopy.data();
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(derive(0, CKM_GOSTR3410_12_DERIVE, &p, sizeof(p), &key), CKR_OK);
    EXPECT_EQ(wrapped(0, key), expectedWrap(shared));
}

TEST_F(TwoTokens, PublicKeyObjectOfACardPair)
{
    // An attribute the public key lacks joins it; one it has keeps its own value.
    const Bytes digest = oracle::unhex("06082a85030701010202");
    const std::string label = "peer copy";
    CK_ATTRIBUTE templ[] = {{CKA_GOSTR3411_PARAMS, const_cast<uint8_t*>(digest.data()), digest.size()},
                            {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
    CK_MECHANISM m{CKM_GOSTR3410_PUBLIC_KEY_DERIVE, nullptr, 0};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(p11()->C_DeriveKey(session[0], &m, priv[0], templ, 2, &key), CKR_OK);
    EXPECT_LT(key, 1ULL << 30);
    EXPECT_EQ(attributeValue(session[0], key, CKA_VALUE), point[0]);
    // The derived public key is a session object, not one stored on the card.
    EXPECT_EQ(attributeValue(session[0], key, CKA_TOKEN), Bytes{CK_FALSE});
    EXPECT_EQ(attributeValue(session[0], key, CKA_GOSTR3411_PARAMS), digest);
    // The label comes from the token's own public key object, not from the template's "peer copy".
    EXPECT_EQ(attributeValue(session[0], key, CKA_LABEL), attributeValue(session[0], pub[0], CKA_LABEL));
    EXPECT_EQ(p11()->C_DeriveKey(session[0], &m, pub[0], templ, 1, &key), CKR_KEY_HANDLE_INVALID);
    // A template pointer without a count, or a count without one.
    EXPECT_EQ(p11()->C_DeriveKey(session[0], &m, priv[0], templ, 0, &key), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_DeriveKey(session[0], &m, priv[0], nullptr, 1, &key), CKR_ARGUMENTS_BAD);
}

} // namespace

} // namespace p11_derive_card_test
