// The stand-in token module "vardo" keeps the behaviour the core relies on: the software slot
// without a card, its digest session rules, RSA and GOST verification of signatures made by
// OpenSSL, and GOST signatures on the card that OpenSSL's GOST engine accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/Pkcs11Exception.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/RsaOracle.h"
#include "tests/tokens/VardoTestSupport.h"
#include "tokens/Pkcs11.h"

namespace testbed_vardostandin_test {

namespace {

using p11test::bytes;

zs::Bytes halvesReversed(const zs::Bytes& value)
{
    zs::Bytes out(value);
    const auto middle = out.begin() + static_cast<ptrdiff_t>(out.size() / 2);
    std::reverse(out.begin(), middle);
    std::reverse(middle, out.end());
    return out;
}

class VardoStandin : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (session != 0) {
            module->closeSession(session);
        }
        EXPECT_EQ(vardo.sessions(~0UL), 0U);
    }

    CK_RV digestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_TYPE type)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        return module->get()->C_DigestInit(handle, &mechanism);
    }

    vardotest::Control vardo;
    std::shared_ptr<Pkcs11> module = Pkcs11::instance(pkcs11Zoved(), true);
    CK_SESSION_HANDLE session = 0;
};

TEST_F(VardoStandin, SoftwareSlotNeedsNoCardNorLogin)
{
    ASSERT_EQ(vardo.configure(VARDO_CARD_SLOT, "present", "0"), 0);
    EXPECT_EQ(module->slotList(true), std::vector<CK_SLOT_ID>{VARDO_SOFTWARE_SLOT});
    session = module->openSession(VARDO_SOFTWARE_SLOT, CKF_SERIAL_SESSION);
    CK_FUNCTION_LIST* f = module->get();
    unsigned char pin[] = {'1', '2', '3', '4'};
    EXPECT_EQ(f->C_Login(session, CKU_USER, pin, sizeof(pin)), CKR_USER_TYPE_INVALID);
    CK_SESSION_HANDLE card = 0;
    EXPECT_EQ(f->C_OpenSession(VARDO_CARD_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &card),
              CKR_TOKEN_NOT_PRESENT);
}

TEST_F(VardoStandin, DigestSessionRules)
{
    session = module->openSession(VARDO_SOFTWARE_SLOT, CKF_SERIAL_SESSION);
    EXPECT_EQ(digestInit(session, 0xD4321013UL), CKR_OK);
    EXPECT_EQ(digestInit(session, CKM_SHA256), CKR_OPERATION_ACTIVE);
    CK_ULONG length = 0;
    EXPECT_EQ(module->get()->C_DigestFinal(session, nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 64U);
    zs::Bytes out(length);
    EXPECT_EQ(module->get()->C_DigestFinal(session, out.data(), &length), CKR_OK);
    EXPECT_EQ(out, gostengine::digest("md_gost12_512", {}));
    EXPECT_EQ(module->get()->C_DigestFinal(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);

    CK_MECHANISM withParameter{CKM_GOSTR3411, out.data(), 9};
    EXPECT_EQ(module->get()->C_DigestInit(session, &withParameter), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(digestInit(session, CKM_MD5), CKR_MECHANISM_INVALID);

    const CK_SESSION_HANDLE stale = session;
    module->closeSession(stale);
    session = 0;
    EXPECT_EQ(digestInit(stale, CKM_SHA256), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(VardoStandin, VerifiesRsaOverABareHash)
{
    const zs::Bytes digest = gostengine::digest("SHA256", bytes("message"));
    const rsaoracle::Signed made = rsaoracle::signSha256(digest);
    const zs::Bytes keyType = pkcs11::ulongValue(CKK_RSA);
    const zs::Bytes bits = pkcs11::ulongValue(made.modulus.size() * 8);
    const pkcs11::Template key{pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE),
                               pkcs11::attribute(CKA_KEY_TYPE, keyType),
                               pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
                               pkcs11::attribute(CKA_PRIVATE, pkcs11::FALSE_VALUE),
                               pkcs11::attribute(CKA_VERIFY, pkcs11::TRUE_VALUE),
                               pkcs11::attribute(CKA_MODULUS_BITS, bits),
                               pkcs11::attribute(CKA_VALUE_BITS, bits),
                               pkcs11::attribute(CKA_VALUE, made.modulus),
                               pkcs11::attribute(CKA_PUBLIC_EXPONENT, made.exponent)};
    session = module->openSession(VARDO_SOFTWARE_SLOT, CKF_SERIAL_SESSION);
    const CK_OBJECT_HANDLE handle = module->createObject(session, key);
    const auto verify = [&](const zs::Bytes& hash, const zs::Bytes& signature) {
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        EXPECT_EQ(module->get()->C_VerifyInit(session, &mechanism, handle), CKR_OK);
        return module->get()->C_Verify(session, const_cast<uint8_t*>(hash.data()), hash.size(),
                                       const_cast<uint8_t*>(signature.data()), signature.size());
    };
    EXPECT_EQ(verify(digest, made.signature), CKR_OK);
    zs::Bytes other = digest;
    other[0] ^= 1;
    EXPECT_EQ(verify(other, made.signature), CKR_SIGNATURE_INVALID);
    // A SHA-1 length makes the module look for a SHA-1 DigestInfo.
    EXPECT_EQ(verify(zs::Bytes(digest.begin(), digest.begin() + 20), made.signature), CKR_SIGNATURE_INVALID);
    module->deleteObject(session, handle);
    EXPECT_EQ(vardo.objectAttribute(handle, CKA_VALUE, nullptr, 0), -1);
}

struct CardCase
{
    const char* what;
    gostengine::KeyKind kind;
    CK_MECHANISM_TYPE generate;
    CK_MECHANISM_TYPE sign;
    zs::Bytes paramsDer;
    const char* digestName;
};

// Keys made and digests signed on the card, checked by OpenSSL.
TEST_F(VardoStandin, CardSignaturesAgreeWithOpenSsl)
{
    const CardCase cases[] = {
        {"2012-256 TC26 A",
         {2, 51},
         CKM_GOSTR3410_KEY_PAIR_GEN,
         CKM_GOSTR3410,
         {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01},
         "md_gost12_256"},
        {"2012-512 TC26 A",
         {3, 42},
         0xD4321005UL,
         0xD4321006UL,
         {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01},
         "md_gost12_512"},
    };
    const zs::Bytes message = bytes("signed on the card");
    session = module->openSession(VARDO_CARD_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION);
    module->loginUser(VARDO_CARD_SLOT, session, bytes("12345678"));
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        const pkcs11::Template publicTemplate{pkcs11::attribute(CKA_GOSTR3410_PARAMS, c.paramsDer),
                                              pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE)};
        const pkcs11::Template privateTemplate{pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                                               pkcs11::attribute(CKA_PRIVATE, pkcs11::TRUE_VALUE)};
        const auto [publicKey, privateKey] =
            module->generateKeyPair(session, c.generate, privateTemplate, publicTemplate);
        const zs::Bytes xy = halvesReversed(module->getAttribute(session, publicKey, CKA_VALUE));
        EXPECT_THROW(module->getAttribute(session, privateKey, CKA_VALUE), pkcs11::Exception);

        const zs::Bytes digest = gostengine::digest(c.digestName, message);
        const zs::Bytes signature = module->sign(session, c.sign, privateKey, digest);
        EXPECT_TRUE(gostengine::verifies(c.kind, xy, digest, signature));
        zs::Bytes other = digest;
        other[3] ^= 0x10;
        EXPECT_FALSE(gostengine::verifies(c.kind, xy, other, signature));
    }
}

} // namespace

} // namespace testbed_vardostandin_test
