// The provider on the ZO_VED K token: the store found by the device detection on the built
// libvardo.so with the Vizizo card model, keys of 256 and 512 bits made on the card, detached and
// attached CMS messages that OpenSSL's GOST engine accepts and slot 0 of the module verifies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pki/TbsCertificate.h"
#include "provider/CryptoProviderRU.h"
#include "tests/RunCommand.h"
#include "tests/tokens/VardoCardBench.h"
#include "tokens/DeviceDetector.h"
#include "tokens/TokenVerifyEngines.h"

namespace tokens_providerzovedk_test {

namespace {

zs::Bytes flipped(zs::Bytes value, size_t index)
{
    value.at(index) ^= 0x01;
    return value;
}

class ProviderZOVedK : public vardotest::CardBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = vardotest::CardBench::profile();
        p.flags = 0x01; // the PIN changed from the factory one
        return p;
    }

    void SetUp() override
    {
        vardotest::CardBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        installTokenDetection();
        installTokenVerifyEngines();
        char pattern[] = "/tmp/morvane_zovedXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_work = pattern;
        ASSERT_TRUE(openssl("req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=CA -days 2"));
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (!m_work.empty()) {
            std::filesystem::remove_all(m_work, ignored);
        }
        vardotest::CardBench::TearDown();
    }

    ::testing::AssertionResult openssl(const std::string& args) const
    {
        int status = 0;
        const std::string out = testutil::run("cd " + m_work + " && openssl " + args + " 2>&1", &status);
        if (status == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "openssl " << args << "\n" << out;
    }

    void write(const std::string& name, const zs::Bytes& value) const
    {
        std::ofstream(m_work + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
    }

    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(m_work + "/" + name, std::ios::binary);
        return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A certificate of the test CA for the key (DER SubjectPublicKeyInfo), in DER; signer.pem keeps
    // it for OpenSSL.
    zs::Bytes issue(const zs::Bytes& subjectPublicKeyInfo) const
    {
        write("card.der", subjectPublicKeyInfo);
        EXPECT_TRUE(openssl("pkey -engine gost -pubin -inform DER -in card.der -out card.pem"));
        EXPECT_TRUE(openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout dummy.key "
                            "-out request.csr -subj /CN=Cashier"));
        EXPECT_TRUE(openssl("x509 -req -engine gost -in request.csr -CA ca.pem -CAkey ca.key -set_serial 42 "
                            "-force_pubkey card.pem -days 2 -outform DER -out signer.der"));
        EXPECT_TRUE(openssl("x509 -inform DER -in signer.der -out signer.pem"));
        return read("signer.der");
    }

    // OpenSSL's verdict on a CMS message by the certificate of issue(); content for a detached one.
    ::testing::AssertionResult opensslAccepts(const zs::Bytes& cms, const zs::Bytes* content) const
    {
        write("message.p7s", cms);
        std::string args = "cms -verify -engine gost -binary -inform DER -in message.p7s -noverify "
                           "-certfile signer.pem -out content.bin";
        if (content != nullptr) {
            write("message.bin", *content);
            args += " -content message.bin";
        }
        return openssl(args);
    }

    std::string m_work;
};

TEST_F(ProviderZOVedK, CardKeysSignCmsThatOpenSslAndSlotZeroVerify)
{
    struct Case
    {
        const char* alias;
        const char* signOid;
        const char* paramsOid;
    };
    const Case cases[] = {
        {"Кассир 256", "1.2.643.7.1.1.3.2", "1.2.643.7.1.2.1.1.1"},
        {"Кассир 512", "1.2.643.7.1.1.3.3", "1.2.643.7.1.2.1.2.1"},
    };
    CryptoProviderRU provider;
    ASSERT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), std::vector<std::string>{"789ABC"});
    provider.selectKeyStore(KEY_STORE_TOKEN, "789ABC", false);
    provider.setPin(L"12345678");
    const zs::Bytes content = p11test::bytes("payment order 42");
    const PublicKey none{zs::Bytes()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        KeyInfo key;
        key.alias = c.alias;
        key.systemId = 5;
        key.signAlgorithmOid = c.signOid;
        key.algParamsOid = c.paramsOid;
        provider.createNewKey(key, L"пароль");
        provider.setKey(c.alias);
        provider.setKeyPassword(L"пароль");
        provider.importCertificate(issue(provider.getSubjectPublicKeyInfo().derEncoding()), CERT_USER);

        DataForSign detached;
        detached.data = content;
        detached.includeCertificates = true;
        DataForSign attached = detached;
        attached.attached = true;
        const std::vector<zs::Bytes> messages = provider.cmsSign({detached, attached}, false);
        ASSERT_EQ(messages.size(), 2U);
        const zs::Bytes changed = flipped(content, 0);
        EXPECT_TRUE(opensslAccepts(messages[0], &content));
        EXPECT_FALSE(opensslAccepts(messages[0], &changed));
        EXPECT_TRUE(opensslAccepts(messages[1], nullptr));

        // Slot 0 of the module checks them; one changed byte of the content or of the signature
        // value (the message's last byte) is refused.
        EXPECT_TRUE(provider.verifyDetachedSign(content, messages[0], "vizizo", false, none, ""));
        EXPECT_FALSE(provider.verifyDetachedSign(changed, messages[0], "vizizo", false, none, ""));
        EXPECT_TRUE(provider.verifyAttachedSign(messages[1], "vizizo", false, none, ""));
        EXPECT_FALSE(
            provider.verifyAttachedSign(flipped(messages[1], messages[1].size() - 1), "vizizo", false, none, ""));
    }
    provider.clearKeyStoreCache();
}

} // namespace

} // namespace tokens_providerzovedk_test
