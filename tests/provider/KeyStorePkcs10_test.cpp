// Certification requests built and signed by a key store, checked by openssl (GOST keys through the
// gost engine): a byte-order slip in the request's public key or in its signature fails the check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Pkcs10.h"
#include "provider/CryptoEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "tests/pki/LibCrypto.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace provider_keystorepkcs10_test {

namespace {

using ossltest::openssl;
using ossltest::readFile;
using ossltest::TestKey;
using ossltest::writeFile;

const TestKey& gost512Key()
{
    static const TestKey key = [] {
        TestKey made{"gost512", true, "gost512.key", "gost512.pem", X509()};
        EXPECT_TRUE(openssl("req -x509 -engine gost -newkey gost2012_512 -pkeyopt paramset:A -md_gost12_512 "
                            "-nodes -keyout gost512.key -out gost512.pem -subj '/CN=gost512' -days 30"));
        EXPECT_TRUE(openssl("x509 -engine gost -in gost512.pem -outform DER -out gost512.der"));
        made.certificate = X509(readFile("gost512.der"));
        return made;
    }();
    return key;
}

// A store over one libcrypto key that hands its GOST public key out in the store's byte order, as
// token and file stores do, and signs RSA requests with the digest it is asked for.
class RequestStore : public ossltest::OpenSslKeyStore
{
public:
    RequestStore(const TestKey& key, const AlgorithmId& signAlgorithm)
        : OpenSslKeyStore(key), m_testKey(key),
          m_record(std::make_shared<KeyRecord>(key.name, signAlgorithm,
                                               key.gost ? key.certificate.gost3410ParamsOid() : "",
                                               crypto::RUTOKEN_2, key.certificate))
    {
    }
    KeyPtr key() const { return m_record; }

    zs::Bytes getPublicKey(const KeyPtr&) override
    {
        return publicKeyOverride.empty() ? m_testKey.certificate.gostPublicKey(KeyByteOrder::STORE)
                                         : publicKeyOverride;
    }
    RsaPublicKey getRsaPublicKey(const KeyPtr&) override { return m_testKey.certificate.rsaPublicKey(); }
    std::vector<zs::Bytes> rsaSign(const KeyPtr&, const std::vector<zs::Bytes>& messages,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override
    {
        std::vector<zs::Bytes> signatures;
        for (size_t i = 0; i < messages.size(); ++i) {
            signatures.push_back(libcrypto::sign(ossltest::path(m_testKey.keyFile),
                                                 ossltest::mdName(digestAlgorithms.at(i)), messages[i]));
        }
        return signatures;
    }

    zs::Bytes publicKeyOverride;

private:
    TestKey m_testKey;
    KeyPtr m_record;
};

SubjectDN subject(const std::string& commonName)
{
    SubjectDN dn;
    dn.countryName = "RU";
    dn.organizationName = "Morvane test";
    dn.commonName = commonName;
    return dn;
}

// openssl's own verdict on the request's self-signature ("req -verify" exits 0 either way).
::testing::AssertionResult opensslVerifies(const zs::Bytes& request, bool der, bool gost)
{
    const std::string file = der ? "request.der" : "request.pem";
    writeFile(file, request);
    const std::string engine = gost ? "-engine gost " : "";
    if (!openssl("req " + engine + "-inform " + (der ? "DER" : "PEM") + " -in " + file + " -verify -noout")) {
        return ::testing::AssertionFailure() << "openssl failed";
    }
    const zs::Bytes log = readFile("openssl.log");
    const std::string text(log.begin(), log.end());
    if (text.find("verify OK") == std::string::npos || text.find("failure") != std::string::npos) {
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

// openssl's check of the request's signature over its CertificationRequestInfo with the key of the
// certificate, for requests whose algorithm id openssl does not take as a signature algorithm.
::testing::AssertionResult opensslVerifiesSignature(const zs::Bytes& request, const TestKey& key,
                                                    const AlgorithmId& digest)
{
    const Pkcs10 parsed(request);
    writeFile("info.der", parsed.certRequestInfo());
    writeFile("signature.bin", parsed.signature());
    const std::string engine = key.gost ? "-engine gost " : "";
    if (!openssl("x509 " + engine + "-in " + key.certFile + " -pubkey -noout -out signer.pub")) {
        return ::testing::AssertionFailure() << "no public key";
    }
    return openssl("dgst " + engine + "-" + ossltest::mdName(digest) +
                   " -verify signer.pub -signature signature.bin info.der");
}

} // namespace

TEST(KeyStorePkcs10, OpenSslVerifiesRequestsOfEachKeyKind)
{
    struct Row
    {
        const TestKey& key;
        AlgorithmId signAlgorithm;
        AlgorithmId digest;
        AlgorithmId requestAlgorithm;
        // Whether openssl takes the request's algorithm id as a signature algorithm: a key with the
        // bare public-key id signs its requests under that id.
        bool signatureId = true;
    };
    const Row rows[] = {
        {ossltest::gostKey(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, GOST_R_3411_2012_256,
         GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {ossltest::gostKey(), GOST_R_3410_2012_256, GOST_R_3411_2012_256, GOST_R_3410_2012_256, false},
        {gost512Key(), GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, GOST_R_3411_2012_512,
         GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        // An RSA request is signed with the digest asked for, whatever the key's own algorithm.
        {ossltest::rsaKey(), SHA256_WITH_RSA_ENCRYPTION, SHA_384, SHA384_WITH_RSA_ENCRYPTION},
        {ossltest::rsaKey(), SHA256_WITH_RSA_ENCRYPTION, SHA_256, SHA256_WITH_RSA_ENCRYPTION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.name + " " + row.signAlgorithm.name() + " " + row.digest.name());
        RequestStore store(row.key, row.signAlgorithm);
        for (const bool der : {true, false}) {
            Extensions extensions;
            extensions.keyUsage = key_usage::DIGITAL_SIGNATURE | key_usage::NON_REPUDIATION;
            const zs::Bytes request = store.createPkcs10(store.key(), subject("Иванов " + row.key.name),
                                                         extensions, der, row.digest);
            const Pkcs10 parsed(der ? request : pkcs10::pem_to_der(request));
            if (row.signatureId) {
                EXPECT_TRUE(opensslVerifies(request, der, row.key.gost));
            }
            EXPECT_TRUE(opensslVerifiesSignature(parsed.derEncoding(), row.key, row.digest));

            EXPECT_EQ(parsed.signAlgorithmOid(), row.requestAlgorithm.oid());
            EXPECT_EQ(parsed.publicKeyInfo().key, row.key.certificate.publicKey(KeyByteOrder::X509));
            EXPECT_EQ(parsed.subject().commonName, "Иванов " + row.key.name);
            EXPECT_EQ(parsed.extensions().keyUsage, extensions.keyUsage);
        }
        // The request key and openssl's reading of the certificate key are one key.
        EXPECT_TRUE(openssl("req " + std::string(row.key.gost ? "-engine gost " : "") +
                            "-inform DER -in request.der -pubkey -noout -out request.pub"));
        EXPECT_TRUE(openssl("x509 " + std::string(row.key.gost ? "-engine gost " : "") + "-in " +
                            row.key.certFile + " -pubkey -noout -out cert.pub"));
        EXPECT_EQ(readFile("request.pub"), readFile("cert.pub"));
    }
}

TEST(KeyStorePkcs10, RequestsAlwaysCarryTheStandardSignatureArrangement)
{
    // Even a caller in Velmo mode gets the halves exchanged: pkcs10Sign never signs in Velmo mode.
    RequestStore store(ossltest::gostKey(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    Extensions extensions;
    Pkcs10::Info info;
    info.subject = subject("arrangement");
    info.publicKeyInfo = store.getSubjectPublicKeyInfo(store.key());
    info.extensions = extensions;
    const zs::Bytes request = store.pkcs10Sign(store.key(), info.derEncoding(), true, GOST_R_3411_2012_256);
    EXPECT_TRUE(opensslVerifies(request, true, true));
    EXPECT_EQ(Pkcs10(request).certRequestInfo(), info.derEncoding());
}

TEST(KeyStorePkcs10, SignToolTextIsFilledWithTheCryptoTypeNameOnlyWhenAskedAndEmpty)
{
    RequestStore store(ossltest::gostKey(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    struct Row
    {
        bool requested;
        std::string tool;
        bool present;
        std::string expected;
    };
    const Row rows[] = {
        {true, "", true, crypto::getName(crypto::RUTOKEN_2)},
        {true, "Own tool 1.0", true, "Own tool 1.0"},
        {false, "", false, ""},
    };
    for (const Row& row : rows) {
        Extensions extensions;
        extensions.hasSubjectSignTool = row.requested;
        extensions.subjectSignTool = row.tool;
        const zs::Bytes request =
            store.createPkcs10(store.key(), subject("tool"), extensions, true, GOST_R_3411_2012_256);
        EXPECT_EQ(extensions.subjectSignTool, row.expected);
        const Extensions carried = Pkcs10(request).extensions();
        EXPECT_EQ(carried.hasSubjectSignTool, row.present);
        EXPECT_EQ(carried.subjectSignTool, row.expected);
        EXPECT_TRUE(opensslVerifies(request, true, true));
    }
}

TEST(KeyStorePkcs10, RequestOfAnotherKeyIsRefused)
{
    RequestStore store(ossltest::gostKey(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    Pkcs10::Info info;
    info.subject = subject("other");
    info.publicKeyInfo = store.getSubjectPublicKeyInfo(store.key());
    // The info carries gost512's key, the store signs with the 256-bit one.
    RequestStore other(gost512Key(), GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN);
    info.publicKeyInfo = other.getSubjectPublicKeyInfo(other.key());
    EXPECT_THROW(store.pkcs10Sign(store.key(), info.derEncoding(), true, GOST_R_3411_2012_256),
                 InvalidKeyForPkcs10);

    // A store handing out a wrong key makes its own request fail the same way... when the info is
    // built apart from it.
    Pkcs10::Info own;
    own.subject = subject("own");
    own.publicKeyInfo = store.getSubjectPublicKeyInfo(store.key());
    RequestStore lying(ossltest::gostKey(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    lying.publicKeyOverride = zs::Bytes(64, 0x42);
    EXPECT_THROW(lying.pkcs10Sign(lying.key(), own.derEncoding(), false, GOST_R_3411_2012_256),
                 InvalidKeyForPkcs10);
}

TEST(KeyStorePkcs10, StoresWithoutSigningFailPlainly)
{
    StubKeyStore stub;
    const auto rsa = std::make_shared<KeyRecord>("rsa", SHA256_WITH_RSA_ENCRYPTION, "", "rutoken_2", X509());
    Extensions extensions;
    EXPECT_THROW(stub.createPkcs10(rsa, subject("x"), extensions, true, SHA_256), FunctionNotImplemented);
    // A GOST store that returns no signature.
    const auto gost = std::make_shared<KeyRecord>("gost", GOST_R_3410_2012_256, tc26_gost_3410::paramSetA_256,
                                                  "rutoken_2", X509());
    EXPECT_THROW(stub.pkcs10Sign(gost, {0x30, 0x00}, true, GOST_R_3411_2012_256), std::out_of_range);
}

} // namespace provider_keystorepkcs10_test
