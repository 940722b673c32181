// C_GenerateKeyPair on the card bench: the card model generates the pair in a free container, the
// module lists both objects, and OpenSSL's GOST engine verifies signatures made with the new key;
// the template, mechanism and login checks, and a failure after generation frees the container.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module/cryptoki.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/DerBuild.h"
#include "tests/module/p11/EngineVerify.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_keypair_card_test {

namespace {

using oracle::Bytes;

using vardo_test::CPRO_A;
using vardo_test::CPRO_B;
using vardo_test::CPRO_C;
using vardo_test::TC26_256_A;
using vardo_test::TC26_512_A;
using vardo_test::TC26_512_B;
using vardo_test::TC26_512_C;

class CardKeyPair : public vardo_test::TokenBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        session = open(slots(true).at(0));
        ASSERT_EQ(login(session, CKU_USER, vardo_test::USER_PIN), CKR_OK);
    }

    // Both templates are taken by value, so their arrays live until the call returns. Both handles
    // are reset first, so a refused call cannot leave the previous pair's handles behind to be
    // checked.
    CK_RV generate(CK_MECHANISM_TYPE mechanism, std::vector<CK_ATTRIBUTE> pub, std::vector<CK_ATTRIBUTE> priv)
    {
        CK_MECHANISM m{mechanism, nullptr, 0};
        pubKey = privKey = CK_INVALID_HANDLE;
        // An empty template is a valid pointer with a count of 0.
        CK_ATTRIBUTE none{};
        return p11()->C_GenerateKeyPair(session, &m, pub.empty() ? &none : pub.data(), pub.size(),
                                        priv.empty() ? &none : priv.data(), priv.size(), &pubKey, &privKey);
    }

    Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        return attributeValue(session, object, type);
    }

    // Returns the single byte of a boolean attribute. When the attribute is missing or is not one
    // byte long it returns 0xFF, which equals neither CK_TRUE nor CK_FALSE, so any comparison with
    // it fails.
    CK_BBOOL flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        const Bytes v = attribute(object, type);
        return v.size() == 1 ? v[0] : 0xFF;
    }

    // The parameter-set number the last key-pair generation command (80 76) asked the card for.
    int cardNumber() const
    {
        // The log is read newest first, so the last generation command wins. P1 is byte 2, and its
        // low nibble carries the number. -1 means no such command was sent, which is how the
        // refusal tests show the card was never asked.
        const std::vector<vcard::Bytes> log = card->log();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->size() > 3 && (*it)[0] == 0x80 && (*it)[1] == 0x76) {
                return (*it)[2] & 0x0F;
            }
        }
        return -1;
    }

    // Signs a hash with the new private key and has the engine verify it.
    bool signatureVerifies(const Bytes& paramsOid, size_t hashLength)
    {
        const Bytes point = attribute(pubKey, CKA_VALUE);
        // A 512-bit key has a 64-byte X and a 64-byte Y, giving a 128-byte value. Any other length
        // is taken as a 256-bit key with a 64-byte value.
        const bool is512 = point.size() == 128;
        CK_MECHANISM m{is512 ? CKM_GOSTR3410_512 : CKM_GOSTR3410, nullptr, 0};
        EXPECT_EQ(p11()->C_SignInit(session, &m, privKey), CKR_OK);
        Bytes hash = random.next(hashLength);
        // The signature holds two halves, each as long as the hash. A 32-byte hash therefore needs
        // 64 bytes, and a 64-byte hash needs 128.
        Bytes signature(2 * hashLength);
        CK_ULONG length = signature.size();
        EXPECT_EQ(p11()->C_Sign(session, hash.data(), hash.size(), signature.data(), &length), CKR_OK);
        return vardo_test::engineVerifies(paramsOid, point, hash, signature);
    }

    // pValue is not const in CK_ATTRIBUTE, so the cast is needed. The bytes are not copied, so the
    // value must outlive the template that holds this attribute.
    static CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const Bytes& value)
    {
        return {type, const_cast<uint8_t*>(value.data()), value.size()};
    }
    static CK_ATTRIBUTE boolean(CK_ATTRIBUTE_TYPE type, CK_BBOOL& value) { return {type, &value, 1}; }

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE pubKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privKey = CK_INVALID_HANDLE;
    oracle::SeededBytes random{0x6512};
};

// Empty templates give the defaults: a private, token-resident, locally generated pair on
// CryptoPro B, which the card numbers 0.
TEST_F(CardKeyPair, EmptyTemplatesMakeACryptoProBPairOfCardNumberZero)
{
    ASSERT_EQ(generate(CKM_GOSTR3410_KEY_PAIR_GEN, {}, {}), CKR_OK);
    EXPECT_EQ(cardNumber(), 0);
    EXPECT_EQ(attribute(privKey, CKA_GOSTR3410_PARAMS), CPRO_B);
    EXPECT_EQ(flag(privKey, CKA_PRIVATE), CK_TRUE);
    EXPECT_EQ(flag(pubKey, CKA_PRIVATE), CK_TRUE);
    EXPECT_EQ(flag(privKey, CKA_TOKEN), CK_TRUE);
    EXPECT_EQ(flag(privKey, CKA_LOCAL), CK_TRUE);
    // The top two bits tell the halves apart: 10 marks the private key and 11 the public key. The
    // low 32 bits are shared by both halves of the pair.
    EXPECT_EQ(privKey & 0xC000000000000000ULL, 0x8000000000000000ULL);
    EXPECT_EQ(pubKey & 0xC000000000000000ULL, 0xC000000000000000ULL);
    EXPECT_EQ(privKey & 0xFFFFFFFFULL, pubKey & 0xFFFFFFFFULL);
    // The public key is the card's, X and Y each reversed.
    const Bytes xy = fs->publicKey(static_cast<uint8_t>(0x08 + (privKey & 0xFF)));
    ASSERT_EQ(xy.size(), 64u);
    Bytes expected = oracle::reversed(Bytes(xy.begin(), xy.begin() + 32));
    const Bytes y = oracle::reversed(Bytes(xy.begin() + 32, xy.end()));
    expected.insert(expected.end(), y.begin(), y.end());
    EXPECT_EQ(attribute(pubKey, CKA_VALUE), expected);
    EXPECT_TRUE(signatureVerifies(CPRO_B, 32));
    // A second pair takes the next container.
    const CK_OBJECT_HANDLE first = privKey;
    ASSERT_EQ(generate(CKM_GOSTR3410_KEY_PAIR_GEN, {}, {}), CKR_OK);
    // A different handle shows that the first container stays taken.
    EXPECT_NE(privKey, first);
}

TEST_F(CardKeyPair, EveryParameterSetSignsAsTheEngineVerifies)
{
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        CK_ATTRIBUTE_TYPE type;
        Bytes oid;
        int number;
    } rows[] = {
        {CKM_GOSTR3410_KEY_PAIR_GEN, CKA_GOSTR3410_PARAMS, CPRO_A, 2},
        {CKM_GOSTR3410_KEY_PAIR_GEN, CKA_GOSTR3410_PARAMS, CPRO_B, 1},
        {CKM_GOSTR3410_KEY_PAIR_GEN, CKA_EC_PARAMS, CPRO_C, 3},
        {CKM_GOSTR3410_KEY_PAIR_GEN, CKA_GOSTR3410_PARAMS, TC26_256_A, 5},
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, CKA_GOSTR3410_512_PARAMS, TC26_512_A, 9},
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, CKA_GOSTR3410_PARAMS, TC26_512_B, 10},
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, CKA_GOSTR3410_512_PARAMS, TC26_512_C, 11},
    };
    // The explicit CryptoPro B row expects number 1, while the empty template in the test above
    // got 0 for the same set. The CKA_EC_PARAMS row and the TC26 512 B row given as
    // CKA_GOSTR3410_PARAMS show that either attribute name is accepted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        ASSERT_EQ(generate(row.mechanism, {}, {attr(row.type, row.oid)}), CKR_OK);
        EXPECT_EQ(cardNumber(), row.number);
        // For the 256-bit mechanism the hash is 32 bytes and the public value 64. For the 512-bit
        // mechanism the hash is 64 bytes and the value 128.
        const size_t hashLength = row.mechanism == CKM_GOSTR3410_KEY_PAIR_GEN ? 32 : 64;
        EXPECT_EQ(attribute(pubKey, CKA_VALUE).size(), 2 * hashLength);
        EXPECT_TRUE(signatureVerifies(row.oid, hashLength));
    }
    // Without parameters the 512-bit mechanism takes TC26 512 A.
    ASSERT_EQ(generate(CKM_GOSTR3410_512_KEY_PAIR_GEN, {}, {}), CKR_OK);
    EXPECT_EQ(cardNumber(), 9);
    EXPECT_EQ(attribute(privKey, CKA_GOSTR3410_512_PARAMS), TC26_512_A);
}

TEST_F(CardKeyPair, TemplatesMechanismsAndLoginAreChecked)
{
    CK_BBOOL no = CK_FALSE;
    const Bytes unknown = oracle::unhex("06072a850302022304");
    // Eight bytes, value 4 (CKO_SECRET_KEY) in little-endian order, as a CK_ULONG class.
    const Bytes secretClass = {4, 0, 0, 0, 0, 0, 0, 0};
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        std::vector<CK_ATTRIBUTE> pub;
        std::vector<CK_ATTRIBUTE> priv;
        CK_RV expected;
    } rows[] = {
        {CKM_GOSTR3410_KEY_PAIR_GEN, {}, {attr(CKA_GOSTR3410_PARAMS, TC26_512_A)}, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, {}, {attr(CKA_GOSTR3410_PARAMS, CPRO_A)}, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_KEY_PAIR_GEN,
         {},
         {attr(CKA_GOSTR3410_PARAMS, CPRO_A), attr(CKA_EC_PARAMS, CPRO_A)},
         CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_KEY_PAIR_GEN, {}, {attr(CKA_GOSTR3410_PARAMS, unknown)}, CKR_DOMAIN_PARAMS_INVALID},
        {CKM_GOSTR3410_KEY_PAIR_GEN, {}, {boolean(CKA_SIGN, no), boolean(CKA_DERIVE, no)}, CKR_ATTRIBUTE_VALUE_INVALID},
        {CKM_GOSTR3410, {}, {}, CKR_MECHANISM_INVALID},
        {CKM_GOSTR3410_KEY_PAIR_GEN, {}, {attr(CKA_CLASS, secretClass)}, CKR_TEMPLATE_INCONSISTENT},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(generate(row.mechanism, row.pub, row.priv), row.expected) << std::hex << row.mechanism;
    }
    CK_MECHANISM m{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_ATTRIBUTE none{};
    // A null template pointer is refused even with a count of 0, and so is a null output for the
    // private handle. Adding 100 to the session handle names a session that does not exist.
    EXPECT_EQ(p11()->C_GenerateKeyPair(session, &m, nullptr, 0, &none, 0, &pubKey, &privKey), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_GenerateKeyPair(session, &m, &none, 0, &none, 0, &pubKey, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_GenerateKeyPair(session + 100, &m, &none, 0, &none, 0, &pubKey, &privKey),
              CKR_SESSION_HANDLE_INVALID);
    // None of the refusals reached the card.
    EXPECT_EQ(cardNumber(), -1);
    // Once the user logs out, generation is refused before any command reaches the card.
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(generate(CKM_GOSTR3410_KEY_PAIR_GEN, {}, {}), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(cardNumber(), -1);
}

// The full templates choose TC26 256 A, which is card number 5. They make a public key that is not
// private, and both halves carry an ID and digest parameters.
TEST_F(CardKeyPair, TheCoresTemplatesMakeAPairFoundByIdAfterLoggingInAgain)
{
    CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS privClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_GOSTR3410;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    const Bytes id = {'k', 'e', 'y', '-', '7'};
    const Bytes digest = oracle::unhex("06082a85030701010202");
    const std::vector<CK_ATTRIBUTE> pub = {
        {CKA_CLASS, &pubClass, sizeof(pubClass)}, {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
        boolean(CKA_TOKEN, yes),                  boolean(CKA_PRIVATE, no),
        attr(CKA_GOSTR3410_PARAMS, TC26_256_A),   attr(CKA_GOSTR3411_PARAMS, digest),
        attr(CKA_ID, id),
    };
    const std::vector<CK_ATTRIBUTE> priv = {
        {CKA_CLASS, &privClass, sizeof(privClass)}, {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
        boolean(CKA_TOKEN, yes),                    boolean(CKA_PRIVATE, yes),
        boolean(CKA_SIGN, yes),                     attr(CKA_GOSTR3410_PARAMS, TC26_256_A),
        attr(CKA_GOSTR3411_PARAMS, digest),         attr(CKA_ID, id),
    };
    ASSERT_EQ(generate(CKM_GOSTR3410_KEY_PAIR_GEN, pub, priv), CKR_OK);
    EXPECT_EQ(cardNumber(), 5);
    const Bytes point = attribute(pubKey, CKA_VALUE);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    ASSERT_EQ(login(session, CKU_USER, vardo_test::USER_PIN), CKR_OK);
    for (CK_OBJECT_CLASS* cls : {&pubClass, &privClass}) {
        CK_ATTRIBUTE search[] = {{CKA_CLASS, cls, sizeof(*cls)}, attr(CKA_ID, id)};
        ASSERT_EQ(p11()->C_FindObjectsInit(session, search, 2), CKR_OK);
        // Room for two handles, so a duplicate match would show up as n == 2 rather than go
        // unseen.
        CK_OBJECT_HANDLE found[2] = {};
        CK_ULONG n = 0;
        EXPECT_EQ(p11()->C_FindObjects(session, found, 2, &n), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
        ASSERT_EQ(n, 1u);
        // The search after logging in again finds the same handles that generation returned.
        EXPECT_EQ(found[0], *cls == CKO_PUBLIC_KEY ? pubKey : privKey);
        EXPECT_EQ(attribute(found[0], CKA_GOSTR3411_PARAMS), digest);
    }
    EXPECT_EQ(attribute(pubKey, CKA_VALUE), point);
    EXPECT_TRUE(signatureVerifies(TC26_256_A, 32));
}

TEST_F(CardKeyPair, ARefusedKeyInformationLeavesNoActiveContainer)
{
    // Set up so that writing the key information fails after the card has generated the pair; the
    // next line confirms that the generation command was sent.
    fs->refuseCreates(1, 0x6A84);
    EXPECT_NE(generate(CKM_GOSTR3410_KEY_PAIR_GEN, {}, {}), CKR_OK);
    ASSERT_EQ(cardNumber(), 0); // the card did generate
    // Every container file number from 0x08 to 0x75 is checked.
    for (uint8_t fid = 0x08; fid <= 0x75; ++fid) {
        EXPECT_FALSE(fs->containerActive(fid)) << int(fid);
    }
    EXPECT_EQ(findOne(session, CKO_PRIVATE_KEY), CK_INVALID_HANDLE);
    // The container is free again.
    ASSERT_EQ(generate(CKM_GOSTR3410_KEY_PAIR_GEN, {}, {}), CKR_OK);
    // Container number is 0x08 plus the low handle byte, as in the first test. Low bits of 0
    // therefore mean the freed container 0x08 was taken again.
    EXPECT_EQ(privKey & 0xFFFFFFFFULL, 0u);
}

} // namespace

} // namespace p11_keypair_card_test
