// The module wrapper and the session helper against SoftHSM2, with libcrypto checking signatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Base64.h"
#include "pki/Constants.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/Pkcs11Exception.h"
#include "pki/Pem.h"
#include "pki/X509.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tests/tokens/RsaOracle.h"
#include "tokens/Pkcs11Helper.h"

namespace tokens_pkcs11softhsm_test {

namespace {

using p11test::bytes;

zs::Bytes readFile(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), {});
}

class SoftHsmTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_token = std::make_unique<p11test::SoftHsmToken>(); }
    static void TearDownTestSuite() { s_token.reset(); }

    std::unique_ptr<pkcs11::Helper> user() const
    {
        return std::make_unique<pkcs11::Helper>(s_token->module, s_token->slot, pkcs11::USER,
                                                bytes(p11test::SOFTHSM_PIN));
    }

    static std::unique_ptr<p11test::SoftHsmToken> s_token;
};

std::unique_ptr<p11test::SoftHsmToken> SoftHsmTest::s_token;

TEST_F(SoftHsmTest, ConcurrentUseKeepsOneWrapperPerPathUntilRefreshed)
{
    auto first = Pkcs11::instance(p11test::SOFTHSM_MODULE, true);
    EXPECT_EQ(first, s_token->module);
    EXPECT_EQ(Pkcs11::instance(p11test::SOFTHSM_MODULE, true), first);

    // Callers on many threads get the one cached wrapper.
    std::vector<std::shared_ptr<Pkcs11>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = Pkcs11::instance(p11test::SOFTHSM_MODULE, true); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& wrapper : seen) {
        EXPECT_EQ(wrapper, first);
    }

    // A refresh gives a new wrapper; the old one ending does not finalise the module under it.
    s_token->module = Pkcs11::instance(p11test::SOFTHSM_MODULE, false);
    EXPECT_NE(s_token->module, first);
    seen.clear();
    std::weak_ptr<Pkcs11> old = first;
    first.reset();
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(s_token->module->slotList(true).empty());
    pkcs11::Helper helper(s_token->module, s_token->slot, pkcs11::USER, bytes(p11test::SOFTHSM_PIN));
    EXPECT_NE(helper.session().handle, 0u);
}

TEST_F(SoftHsmTest, LoadFailures)
{
    const std::string missing = "/nonexistent/libmissing.so";
    try {
        Pkcs11::instance(missing, true);
        FAIL() << "loaded a missing module";
    } catch (const Pkcs11LoadError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
    }
    // A shared library that is no PKCS#11 module.
    const std::string sample = std::string(MORVANE_SAMPLE_DIR "/libmorvane_sample.so");
    try {
        Pkcs11 module(sample);
        FAIL() << "loaded a library without C_GetFunctionList";
    } catch (const Pkcs11LoadError&) {
        FAIL() << "a missing function is no load error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("C_GetFunctionList"), std::string::npos);
    }
}

TEST_F(SoftHsmTest, SlotBySerialAndMechanisms)
{
    std::string serial = s_token->serial;
    std::transform(serial.begin(), serial.end(), serial.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(s_token->module->findtSlot(serial), s_token->slot);
    try {
        s_token->module->findtSlot("FFFFFFFFFFFFFFFFFF");
        FAIL();
    } catch (const DeviceNotFound& error) {
        EXPECT_EQ(error.serial(), "FFFFFFFFFFFFFFFFFF");
    }
    const auto mechanisms = s_token->module->getMechanismList(s_token->slot);
    EXPECT_NE(std::find(mechanisms.begin(), mechanisms.end(), CKM_RSA_PKCS), mechanisms.end());
    pkcs11::Helper bySerial(s_token->module, std::string_view(serial), pkcs11::PUBLIC, {});
    EXPECT_EQ(bySerial.slot(), s_token->slot);
}

TEST_F(SoftHsmTest, LoginErrors)
{
    // Refused before the module sees it.
    EXPECT_THROW(pkcs11::Helper(s_token->module, s_token->slot, pkcs11::USER, bytes("123")), PinLengthRange);
    cp::localization.setLanguage(Language::ENGLISH);
    try {
        pkcs11::Helper helper(s_token->module, s_token->slot, pkcs11::USER, bytes("9999"));
        FAIL() << "logged in with a wrong PIN";
    } catch (const pkcs11::Exception& error) {
        EXPECT_EQ(error.code(), CKR_PIN_INCORRECT);
        EXPECT_STREQ(error.what(), cp::localization.text("CP-017026"));
        EXPECT_STREQ(error.name(), "CKR_PIN_INCORRECT");
    }
    cp::localization.setLanguage(Language::RUSSIAN);
    // The failed logins left no session behind that would keep the user logged out.
    const auto helper = user();
    EXPECT_NO_THROW(helper->changePin(bytes(p11test::SOFTHSM_PIN), bytes("4321")));
    EXPECT_NO_THROW(helper->changePin(bytes("4321"), bytes(p11test::SOFTHSM_PIN)));
}

TEST_F(SoftHsmTest, RsaSignatureIsReturnedAsMadeAndVerifies)
{
    const auto helper = user();
    const zs::Bytes id{0x01};
    const auto [publicKey, privateKey] = helper->generateRSAKeyPair(id, SHA256_WITH_RSA_ENCRYPTION, 1024);
    const zs::Bytes modulus = helper->readAttribute(publicKey, CKA_MODULUS);
    const zs::Bytes exponent = helper->readAttribute(publicKey, CKA_PUBLIC_EXPONENT);
    EXPECT_EQ(helper->readAttribute(privateKey, CKA_ID), id);

    const zs::Bytes digest(32, 0xA5);
    zs::Bytes data = rsaoracle::SHA256_DIGEST_INFO;
    data.insert(data.end(), digest.begin(), digest.end());
    const zs::Bytes signature = helper->sign(privateKey, data, CKM_RSA_PKCS);
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_TRUE(rsaoracle::verifySha256(modulus, exponent, digest, signature));

    // The key is found from its public half, with the id and the class cached.
    EXPECT_EQ(helper->findPrivateKey(PublicKey(RsaPublicKey{modulus, 0x10001})), privateKey);
    // An id with leading zero bytes falls back to the id without them.
    EXPECT_EQ(helper->findKeyObject({0x00, 0x01}, pkcs11::PRIVATE_KEY_VALUE), privateKey);
    EXPECT_EQ(helper->findKeyObject({0x00, 0x00, 0x01}, pkcs11::PUBLIC_KEY_VALUE), publicKey);
    EXPECT_THROW(helper->findKeyObject({0x00, 0x02}, pkcs11::PRIVATE_KEY_VALUE), KeyNotFound);
    EXPECT_THROW(helper->findKeyObject({0x00}, pkcs11::PRIVATE_KEY_VALUE), KeyNotFound);
}

TEST_F(SoftHsmTest, RsaVerificationOfLibcryptoSignatures)
{
    const auto helper = user();
    const zs::Bytes digest(32, 0x3C);
    rsaoracle::Signed made = rsaoracle::signSha256(digest);
    zs::Bytes data = rsaoracle::SHA256_DIGEST_INFO;
    data.insert(data.end(), digest.begin(), digest.end());
    const zs::Bytes keyType = pkcs11::ulongValue(CKK_RSA);
    const pkcs11::Template key{
        pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE),
        pkcs11::attribute(CKA_KEY_TYPE, keyType),
        pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
        pkcs11::attribute(CKA_VERIFY, pkcs11::TRUE_VALUE),
        pkcs11::attribute(CKA_MODULUS, made.modulus),
        pkcs11::attribute(CKA_PUBLIC_EXPONENT, made.exponent),
    };
    const CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    EXPECT_TRUE(helper->verifyRsaSign(data, made.signature, key, mechanism));
    made.signature[5] ^= 0x80;
    EXPECT_FALSE(helper->verifyRsaSign(data, made.signature, key, mechanism));
    // The temporary key objects are gone.
    const pkcs11::Template anyPublic{pkcs11::attribute(CKA_MODULUS, made.modulus)};
    EXPECT_TRUE(helper->findObjects(anyPublic).empty());
}

TEST_F(SoftHsmTest, SearchReturnsEveryMatch)
{
    const auto helper = user();
    const zs::Bytes application = bytes("bulk");
    const pkcs11::Template object{pkcs11::attribute(CKA_CLASS, pkcs11::DATA_VALUE),
                                  pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
                                  pkcs11::attribute(CKA_APPLICATION, application)};
    for (int i = 0; i < 300; ++i) {
        helper->createObject(object);
    }
    EXPECT_EQ(helper->findObjects(object).size(), 300u);
}

TEST_F(SoftHsmTest, MetaInfoObjects)
{
    const auto helper = user();
    const CK_OBJECT_HANDLE plain = helper->createMetaInfo("meta-plain", false);
    EXPECT_EQ(helper->metaObjectId("meta-plain", false), plain);
    EXPECT_THROW(helper->metaObjectId("meta-other", false), KeyNotFound);
    EXPECT_EQ(helper->readAttribute(plain, CKA_PRIVATE), pkcs11::TRUE_VALUE);
    EXPECT_EQ(helper->readAttribute(plain, CKA_VALUE).size(), 64u);
    helper->deleteMetaInfo("meta-plain", false);
    EXPECT_THROW(helper->metaObjectId("meta-plain", false), KeyNotFound);
}

TEST_F(SoftHsmTest, Certificates)
{
    const auto helper = user();
    const zs::Bytes gost = readFile("gost2012_256_a.der");
    const zs::Bytes rsa = readFile("rsa_v3.der");
    const zs::Bytes id{0x07};

    const CK_OBJECT_HANDLE first = helper->importCertificate(id, "first", gost, CERT_USER, true);
    // Another import under the id replaces the certificate.
    const CK_OBJECT_HANDLE second = helper->importCertificate(id, "second", rsa, CERT_USER, true);
    EXPECT_NE(first, second);
    const pkcs11::Template underId{pkcs11::attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE),
                                   pkcs11::attribute(CKA_ID, id)};
    EXPECT_EQ(helper->findObjects(underId), std::vector<CK_OBJECT_HANDLE>{second});
    EXPECT_EQ(helper->findCertificate(id, CERT_USER), second);
    EXPECT_THROW(helper->findCertificate(id, CERT_AUTHORITY), CertificateNotFound);
    EXPECT_EQ(helper->readAttribute(second, CKA_VALUE), rsa);
    EXPECT_EQ(helper->readAttribute(second, CKA_LABEL), bytes("second"));

    helper->importCertificate({0x08}, "gost", gost, CERT_USER, true);
    const auto list = helper->certificateList(CERT_USER);
    ASSERT_EQ(list.size(), 2u);
    const X509 gostCertificate(gost);
    EXPECT_EQ(helper->findCertificateByPublicKey(gostCertificate.publicKey(KeyByteOrder::X509).gostKey()), gost);
    EXPECT_THROW(helper->findCertificateByPublicKey(zs::Bytes(64, 1)), CertificateNotFound);

    helper->deleteCertificate(id, CERT_USER);
    EXPECT_THROW(helper->findCertificate(id, CERT_USER), CertificateNotFound);

    // A chain in PEM and DER goes to session objects, id = serial, label = subject common name.
    const auto handles = helper->importCertificateChain({conv::x509_to_pem(gost), rsa}, CERT_AUTHORITY);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(helper->readAttribute(handles[0], CKA_VALUE), gost);
    EXPECT_EQ(helper->readAttribute(handles[0], CKA_ID), gostCertificate.serial());
    EXPECT_EQ(helper->readAttribute(handles[0], CKA_LABEL), bytes("GOST 2012-256 A"));
    EXPECT_EQ(helper->readAttribute(handles[0], CKA_TOKEN), pkcs11::FALSE_VALUE);
    EXPECT_THROW(helper->importCertificate(id, "bad", zs::Bytes{0x30, 0x03, 0x02}, CERT_USER, true),
                 std::exception);
}

// Label of a meta-information block, laid out by hand: "vlmf", tries allowed, tries failed, the
// 32-byte password hash, then zeros up to 64 bytes; Base64.
zs::Bytes blockLabel(uint8_t maxTries, uint8_t failedTries, const zs::Bytes& hash)
{
    zs::Bytes block{'v', 'l', 'm', 'f', maxTries, failedTries};
    block.insert(block.end(), hash.begin(), hash.end());
    block.resize(64, 0);
    return bytes(conv::binary_to_base64(block));
}

TEST_F(SoftHsmTest, KeyPasswordInTheLabel)
{
    const auto helper = user();
    const zs::Bytes right(32, 0x5C);
    const zs::Bytes wrong(32, 0x3A);
    enum Outcome { ACCEPTED, BLOCKED, INVALID_1 };
    struct Row
    {
        const char* name;
        zs::Bytes label;
        const zs::Bytes& hash;
        bool countFailure;
        Outcome outcome;
        zs::Bytes labelAfter; // empty: unchanged
    };
    const Row rows[] = {
        {"wrong, counted, last try", blockLabel(3, 2, right), wrong, true, BLOCKED, blockLabel(3, 3, right)},
        {"wrong, not counted", blockLabel(3, 2, right), wrong, false, INVALID_1, {}},
        {"right after failures", blockLabel(3, 2, right), right, true, ACCEPTED, blockLabel(3, 0, right)},
        {"right, no failures", blockLabel(3, 0, right), right, true, ACCEPTED, {}},
        {"right but blocked", blockLabel(3, 3, right), right, true, BLOCKED, {}},
        {"no password in the block", blockLabel(0, 0, right), wrong, true, ACCEPTED, {}},
        {"plain label", bytes("signing key"), wrong, true, ACCEPTED, {}},
        {"empty label", {}, wrong, true, ACCEPTED, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pkcs11::Template object{pkcs11::attribute(CKA_CLASS, pkcs11::DATA_VALUE),
                                      pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
                                      pkcs11::attribute(CKA_LABEL, row.label)};
        const CK_OBJECT_HANDLE handle = helper->createObject(object);
        try {
            helper->verifyKeyPassword(handle, row.hash, row.countFailure);
            EXPECT_EQ(row.outcome, ACCEPTED);
        } catch (const KeyBlocked&) {
            EXPECT_EQ(row.outcome, BLOCKED);
        } catch (const InvalidPassword& error) {
            EXPECT_EQ(row.outcome, INVALID_1);
            EXPECT_EQ(error.tries(), 1);
        }
        EXPECT_EQ(helper->readAttribute(handle, CKA_LABEL),
                  row.labelAfter.empty() ? row.label : row.labelAfter);
    }

    // A new password turns a plain label into a block, then counts failures.
    const CK_OBJECT_HANDLE key = helper->createObject(
        {pkcs11::attribute(CKA_CLASS, pkcs11::DATA_VALUE), pkcs11::attribute(CKA_LABEL, bytes("plain"))});
    helper->changeKeyPassword(key, right, 2);
    EXPECT_EQ(helper->readAttribute(key, CKA_LABEL), blockLabel(2, 0, right));
    EXPECT_THROW(helper->verifyKeyPassword(key, wrong, true), InvalidPassword);
    EXPECT_THROW(helper->verifyKeyPassword(key, wrong, true), KeyBlocked);
    EXPECT_THROW(helper->verifyKeyPassword(key, right, true), KeyBlocked);
    helper->changeKeyPassword(key, wrong, 5);
    EXPECT_NO_THROW(helper->verifyKeyPassword(key, wrong, true));
}

} // namespace

} // namespace tokens_pkcs11softhsm_test
