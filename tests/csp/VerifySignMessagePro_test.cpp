// CAdES verification through a provider with a MessagePro store selected ("messagepro"): messages made
// by the container and by OpenSSL's cms -sign (GOST engine) under a CA made by OpenSSL, intact and
// tampered; what the engine does not serve; and the product probe seen through the provider.
#include "csp/VerifySignMessagePro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "csp/MessageProFactory.h"
#include "filestore/CryptoComIdentity.h"
#include "filestore/VerifySignCryptoCom.h"
#include "pki/DerEncoding.h"
#include "pki/Extensions.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SubjectDN.h"
#include "pki/X509.h"
#include "provider/CryptoProviderRU.h"
#include "provider/KeyRecord.h"
#include "tests/RunCommand.h"
#include "tests/csp/MessageProFixture.h"
#include "tests/filestore/CcomStandIn.h"

namespace csp_verifysignmessagepro_test {

using namespace mespro_test;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const zs::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::string CONTENT = "payment order 42";
const std::string OTHER_CONTENT = "payment order 43";
// The parameter set of OpenSSL's "paramset:A" keys.
const char* const CRYPTO_PRO_A = "1.2.643.2.2.35.1";

class VerifySignMessageProTest : public MessageProFixture
{
protected:
    void SetUp() override
    {
        MessageProFixture::SetUp();
        ccomtest::actAs("ccom34");
        installMessageProKeyStore();
        installMessageProServices();
        // The CryptoCom digest engines the MessagePro engine digests with.
        installCryptoComVerifyEngines();
        m_work = m_home / "work";
        fs::create_directories(m_work);
    }

    void TearDown() override
    {
        ccom::resetExpectedDigests();
        MessageProFixture::TearDown();
    }

    void openssl(const std::string& args)
    {
        int status = 0;
        const std::string out =
            testutil::run("cd " + quoted(m_work) + " && openssl " + args + " 2>&1", &status);
        if (status != 0)
            throw std::runtime_error("openssl " + args + ": " + out);
    }

    // The container in folder() holds a key with a certificate issued by an OpenSSL CA, whose
    // certificate it holds too; OpenSSL's own signer has a certificate of the same CA.
    void makeStore()
    {
        openssl("req -engine gost -x509 -newkey gost2012_256 -pkeyopt paramset:A -nodes -keyout ca.key -out "
                "ca.pem -subj '/CN=Test CA' -days 30 -addext basicConstraints=critical,CA:TRUE");
        openssl("x509 -in ca.pem -outform DER -out ca.der");
        openssl(
            "req -engine gost -new -newkey gost2012_256 -pkeyopt paramset:A -nodes -keyout signer.key -out "
            "signer.csr -subj '/CN=OpenSSL signer'");
        openssl(
            "x509 -engine gost -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x51 -days 30 -out "
            "signer.pem");

        auto store = folderWithKey();
        store->importCertificate(filesys::readFile((m_work / "ca.der").string(), 0, 0), CERT_AUTHORITY);
        SubjectDN subject;
        subject.commonName = "MessagePro user";
        Extensions extensions;
        writeBytes(m_work / "user.csr",
                   store->createPkcs10(onlyKey(*store), subject, extensions, true, AlgorithmId()));
        openssl("x509 -engine gost -req -inform DER -in user.csr -CA ca.pem -CAkey ca.key -set_serial 0x1234 "
                "-days 30 -outform DER -out user.der");
        store->importUserCertificate(onlyKey(*store),
                                     filesys::readFile((m_work / "user.der").string(), 0, 0));

        pkcs9::Attributes attributes;
        attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
        std::ofstream(m_work / "content.bin", std::ios::binary) << CONTENT;
        const std::string digest = testutil::run("openssl dgst -engine gost -md_gost12_256 -binary " +
                                                 quoted(m_work / "content.bin") + " 2>/dev/null");
        attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(bytesOf(digest)));
        m_containerMessage = store->cmsSign(onlyKey(*store), {attributes}, false).front().derEncoding(true);
    }

    // A CMS message over CONTENT by OpenSSL's signer.
    zs::Bytes opensslMessage(const std::string& options)
    {
        std::ofstream(m_work / "content.bin", std::ios::binary) << CONTENT;
        openssl("cms -sign -engine gost -binary -md md_gost12_256 -in content.bin -signer signer.pem -inkey "
                "signer.key -outform DER -out message.der " +
                options);
        return filesys::readFile((m_work / "message.der").string(), 0, 0);
    }

    void selectStore(CryptoProviderRU& provider)
    {
        provider.selectKeyStore(KEY_STORE_MESSAGEPRO, folder(), false);
    }

    bool verifyDetached(CryptoProviderRU& provider, const std::string& content, const zs::Bytes& message)
    {
        return provider.verifyDetachedSign(bytesOf(content), message, "messagepro", false,
                                           PublicKey(zs::Bytes()), "");
    }

    fs::path m_work;
    zs::Bytes m_containerMessage;
};

TEST_F(VerifySignMessageProTest, DetachedMessagesOfContainerAndOpensslVerifyOnlyOverTheirContent)
{
    makeStore();
    CryptoProviderRU provider;
    selectStore(provider);
    const std::vector<std::pair<std::string, zs::Bytes>> messages = {
        {"container", m_containerMessage},
        {"openssl", opensslMessage("")},
        {"openssl cades", opensslMessage("-cades")},
    };
    for (const auto& [name, message] : messages) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(verifyDetached(provider, CONTENT, message));
        EXPECT_FALSE(verifyDetached(provider, OTHER_CONTENT, message));
    }
}

TEST_F(VerifySignMessageProTest, AttachedMessageVerifiesAndFailsWhenItsContentIsAltered)
{
    makeStore();
    CryptoProviderRU provider;
    selectStore(provider);
    const zs::Bytes message = opensslMessage("-nodetach -cades");
    EXPECT_TRUE(provider.verifyAttachedSign(message, "messagepro", false, PublicKey(zs::Bytes()), ""));

    zs::Bytes tampered = message;
    const zs::Bytes content = bytesOf(CONTENT);
    auto at = std::search(tampered.begin(), tampered.end(), content.begin(), content.end());
    ASSERT_NE(at, tampered.end());
    *(at + static_cast<std::ptrdiff_t>(content.size()) - 1) ^= 0x01;
    EXPECT_FALSE(provider.verifyAttachedSign(tampered, "messagepro", false, PublicKey(zs::Bytes()), ""));
}

TEST_F(VerifySignMessageProTest, SignerWithAnotherKeyThanItsCertificateFails)
{
    makeStore();
    // OpenSSL's signature with the certificate of the container's key put in its place.
    Pkcs7 opensslSigned(opensslMessage(""), pkcs7::STANDARD);
    Pkcs7 containerSigned(m_containerMessage, pkcs7::STANDARD);
    const SignerInfo original = opensslSigned.signerInfos().front();
    const SignerInfo swapped(containerSigned.signerInfos().front().x509(), original.signature(pkcs7::VELMO),
                             original.attributes(), pkcs7::STANDARD);
    CryptoProviderRU provider;
    selectStore(provider);
    const zs::Bytes message = Pkcs7({swapped}, pkcs7::STANDARD).derEncoding(true);
    EXPECT_FALSE(verifyDetached(provider, CONTENT, message));
}

TEST_F(VerifySignMessageProTest, RawAndCertificatelessChecksAreNotServed)
{
    makeStore();
    CryptoProviderRU provider;
    selectStore(provider);
    EXPECT_THROW(provider.verifyRawSign(bytesOf(CONTENT), zs::Bytes(64, 1), PublicKey(zs::Bytes(64, 2)),
                                        "1.2.643.7.1.1.3.2", CRYPTO_PRO_A, "messagepro", false),
                 FunctionNotImplemented);
    // Without certificates in the message the signer is checked with the caller's key.
    const zs::Bytes bare = opensslMessage("-nocerts");
    openssl("x509 -in signer.pem -outform DER -out signer.der");
    const PublicKey key =
        X509(filesys::readFile((m_work / "signer.der").string(), 0, 0)).publicKey(KeyByteOrder::X509);
    EXPECT_THROW(provider.verifyDetachedSign(bytesOf(CONTENT), bare, "messagepro", false, key, CRYPTO_PRO_A),
                 FunctionNotImplemented);
}

TEST_F(VerifySignMessageProTest, WithoutMessageProStoreTheStoreIsNotSelected)
{
    makeStore();
    CryptoProviderRU provider;
    EXPECT_THROW(verifyDetached(provider, CONTENT, m_containerMessage), KeyStoreNotSelected);
    EXPECT_THROW(provider.verifyRawSign(bytesOf(CONTENT), zs::Bytes(64, 1), PublicKey(zs::Bytes(64, 2)),
                                        "1.2.643.7.1.1.3.2", "", "messagepro", false),
                 KeyStoreNotSelected);
}

TEST_F(VerifySignMessageProTest, ProductIsListedWithEmptyVersionWhenTheLibraryLoads)
{
    CryptoProviderRU provider;
    EXPECT_EQ(provider.availableCrypto({"messagepro"}), std::vector<std::string>{"messagepro"});
    EXPECT_EQ(provider.cryptoTypeVersion("messagepro"), "");
}

} // namespace

} // namespace csp_verifysignmessagepro_test
