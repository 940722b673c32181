// GOST key pairs, signatures and digests of the stand-in module, checked by OpenSSL's GOST engine in
// both directions and by rhash; byte orders as PKCS#11 keeps them: CKA_VALUE of a public key holds
// X and Y each least significant byte first, of a private key d likewise, and C_Sign answers s||r.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Hex.h"
#include "common/Pkcs11Exception.h"
#include "tests/RunCommand.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11.h"

#include "gost_testcore.h"

namespace tokens_pkcs11stubgost_test {

namespace {

using p11test::bytes;

constexpr CK_MECHANISM_TYPE GOST_512_KEY_PAIR_GEN = 0xD4321005UL;
constexpr CK_MECHANISM_TYPE GOST_512_SIGN = 0xD4321006UL;
constexpr CK_MECHANISM_TYPE STREEBOG_256 = 0xD4321012UL;
constexpr CK_MECHANISM_TYPE STREEBOG_512 = 0xD4321013UL;

zs::Bytes reversed(zs::Bytes v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// X||Y big-endian from CKA_VALUE, and back.
zs::Bytes halvesReversed(const zs::Bytes& value)
{
    const auto middle = value.begin() + static_cast<std::ptrdiff_t>(value.size() / 2);
    zs::Bytes out = reversed(zs::Bytes(value.begin(), middle));
    const zs::Bytes second = reversed(zs::Bytes(middle, value.end()));
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

struct KeyRow
{
    const char* name;
    gostengine::KeyKind kind;
    CK_MECHANISM_TYPE generate;
    CK_MECHANISM_TYPE sign;
    zs::Bytes paramsDer;
    CK_MECHANISM_TYPE digestMechanism;
    const char* digestName;
};

const std::vector<KeyRow>& keyRows()
{
    static const std::vector<KeyRow> rows = {
        {"2001 CryptoPro A",
         {GTC_GOST2001, 12},
         CKM_GOSTR3410_KEY_PAIR_GEN,
         CKM_GOSTR3410,
         conv::hex_to_bytes("06072A850302022301"),
         CKM_GOSTR3411,
         "md_gost94"},
        {"2012-256 CryptoPro B",
         {GTC_GOST2012_256, 13},
         CKM_GOSTR3410_KEY_PAIR_GEN,
         CKM_GOSTR3410,
         conv::hex_to_bytes("06072A850302022302"),
         STREEBOG_256,
         "md_gost12_256"},
        {"2012-256 TC26 A",
         {GTC_GOST2012_256, 51},
         CKM_GOSTR3410_KEY_PAIR_GEN,
         CKM_GOSTR3410,
         conv::hex_to_bytes("06092A8503070102010101"),
         STREEBOG_256,
         "md_gost12_256"},
        {"2012-512 A",
         {GTC_GOST2012_512, 42},
         GOST_512_KEY_PAIR_GEN,
         GOST_512_SIGN,
         conv::hex_to_bytes("06092A8503070102010201"),
         STREEBOG_512,
         "md_gost12_512"},
    };
    return rows;
}

class StubGostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stub.reset();
        module = Pkcs11::instance(p11test::stubPath(), true);
        session = module->openSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION);
        module->loginUser(1, session, bytes("1234"));
    }

    void TearDown() override
    {
        module->logout(session);
        module->closeSession(session);
        EXPECT_EQ(stub.sessions(0), 0u);
    }

    zs::Bytes digest(CK_MECHANISM_TYPE type, const zs::Bytes& message, const zs::Bytes& parameter = {})
    {
        CK_MECHANISM mechanism{type, parameter.empty() ? nullptr : const_cast<uint8_t*>(parameter.data()),
                               parameter.size()};
        CK_FUNCTION_LIST* f = module->get();
        EXPECT_EQ(f->C_DigestInit(session, &mechanism), CKR_OK);
        // In two parts, the length asked first.
        const size_t half = message.size() / 2;
        EXPECT_EQ(f->C_DigestUpdate(session, const_cast<uint8_t*>(message.data()), half), CKR_OK);
        EXPECT_EQ(
            f->C_DigestUpdate(session, const_cast<uint8_t*>(message.data()) + half, message.size() - half),
            CKR_OK);
        CK_ULONG size = 0;
        EXPECT_EQ(f->C_DigestFinal(session, nullptr, &size), CKR_OK);
        zs::Bytes out(size);
        EXPECT_EQ(f->C_DigestFinal(session, out.data(), &size), CKR_OK);
        out.resize(size);
        return out;
    }

    CK_RV verify(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, const zs::Bytes& digest,
                 const zs::Bytes& signature)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        CK_FUNCTION_LIST* f = module->get();
        EXPECT_EQ(f->C_VerifyInit(session, &mechanism, key), CKR_OK);
        return f->C_Verify(session, const_cast<uint8_t*>(digest.data()), digest.size(),
                           const_cast<uint8_t*>(signature.data()), signature.size());
    }

    CK_OBJECT_HANDLE keyObject(CK_OBJECT_CLASS cls, const KeyRow& row, const zs::Bytes& value)
    {
        const zs::Bytes classValue = pkcs11::ulongValue(cls);
        return module->createObject(session, {pkcs11::attribute(CKA_CLASS, classValue),
                                              pkcs11::attribute(CKA_GOSTR3410_PARAMS, row.paramsDer),
                                              pkcs11::attribute(CKA_VALUE, value)});
    }

    p11test::StubControl stub;
    std::shared_ptr<Pkcs11> module;
    CK_SESSION_HANDLE session = 0;
};

const zs::Bytes MESSAGE = bytes("Morvane payment order 42, 1000.00 RUB\n");

TEST_F(StubGostTest, GeneratedKeysSignWhatTheEngineAccepts)
{
    for (const KeyRow& row : keyRows()) {
        SCOPED_TRACE(row.name);
        const zs::Bytes id{0x01, 0x01};
        const auto keys = module->generateKeyPair(
            session, row.generate,
            {pkcs11::attribute(CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE), pkcs11::attribute(CKA_ID, id)},
            {pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE), pkcs11::attribute(CKA_ID, id),
             pkcs11::attribute(CKA_GOSTR3410_PARAMS, row.paramsDer)});
        const zs::Bytes xy = halvesReversed(module->getAttribute(session, keys.first, CKA_VALUE));
        const zs::Bytes hash = gostengine::digest(row.digestName, MESSAGE);
        const zs::Bytes signature = module->sign(session, row.sign, keys.second, hash);
        EXPECT_TRUE(gostengine::verifies(row.kind, xy, hash, signature));
        zs::Bytes other = hash;
        other[0] ^= 1;
        EXPECT_FALSE(gostengine::verifies(row.kind, xy, other, signature));
        // The private scalar stays on the token.
        EXPECT_THROW(module->getAttribute(session, keys.second, CKA_VALUE), pkcs11::Exception);
        EXPECT_EQ(verify(row.sign, keys.first, hash, signature), CKR_OK);
        // r||s, the halves in the other order, is no signature.
        zs::Bytes rs(signature.begin() + static_cast<std::ptrdiff_t>(signature.size() / 2), signature.end());
        rs.insert(rs.end(), signature.begin(),
                  signature.begin() + static_cast<std::ptrdiff_t>(signature.size() / 2));
        EXPECT_EQ(verify(row.sign, keys.first, hash, rs), CKR_SIGNATURE_INVALID);
    }
}

TEST_F(StubGostTest, EngineKeysWrittenToTheToken)
{
    for (const KeyRow& row : keyRows()) {
        SCOPED_TRACE(row.name);
        const size_t size = gtc_curve_size(gtc_curve_by_id(row.kind.paramId));
        zs::Bytes d(size);
        zs::Bytes unused(2 * size);
        ASSERT_EQ(gtc_keygen(gtc_curve_by_id(row.kind.paramId), d.data(), unused.data()), GTC_OK);
        const zs::Bytes xy = gostengine::publicKey(row.kind, d);
        const zs::Bytes hash = gostengine::digest(row.digestName, MESSAGE);

        // The engine signs, the token verifies with the engine's public key.
        const CK_OBJECT_HANDLE publicKey = keyObject(CKO_PUBLIC_KEY, row, halvesReversed(xy));
        const zs::Bytes engineSignature = gostengine::sign(row.kind, d, hash);
        EXPECT_EQ(verify(row.sign, publicKey, hash, engineSignature), CKR_OK);
        EXPECT_EQ(verify(row.sign, publicKey, reversed(hash), engineSignature), CKR_SIGNATURE_INVALID);

        // The token signs with d written least significant byte first; the engine verifies.
        const CK_OBJECT_HANDLE privateKey = keyObject(CKO_PRIVATE_KEY, row, reversed(d));
        EXPECT_TRUE(
            gostengine::verifies(row.kind, xy, hash, module->sign(session, row.sign, privateKey, hash)));
    }
}

TEST_F(StubGostTest, DigestsMatchTheEngineAndRhash)
{
    for (const KeyRow& row : keyRows()) {
        EXPECT_EQ(digest(row.digestMechanism, MESSAGE), gostengine::digest(row.digestName, MESSAGE))
            << row.digestName;
    }
    EXPECT_EQ(digest(CKM_SHA256, MESSAGE), gostengine::digest("SHA256", MESSAGE));
    EXPECT_EQ(digest(CKM_SHA_1, MESSAGE), gostengine::digest("SHA1", MESSAGE));

    // GOST R 34.11-94 with the test parameter set by its OID; rhash prints it.
    const std::string text = "message digest";
    const zs::Bytes test94 = digest(CKM_GOSTR3411, bytes(text),
                                    conv::hex_to_bytes("06072A85030202"
                                                       "1E00"));
    const std::string printed = testutil::run("printf '%s' '" + text + "' | rhash --gost94 --simple -");
    EXPECT_EQ(test94, conv::hex_to_bytes(printed.substr(0, 64)));
    EXPECT_EQ(digest(CKM_GOSTR3411, MESSAGE, conv::hex_to_bytes("06072A850302021E01")),
              gostengine::digest("md_gost94", MESSAGE));

    // One digest at a time; an unknown parameter set is refused.
    CK_MECHANISM streebog{STREEBOG_256, nullptr, 0};
    CK_FUNCTION_LIST* f = module->get();
    ASSERT_EQ(f->C_DigestInit(session, &streebog), CKR_OK);
    EXPECT_EQ(f->C_DigestInit(session, &streebog), CKR_OPERATION_ACTIVE);
    CK_ULONG size = 8;
    zs::Bytes small(size);
    EXPECT_EQ(f->C_Digest(session, const_cast<uint8_t*>(MESSAGE.data()), MESSAGE.size(), small.data(), &size),
              CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 32u);
    zs::Bytes out(size);
    EXPECT_EQ(f->C_Digest(session, const_cast<uint8_t*>(MESSAGE.data()), MESSAGE.size(), out.data(), &size),
              CKR_OK);
    EXPECT_EQ(out, gostengine::digest("md_gost12_256", MESSAGE));
    zs::Bytes badSet = conv::hex_to_bytes("06072A850302021E05");
    CK_MECHANISM gost94{CKM_GOSTR3411, badSet.data(), badSet.size()};
    EXPECT_EQ(f->C_DigestInit(session, &gost94), CKR_MECHANISM_PARAM_INVALID);
}

} // namespace

} // namespace tokens_pkcs11stubgost_test
