// Restricted signing on the card bench: CMS signed attributes and the certification-request body
// of the signing key are hashed on the host with the mechanism's one digest (the same in one part
// and in many) and signed by the card; OpenSSL's GOST engine checks the signatures and a request
// assembled around a signed body. Anything else is refused before the card signs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/module/p11/CardKeyBench.h"

namespace p11_sign_restricted_test {

namespace {

using oracle::Bytes;
using vardo_test::CARD_KEYS;
using vardo_test::CardKey;
using vardo_test::derCat;
using vardo_test::derOid;
using vardo_test::derSeq;
using vardo_test::derSet;
using vardo_test::derTlv;

// Signed attributes: content type (data) and a message digest.
const Bytes SIGNED_ATTRIBUTES =
    derSet({derSeq({derOid("2a864886f70d010903"), derSet({derOid("2a864886f70d010701")})}),
            derSeq({derOid("2a864886f70d010904"), derSet({derTlv(0x04, Bytes(32, 0xAB))})})});

// A restricted mechanism, its digest (nettle's name) and the request signature algorithm that
// goes with a key of its size.
struct Restricted
{
    CK_MECHANISM_TYPE mechanism;
    const char* digest;
    const CardKey& key;
    bool as2001;        // the request carries a GOST R 34.10-2001 key
    const char* sigAlg; // hex OID
};

const Restricted RESTRICTED[] = {
    {0xA3A00061, "gosthash94cp", CARD_KEYS[0], true, "2a8503020203"},
    {0xA3A00063, "streebog256", CARD_KEYS[0], false, "2a85030701010302"},
    {0xA3A00062, "streebog512", CARD_KEYS[5], false, "2a85030701010303"},
    {0xA3A00064, "streebog512", CARD_KEYS[7], false, "2a85030701010303"},
};

class RestrictedSign : public vardo_test::CardKeyBench
{
protected:
    // The body of a certification request for a key in the given form.
    static Bytes requestInfo(const Bytes& spki)
    {
        const Bytes name = derSeq({derSet({derSeq({derOid("550403"), derTlv(0x0C, {'v', 'z'})})})});
        return derSeq({derTlv(0x02, {0x00}), name, spki, derTlv(0xA0, {})});
    }

    // Init, the data in three parts, a size query and the signature.
    Bytes signInParts(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, CK_RV* rv = nullptr) const
    {
        CK_RV result = signInit(mechanism, key);
        const size_t third = std::max<size_t>(1, data.size() / 3);
        for (size_t at = 0; at < data.size() && result == CKR_OK; at += third) {
            const size_t n = std::min(third, data.size() - at);
            result = p11()->C_SignUpdate(session, data.data() + at, n);
        }
        CK_ULONG length = 0;
        if (result == CKR_OK) {
            result = p11()->C_SignFinal(session, nullptr, &length);
        }
        Bytes out(length);
        if (result == CKR_OK) {
            result = p11()->C_SignFinal(session, out.data(), &length);
            out.resize(result == CKR_OK ? length : 0);
        }
        if (rv != nullptr) {
            *rv = result;
        } else {
            EXPECT_EQ(result, CKR_OK);
        }
        return out;
    }
};

TEST_F(RestrictedSign, SignedAttributesAreSignedOverOneDigestInOnePartAndInMany)
{
    for (const Restricted& r : RESTRICTED) {
        SCOPED_TRACE(std::to_string(r.mechanism));
        const Bytes hash = oracle::nettleDigest(r.digest, SIGNED_ATTRIBUTES);
        const Bytes whole = sign(r.mechanism, privateKey(r.key), SIGNED_ATTRIBUTES);
        ASSERT_EQ(whole.size(), r.key.is512 ? 128u : 64u);
        EXPECT_TRUE(engineAccepts(r.key, hash, whole));
        const Bytes parts = signInParts(r.mechanism, privateKey(r.key), SIGNED_ATTRIBUTES);
        EXPECT_TRUE(engineAccepts(r.key, hash, parts));
        EXPECT_FALSE(engineAccepts(r.key, hash, oracle::reversed(parts)));
    }
}

TEST_F(RestrictedSign, TheEngineAcceptsARequestAroundASignedBodyOfTheSigningKey)
{
    for (const Restricted& r : RESTRICTED) {
        SCOPED_TRACE(std::to_string(r.mechanism));
        const Bytes info = requestInfo(spki(r.key, r.as2001));
        const Bytes signature = r.mechanism == 0xA3A00063 ? signInParts(r.mechanism, privateKey(r.key), info)
                                                           : sign(r.mechanism, privateKey(r.key), info);
        ASSERT_FALSE(signature.empty());
        Bytes request = derSeq({info, derSeq({derOid(r.sigAlg)}), derTlv(0x03, derCat({{0x00}, signature}))});
        write("req.der", request);
        const std::string verdict = run("openssl req -engine gost -inform DER -in " + path("req.der") + " -verify -noout");
        EXPECT_NE(verdict.find("verify OK"), std::string::npos) << verdict;
        // The same request with a changed signature is refused.
        request.back() ^= 1;
        write("req.der", request);
        EXPECT_EQ(run("openssl req -engine gost -inform DER -in " + path("req.der") + " -verify -noout").find("verify OK"),
                  std::string::npos);
    }
}

TEST_F(RestrictedSign, OtherDataIsRefusedBeforeTheCardSigns)
{
    const CardKey& key = CARD_KEYS[0];
    std::ifstream file(VARDO_TEST_DATA "/x509/gost2012_256_a.der", std::ios::binary);
    const Bytes certificate{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(certificate.empty());
    const Bytes truncated(SIGNED_ATTRIBUTES.begin(), SIGNED_ATTRIBUTES.end() - 1);
    Bytes trailing = SIGNED_ATTRIBUTES;
    trailing.push_back(0x00);
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        Bytes data;
        CK_RV expected;
    } cases[] = {
        {0xA3A00063, requestInfo(spki(CARD_KEYS[3])), CK_RV{0x80006A95}}, // another card key
        {0xA3A00063, certificate, CK_RV{0x80006A80}},
        {0xA3A00063, truncated, CKR_ARGUMENTS_BAD},
        {0xA3A00063, trailing, CKR_ARGUMENTS_BAD},
        {0xA3A00063, {}, CKR_ARGUMENTS_BAD},
        {0xA3A00061, requestInfo(spki(key)), CK_RV{0x8000699B}},       // a 2012 key with GOST R 34.11-94
        {0xA3A00063, requestInfo(spki(key, true)), CK_RV{0x8000699B}}, // a 2001 key with Streebog
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(oracle::hex(c.data));
        card->clearLog();
        CK_RV rv = CKR_OK;
        sign(c.mechanism, privateKey(key), c.data, &rv);
        EXPECT_EQ(rv, c.expected);
        signInParts(c.mechanism, privateKey(key), c.data, &rv);
        EXPECT_EQ(rv, c.expected);
        for (const Bytes& apdu : card->log()) {
            EXPECT_FALSE(apdu.size() > 2 && apdu[1] == 0x2A) << "the card was asked to sign";
        }
    }
    // The mechanisms take no parameter and a key of their size.
    EXPECT_EQ(signInit(0xA3A00061, privateKey(key), Bytes(32, 0)), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(signInit(0xA3A00062, privateKey(key)), CKR_MECHANISM_INVALID);
    EXPECT_EQ(signInit(0xA3A00063, privateKey(CARD_KEYS[5])), CKR_MECHANISM_INVALID);
}

// Two sessions sign restricted data at once with the module's own locking: every signature verifies.
TEST_F(RestrictedSign, ConcurrentRestrictedSigningOnTwoSessions)
{
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(p11()->C_Initialize(&args), CKR_OK);
    const CK_SLOT_ID slot = slots(true).at(0);
    session = open(slot);
    ASSERT_EQ(login(session, CKU_USER, vardo_test::USER_PIN), CKR_OK);
    ASSERT_EQ(findAll(CKO_PRIVATE_KEY).size(), CARD_KEYS.size());
    const CardKey& key = CARD_KEYS[4];
    constexpr int ROUNDS = 4;
    std::vector<Bytes> signatures[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CK_SESSION_HANDLE own = CK_INVALID_HANDLE;
            if (p11()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &own) != CKR_OK) {
                return;
            }
            Bytes data = SIGNED_ATTRIBUTES;
            for (int round = 0; round < ROUNDS; ++round) {
                CK_MECHANISM m{0xA3A00063, nullptr, 0};
                Bytes out(64);
                CK_ULONG length = out.size();
                if (p11()->C_SignInit(own, &m, privateKey(key)) == CKR_OK &&
                    p11()->C_Sign(own, data.data(), data.size(), out.data(), &length) == CKR_OK) {
                    signatures[t].push_back(out);
                }
            }
            p11()->C_CloseSession(own);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const Bytes hash = oracle::nettleDigest("streebog256", SIGNED_ATTRIBUTES);
    for (const std::vector<Bytes>& made : signatures) {
        ASSERT_EQ(made.size(), static_cast<size_t>(ROUNDS));
        for (const Bytes& signature : made) {
            EXPECT_TRUE(engineAccepts(key, hash, signature));
        }
    }
}

} // namespace

} // namespace p11_sign_restricted_test
