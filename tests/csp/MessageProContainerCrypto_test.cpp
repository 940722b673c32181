// The MessagePro container's requests, certificates and CMS signatures, checked with OpenSSL and
// its GOST engine: OpenSSL verifies the request, a test CA made by OpenSSL issues the certificate,
// and OpenSSL verifies every CMS message the container's signatures go into.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "pki/DerEncoding.h"
#include "pki/Extensions.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SubjectDN.h"
#include "provider/KeyRecord.h"
#include "tests/RunCommand.h"
#include "tests/csp/MessageProFixture.h"

namespace csp_messageprocontainercrypto_test {

using namespace mespro_test;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

void writeBytes(const fs::path& path, const zs::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MessageProCryptoTest : public MessageProFixture
{
protected:
    void SetUp() override
    {
        MessageProFixture::SetUp();
        m_work = m_home / "work";
        fs::create_directories(m_work);
    }

    // A self-signed GOST R 34.10-2012 CA made by OpenSSL; returns its certificate's DER.
    zs::Bytes makeCa(const std::string& name = "ca")
    {
        int status = 0;
        testutil::run(
            "openssl req -engine gost -x509 -newkey gost2012_256 -pkeyopt paramset:A -nodes -keyout " +
                quoted(m_work / (name + ".key")) + " -out " + quoted(m_work / (name + ".pem")) +
                " -subj '/CN=" + name + "' -days 30 -addext basicConstraints=critical,CA:TRUE 2>&1",
            &status);
        if (status != 0)
            throw std::runtime_error("openssl could not make the CA");
        testutil::run("openssl x509 -in " + quoted(m_work / (name + ".pem")) + " -outform DER -out " +
                      quoted(m_work / (name + ".der")));
        return filesys::readFile((m_work / (name + ".der")).string(), 0, 0);
    }

    // The CA's certificate for a DER request, with the serial (hex).
    zs::Bytes issue(const zs::Bytes& request, const std::string& serial, const std::string& ca = "ca")
    {
        writeBytes(m_work / "request.der", request);
        int status = 0;
        const std::string out =
            testutil::run("openssl x509 -engine gost -req -inform DER -in " + quoted(m_work / "request.der") +
                              " -CA " + quoted(m_work / (ca + ".pem")) + " -CAkey " +
                              quoted(m_work / (ca + ".key")) + " -set_serial 0x" + serial +
                              " -days 30 -outform DER -out " + quoted(m_work / "user.der") + " 2>&1",
                          &status);
        if (status != 0)
            throw std::runtime_error("openssl could not issue: " + out);
        return filesys::readFile((m_work / "user.der").string(), 0, 0);
    }

    zs::Bytes request(MessageProContainer& store, bool der = true)
    {
        SubjectDN subject;
        subject.commonName = "MessagePro user";
        subject.countryName = "RU";
        Extensions extensions;
        extensions.keyUsage = key_usage::DIGITAL_SIGNATURE | key_usage::NON_REPUDIATION;
        return store.createPkcs10(onlyKey(store), subject, extensions, der, AlgorithmId());
    }

    // Signed attributes over the content: content type data and its GOST R 34.11-2012 digest by OpenSSL.
    pkcs9::Attributes attributesFor(const std::string& content)
    {
        std::ofstream(m_work / "content.bin", std::ios::binary) << content;
        const std::string digest = testutil::run("openssl dgst -engine gost -md_gost12_256 -binary " +
                                                 quoted(m_work / "content.bin") + " 2>/dev/null");
        pkcs9::Attributes attributes;
        attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
        attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(digest.begin(), digest.end())));
        return attributes;
    }

    // OpenSSL's verdict on the detached CMS message over the content, against the test CA.
    bool opensslVerifies(const Pkcs7& message, const std::string& content)
    {
        writeBytes(m_work / "message.der", message.derEncoding(true));
        std::ofstream(m_work / "content.bin", std::ios::binary) << content;
        int status = 0;
        testutil::run("openssl cms -engine gost -verify -binary -inform DER -in " +
                          quoted(m_work / "message.der") + " -content " + quoted(m_work / "content.bin") +
                          " -CAfile " + quoted(m_work / "ca.pem") + " -purpose any -out /dev/null 2>&1",
                      &status);
        return status == 0;
    }

    fs::path m_work;
};

TEST_F(MessageProCryptoTest, RequestCertificateAndCmsSignaturesCheckedByOpenssl)
{
    const auto store = folderWithKey();
    const zs::Bytes der = request(*store);
    writeBytes(m_work / "request.der", der);
    int status = 0;
    testutil::run("openssl req -engine gost -inform DER -in " + quoted(m_work / "request.der") +
                      " -verify -noout 2>&1",
                  &status);
    EXPECT_EQ(status, 0) << "OpenSSL rejects the request";
    EXPECT_NE(testutil::run("openssl req -engine gost -inform DER -in " + quoted(m_work / "request.der") +
                            " -noout -subject 2>/dev/null")
                  .find("MessagePro user"),
              std::string::npos);

    EXPECT_EQ(store->importCertificate(makeCa(), CERT_AUTHORITY), X509::defaultCertId());
    const zs::Bytes serial = store->importUserCertificate(onlyKey(*store), issue(der, "1234"));
    EXPECT_EQ(serial, (zs::Bytes{0x12, 0x34}));

    const auto key = onlyKey(*store);
    EXPECT_EQ(key->alias(), "1234");
    EXPECT_NO_THROW(key->check());
    EXPECT_EQ(store->getPublicKey(key), key->x509().publicKey(KeyByteOrder::STORE).gostKey());

    const std::vector<std::string> contents = {"first message", "second message"};
    const std::vector<Pkcs7> messages =
        store->cmsSign(key, {attributesFor(contents[0]), attributesFor(contents[1])}, false);
    ASSERT_EQ(messages.size(), 2u);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].format(), pkcs7::STANDARD);
        EXPECT_TRUE(opensslVerifies(messages[i], contents[i]));
        EXPECT_FALSE(opensslVerifies(messages[i], contents[1 - i]));

        const SignerInfo signer = messages[i].signerInfos().front();
        EXPECT_TRUE(store->verifyCadesSign(signer));
        // The same signature over the other message's attributes.
        const SignerInfo tampered(signer.x509(), signer.signature(pkcs7::VELMO),
                                  attributesFor(contents[1 - i]), pkcs7::STANDARD);
        EXPECT_FALSE(store->verifyCadesSign(tampered));
    }
    EXPECT_TRUE(filesBelow(tmpFolder()).empty());
}

TEST_F(MessageProCryptoTest, TextRequestIsPem)
{
    const auto store = folderWithKey();
    const zs::Bytes pem = request(*store, false);
    const std::string text(pem.begin(), pem.end());
    EXPECT_NE(text.find("-----BEGIN"), std::string::npos);
    std::ofstream(m_work / "request.pem") << text;
    int status = 0;
    testutil::run("openssl req -engine gost -in " + quoted(m_work / "request.pem") + " -verify -noout 2>&1",
                  &status);
    EXPECT_EQ(status, 0);
}

TEST_F(MessageProCryptoTest, CertificateOfAnotherKeyIsRefused)
{
    const auto store = folderWithKey();
    makeCa();
    const auto other = folderWithKey("other");
    const zs::Bytes foreign = issue(request(*other), "77");
    const zs::Bytes own = store->importUserCertificate(onlyKey(*store), issue(request(*store), "0123"));

    const int before = static_cast<int>(filesBelow(tmpFolder()).size());
    EXPECT_THROW(store->importUserCertificate(onlyKey(*store), foreign), InvalidKeyForCertificate);
    EXPECT_EQ(store->certSerial(), own);
    EXPECT_EQ(static_cast<int>(filesBelow(tmpFolder()).size()), before);
    EXPECT_TRUE(filesBelow(tmpFolder()).empty());
}

TEST_F(MessageProCryptoTest, CaImportReplacesTheCaCertificate)
{
    const auto store = folderWithKey();
    const zs::Bytes first = makeCa("ca1");
    const zs::Bytes second = makeCa("ca2");
    EXPECT_EQ(store->importCertificate(first, CERT_AUTHORITY), X509::defaultCertId());
    EXPECT_EQ(store->importCertificate(second, CERT_AUTHORITY), X509::defaultCertId());
    const auto authorities = store->certificateList(CERT_AUTHORITY);
    ASSERT_EQ(authorities.size(), 1u);
    EXPECT_EQ(authorities.front().data(), second);
    EXPECT_TRUE(filesBelow(tmpFolder()).empty());
}

TEST_F(MessageProCryptoTest, KeyFoundByItsCertificateSerial)
{
    const auto store = folderWithKey();
    makeCa();
    const zs::Bytes serial = store->importUserCertificate(onlyKey(*store), issue(request(*store), "0A0B"));
    MessageProContainer reopened(folder(), false);
    const auto key = reopened.findKeyByCertificate(serial, true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->alias(), "0A0B");
    EXPECT_EQ(reopened.findCertificateByKey(key).serial(), serial);
}

TEST_F(MessageProCryptoTest, ConcurrentContainersSignWithTheirOwnKeys)
{
    const zs::Bytes ca = makeCa();
    std::vector<std::unique_ptr<MessageProContainer>> stores;
    for (const char* name : {"first", "second"}) {
        stores.push_back(folderWithKey(name));
        stores.back()->importCertificate(ca, CERT_AUTHORITY);
        stores.back()->importUserCertificate(onlyKey(*stores.back()),
                                             issue(request(*stores.back()), name[0] == 'f' ? "0A" : "0B"));
    }
    const pkcs9::Attributes attributes = attributesFor("shared content");
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    auto signLoop = [&](MessageProContainer* store) {
        try {
            const auto key = onlyKey(*store);
            for (int i = 0; i < 25; ++i) {
                const auto messages = store->cmsSign(key, {attributes}, false);
                // A signature made with the other container's key fails against this certificate.
                if (!store->verifyCadesSign(messages.front().signerInfos().front()))
                    ++wrong;
            }
        } catch (const std::exception&) {
            ++failed;
        }
    };
    std::thread first(signLoop, stores[0].get());
    std::thread second(signLoop, stores[1].get());
    first.join();
    second.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MessageProCryptoTest, PublicKeyComesFromTheCertificate)
{
    const auto store = folderWithKey();
    EXPECT_THROW(store->getPublicKey(onlyKey(*store)), CertificateNotFound);
    makeCa();
    store->importUserCertificate(onlyKey(*store), issue(request(*store), "05"));
    const auto key = onlyKey(*store);
    EXPECT_EQ(store->getPublicKey(key), key->x509().publicKey(KeyByteOrder::STORE).gostKey());
}

} // namespace

} // namespace csp_messageprocontainercrypto_test
