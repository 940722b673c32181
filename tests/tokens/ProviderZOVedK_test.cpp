// The provider on the ZO_VED K token: the store found by the device detection on the built
// libvardo.so with the Vizizo card model, keys of 256 and 512 bits made on the card, detached and
// attached CMS messages that OpenSSL's GOST engine accepts and slot 0 of the module verifies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pki/TbsCertificate.h"
#include "provider/CryptoProviderRU.h"
#include "tests/tokens/OpenSslFolder.h"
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
        ASSERT_TRUE(m_openssl.ready());
        ASSERT_TRUE(m_openssl.makeCa("rsa:2048"));
    }

    // A certificate of the test CA for the key (DER SubjectPublicKeyInfo), in DER.
    zs::Bytes issue(const zs::Bytes& subjectPublicKeyInfo) const
    {
        return m_openssl.issue(subjectPublicKeyInfo, 42, "Cashier");
    }

    // OpenSSL's verdict on a CMS message by the certificate of issue(); content for a detached one.
    ::testing::AssertionResult opensslAccepts(const zs::Bytes& cms, const zs::Bytes* content) const
    {
        return m_openssl.cmsVerifies(cms, content, true);
    }

    testutil::OpenSslFolder m_openssl;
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
