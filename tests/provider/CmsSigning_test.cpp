#include "provider/CmsSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsErrors.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9Builders.h"
#include "tests/pki/LibCrypto.h"
#include "tests/pki/OpenSslCli.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace provider_cmssigning_test {

using conv::hex_to_bytes;
using ossltest::OpenSslKeyStore;
using ossltest::TestKey;

namespace {

const ObjectIdentifier TOOL_OID("1.2.643.100.111");

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

bool contains(const zs::Bytes& haystack, const zs::Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A document as the JNI layer builds it for a session in the given mode.
DataForSign document(const std::string& text, bool attached, bool velmoMode)
{
    DataForSign doc;
    doc.data = bytesOf(text);
    doc.attached = attached;
    doc.computeDigest = true;
    doc.includeCertificates = !velmoMode;
    doc.addSigningTime = !velmoMode;
    doc.addSigningCertificate = !velmoMode;
    doc.signedAttributes = {{TOOL_OID.text(), ASN1_UTF8_STRING, "client tool"}};
    return doc;
}

// The provider's road: attributes, the store's signatures, finished messages.
struct Pipeline
{
    explicit Pipeline(const TestKey& key)
        : store(std::make_shared<OpenSslKeyStore>(key)), record(store->record())
    {
    }

    std::shared_ptr<OpenSslKeyStore> store;
    KeyStore::KeyPtr record;
    std::vector<pkcs9::Attributes> attributes;

    std::vector<zs::Bytes> run(const std::vector<DataForSign>& documents, bool velmoMode)
    {
        const X509 certificate = record->x509();
        const zs::Bytes signerId =
            certificate.empty() ? conv::int_to_binary(record->externalId()) : certificate.serial();
        attributes = generateSignedAttributes(store, documents, certificate, record->digestAlgorithm(),
                                              signerId, velmoMode);
        return formCms(store->cmsSign(record, attributes, velmoMode), documents, velmoMode);
    }
};

// `openssl cms -verify` of a message against the key's certificate; for a detached message the
// content is given. Returns the verified content, or fails the test.
zs::Bytes opensslVerify(const TestKey& key, const zs::Bytes& message, const zs::Bytes& detachedContent = {})
{
    ossltest::writeFile("message.der", message);
    std::string args = "cms -verify" + std::string(key.gost ? " -engine gost" : "") +
                       " -inform DER -in message.der -CAfile " + key.certFile +
                       " -purpose any -binary -out verified.bin";
    if (!detachedContent.empty()) {
        ossltest::writeFile("content.bin", detachedContent);
        args += " -content content.bin";
    }
    std::remove(ossltest::path("verified.bin").c_str());
    EXPECT_TRUE(ossltest::openssl(args)) << "openssl " << args;
    return ossltest::readFile("verified.bin");
}

class CmsSignUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pkcs::localization.setLanguage(Language::ENGLISH);
        cp::localization.setLanguage(Language::ENGLISH);
    }
};

} // namespace

// --- parseSignedAttributes ---

TEST_F(CmsSignUtilsTest, ClientAttributeValuesByTag)
{
    struct Case
    {
        uint8_t tag;
        std::string value;
        zs::Bytes expected;
    };
    const Case cases[] = {
        {1, " TRUE ", testutil::opensslGenstr("BOOLEAN:TRUE")},
        {1, "True", testutil::opensslGenstr("BOOLEAN:TRUE")},
        {1, "yes", testutil::opensslGenstr("BOOLEAN:FALSE")},
        {1, "1", testutil::opensslGenstr("BOOLEAN:FALSE")},
        {1, "", testutil::opensslGenstr("BOOLEAN:FALSE")},
        {2, "42", testutil::opensslGenstr("INTEGER:42")},
        {2, "  42", testutil::opensslGenstr("INTEGER:42")},
        {2, "0", testutil::opensslGenstr("INTEGER:0")},
        {2, "18446744073709551615", testutil::opensslGenstr("INTEGER:18446744073709551615")},
        {4, "0a0B", testutil::opensslGenstr("FORMAT:HEX,OCTETSTRING:0A0B")},
        {5, "anything", testutil::opensslGenstr("NULL")},
        {6, "1.2.643.100.111", testutil::opensslGenstr("OID:1.2.643.100.111")},
        {12, "текст", testutil::opensslGenstr("FORMAT:UTF8,UTF8String:текст")},
        {18, "0123 45", testutil::opensslGenstr("NUMERIC:0123 45")},
        {19, "Abc 1", testutil::opensslGenstr("PRINTABLESTRING:Abc 1")},
        {20, "abc", testutil::opensslGenstr("T61STRING:abc")},
        {21, "abc", hex_to_bytes("1503616263")},
        {22, "a@b.c", testutil::opensslGenstr("IA5STRING:a@b.c")},
        {26, "abc", testutil::opensslGenstr("VISIBLESTRING:abc")},
        // The form follows the text, not the tag.
        {23, "20500101000000Z", testutil::opensslGenstr("GENERALIZEDTIME:20500101000000Z")},
        {24, "500101000000Z", testutil::opensslGenstr("UTCTIME:500101000000Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " '" + c.value + "'");
        ASSERT_FALSE(c.expected.empty());
        const pkcs9::Attributes attributes = parseSignedAttributes({{"1.2.3.4", c.tag, c.value}});
        EXPECT_EQ(attributes.getSingleValue(ObjectIdentifier("1.2.3.4")), c.expected);
    }
}

TEST_F(CmsSignUtilsTest, RefusedClientAttributes)
{
    struct Case
    {
        Pkcs9Attribute attribute;
        std::function<bool(const std::exception&)> expected;
        std::string name;
    };
    const auto incorrect = [](const std::exception& e) {
        return dynamic_cast<const IncorrectPKCS9Attribute*>(&e);
    };
    const auto asn1 = [](const std::exception& e) { return dynamic_cast<const Asn1DecodingError*>(&e); };
    const auto invalid = [](const std::exception& e) {
        return dynamic_cast<const std::invalid_argument*>(&e);
    };
    const auto range = [](const std::exception& e) {
        return dynamic_cast<const std::out_of_range*>(&e) && std::string(e.what()) == "stoull";
    };
    const Case cases[] = {
        {{"1.2.840.113549.1.9.3", 6, "1.2.840.113549.1.7.1"}, incorrect, "contentType"},
        {{"1.2.840.113549.1.9.4", 4, "00"}, incorrect, "messageDigest"},
        {{"", 12, "x"}, incorrect, "empty type"},
        {{"1.2.x", 12, "x"}, asn1, "malformed type"},
        // Anything but digits would sign another number than the client wrote.
        {{"1.2.3", 2, "-1"}, incorrect, "negative"},
        {{"1.2.3", 2, "+1"}, incorrect, "sign"},
        {{"1.2.3", 2, "12abc"}, incorrect, "trailing junk"},
        {{"1.2.3", 2, "12 "}, incorrect, "trailing blank"},
        {{"1.2.3", 2, "abc"}, incorrect, "no digits"},
        {{"1.2.3", 2, ""}, incorrect, "empty"},
        {{"1.2.3", 2, "18446744073709551616"}, range, "above 2^64 - 1"},
        {{"1.2.3", 4, "ABC"}, invalid, "odd hex"},
        {{"1.2.3", 4, "zz"}, invalid, "not hex"},
        {{"1.2.3", 6, ""}, asn1, "empty OID value"},
        {{"1.2.3", 6, "1.2.x"}, asn1, "malformed OID value"},
        {{"1.2.3", 23, "2050010100Z"}, invalid, "short time"},
        {{"1.2.3", 24, "20500101000000"}, invalid, "time without Z"},
        {{"1.2.3", 24, ""}, invalid, "empty time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseSignedAttributes({{"1.2.9", 5, ""}, c.attribute});
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.expected(e)) << e.what();
        }
    }
    for (const int tag : {0, 3, 7, 8, 9, 10, 11, 13, 16, 17, 25, 27, 28, 30, 255}) {
        SCOPED_TRACE(tag);
        EXPECT_THROW(parseSignedAttributes({{"1.2.3", static_cast<uint8_t>(tag), "x"}}),
                     IncorrectPKCS9Attribute);
    }
    try {
        parseSignedAttributes({{"1.2.3", 0, ""}});
    } catch (const IncorrectPKCS9Attribute& e) {
        EXPECT_STREQ(e.what(), "Incorrect PKCS9 attribute");
    }
}

TEST_F(CmsSignUtilsTest, RecordsOfOneTypeMakeOneMultiValuedAttribute)
{
    const pkcs9::Attributes attributes =
        parseSignedAttributes({{"1.2.3", 12, "a"}, {"1.2.3", 12, "b"}, {"1.2.3", 12, "a"}, {"1.2.4", 5, ""}});
    EXPECT_EQ(attributes.get().size(), 2u);
    EXPECT_EQ(attributes.getValues(ObjectIdentifier("1.2.3")),
              (DerSet{der::encode(std::string_view("a")), der::encode(std::string_view("b"))}));
}

TEST_F(CmsSignUtilsTest, StrToBool)
{
    EXPECT_TRUE(conv::str_to_bool("\t tRUe \n"));
    EXPECT_FALSE(conv::str_to_bool("true1"));
    EXPECT_FALSE(conv::str_to_bool("t rue"));
}

// --- the signing road, checked by openssl ---

TEST_F(CmsSignUtilsTest, ThreeDocumentsVerifyWithOpenssl)
{
    for (const TestKey* key : {&ossltest::rsaKey(), &ossltest::gostKey()}) {
        SCOPED_TRACE(key->name);
        Pipeline pipeline(*key);
        const std::string contentMd = key->gost ? "md_gost12_256" : "SHA256";
        const zs::Bytes third = bytesOf("third document, given as its digest");

        std::vector<DataForSign> documents{document("first document", true, false),
                                           document("second document", false, false),
                                           document("", true, false)};
        documents[2].data = libcrypto::digest(contentMd, third);
        documents[2].computeDigest = false;
        for (auto& doc : documents) {
            doc.digestAlgorithm = SHA_256; // the content digest of SHA keys
        }

        const std::vector<zs::Bytes> messages = pipeline.run(documents, false);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(opensslVerify(*key, messages[0]), bytesOf("first document"));
        EXPECT_EQ(opensslVerify(*key, messages[1], bytesOf("second document")), bytesOf("second document"));
        // Given as a digest: detached although attached was asked for.
        EXPECT_TRUE(Pkcs7(messages[2], pkcs7::STANDARD).content().empty());
        EXPECT_EQ(opensslVerify(*key, messages[2], third), third);

        // The certificate hash once, then one digest per document that needs one.
        const std::string contentDigest = key->gost ? GOST_R_3411_2012_256.name() : SHA_256.name();
        const std::string certDigest = key->gost ? GOST_R_3411_2012_256.name() : SHA_256.name();
        EXPECT_EQ(
            pipeline.store->engine().calls,
            (std::vector<std::string>{certDigest + "|1.2.643.2.2.30.1", contentDigest + "|1.2.643.2.2.30.1",
                                      contentDigest + "|1.2.643.2.2.30.1"}));

        for (const auto& attributes : pipeline.attributes) {
            EXPECT_EQ(attributes.get().size(), 5u);
            EXPECT_TRUE(attributes.contains(pkcs9::oid::SIGNING_TIME));
            const pkcs9::EssCertIdV2 ess(attributes.getSingleValue(pkcs9::oid::SIGNING_CERTIFICATE_V2));
            EXPECT_EQ(ess.digest, libcrypto::digest(contentMd, key->certificate.data()));
            EXPECT_EQ(attributes.getSingleValue(TOOL_OID), der::encode(std::string_view("client tool")));
        }
    }
}

TEST_F(CmsSignUtilsTest, VelmoModeSignsContentTypeDigestAndClientAttributesOnly)
{
    Pipeline pipeline(ossltest::gostKey());
    const std::vector<DataForSign> documents{document("velmo document", true, true)};
    const std::vector<zs::Bytes> messages = pipeline.run(documents, true);
    ASSERT_EQ(messages.size(), 1u);

    const auto map = pipeline.attributes.at(0).get();
    std::vector<std::string> types;
    for (const auto& entry : map) {
        types.push_back(entry.first.text());
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"1.2.840.113549.1.9.4", "1.2.840.113549.1.9.3", TOOL_OID.text()}));
    // No certificate hash; the content digest in the test parameter set and reversed byte order.
    EXPECT_EQ(pipeline.store->engine().calls,
              std::vector<std::string>{GOST_R_3411_2012_256.name() + "|1.2.643.2.2.30.0"});
    zs::Bytes expectedDigest = libcrypto::digest("md_gost12_256", bytesOf("velmo document"));
    std::reverse(expectedDigest.begin(), expectedDigest.end());
    EXPECT_EQ(pipeline.attributes[0].getSingleValue(pkcs9::oid::MESSAGE_DIGEST), der::encode(expectedDigest));

    const Pkcs7 parsed(messages[0], pkcs7::VELMO);
    EXPECT_EQ(parsed.content(), bytesOf("velmo document"));
    EXPECT_TRUE(parsed.certificates().empty());
    ASSERT_EQ(parsed.signerInfos().size(), 1u);
    EXPECT_EQ(parsed.signerInfos()[0].attributes(), pipeline.attributes[0]);
}

TEST_F(CmsSignUtilsTest, CertificateOutsideTheTableFailsOnlyWhenItsHashIsNeeded)
{
    ASSERT_TRUE(
        ossltest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -sha256 -nodes "
                          "-keyout ec.key -out ec.pem -subj /CN=ec -days 3 -outform DER -out ec.der"));
    const X509 ecCertificate(ossltest::readFile("ec.der"));
    ASSERT_FALSE(ecCertificate.empty());
    auto store = std::make_shared<OpenSslKeyStore>(ossltest::rsaKey());
    std::vector<DataForSign> documents{document("x", false, true)};
    documents[0].digestAlgorithm = SHA_256;

    EXPECT_EQ(generateSignedAttributes(store, documents, ecCertificate, SHA_256, {0x01}, true).size(), 1u);
    documents[0].addSigningCertificate = true;
    EXPECT_THROW(generateSignedAttributes(store, documents, ecCertificate, SHA_256, {0x01}, true),
                 UnsupportedAlgorithm);
}

TEST_F(CmsSignUtilsTest, WithoutCertificateTheExternalIdPrefixesTheContentIdentifier)
{
    auto store = std::make_shared<OpenSslKeyStore>(ossltest::rsaKey());
    std::vector<DataForSign> documents{document("x", false, false)};
    documents[0].digestAlgorithm = SHA_256;
    documents[0].addContentIdentifier = true;
    const auto attributes = generateSignedAttributes(store, documents, X509(), SHA_256, {0x01, 0x02}, false);
    EXPECT_FALSE(attributes[0].contains(pkcs9::oid::SIGNING_CERTIFICATE_V2));
    const zs::Bytes id = der::getOctetString(attributes[0].getSingleValue(pkcs9::oid::CONTENT_IDENTIFIER));
    ASSERT_EQ(id.size(), 35u);
    EXPECT_EQ(id[0], 0x01);
    EXPECT_EQ(id[1], 0x02);
    EXPECT_TRUE(store->engine().calls.size() == 1);
}

// --- extension of a given message ---

class CmsExtensionTest : public CmsSignUtilsTest
{
protected:
    // An attached message signed by openssl with the RSA key.
    static zs::Bytes opensslMessage(const std::string& content, bool detached)
    {
        ossltest::writeFile("earlier.txt", bytesOf(content));
        EXPECT_TRUE(ossltest::openssl("cms -sign -binary -md sha256 -in earlier.txt -signer " +
                                      ossltest::rsaKey().certFile + " -inkey " + ossltest::rsaKey().keyFile +
                                      (detached ? "" : " -nodetach") + " -outform DER -out earlier.der"));
        return ossltest::readFile("earlier.der");
    }
};

TEST_F(CmsExtensionTest, EqualContentAddsTheSignerAndKeepsTheEarlierOnesByteForByte)
{
    const zs::Bytes earlier = opensslMessage("shared content", false);
    const zs::Bytes earlierSigner = Pkcs7(earlier, pkcs7::STANDARD).signerInfos().at(0).originalEncoding();
    ASSERT_FALSE(earlierSigner.empty());

    Pipeline pipeline(ossltest::gostKey());
    DataForSign doc = document("shared content", true, false);
    doc.existingCms = earlier;
    const std::vector<zs::Bytes> messages = pipeline.run({doc}, false);
    ASSERT_EQ(messages.size(), 1u);

    EXPECT_TRUE(contains(messages[0], earlierSigner));
    const Pkcs7 extended(messages[0], pkcs7::STANDARD);
    EXPECT_EQ(extended.signerInfos().size(), 2u);
    EXPECT_EQ(extended.content(), bytesOf("shared content"));
    // Both signers verify; the GOST certificate is the one of the new signer.
    ossltest::writeFile("message.der", messages[0]);
    zs::Bytes both = ossltest::readFile(ossltest::rsaKey().certFile);
    const zs::Bytes gostPem = ossltest::readFile(ossltest::gostKey().certFile);
    both.insert(both.end(), gostPem.begin(), gostPem.end());
    ossltest::writeFile("both.pem", both);
    EXPECT_TRUE(ossltest::openssl("cms -verify -engine gost -inform DER -in message.der -CAfile both.pem "
                                  "-purpose any -binary -out verified.bin"));
    EXPECT_EQ(ossltest::readFile("verified.bin"), bytesOf("shared content"));
}

TEST_F(CmsExtensionTest, ContentTheNewSignerDidNotSignIsRefused)
{
    const zs::Bytes attached = opensslMessage("earlier content", false);
    const zs::Bytes detached = opensslMessage("earlier content", true);
    const zs::Bytes contentDigest = libcrypto::digest("SHA256", bytesOf("earlier content"));

    struct Case
    {
        std::string name;
        zs::Bytes cms;
        std::string data;
        bool attached;
        bool computeDigest;
        bool accepted;
    };
    const std::string digestText(contentDigest.begin(), contentDigest.end());
    const Case cases[] = {
        {"attached, other content", attached, "other content", true, true, false},
        {"attached, equal content", attached, "earlier content", true, true, true},
        // The message carries content: it is compared even when attached is not asked for.
        {"not attached, other content", attached, "other content", false, true, false},
        {"digest of the content", attached, digestText, false, false, true},
        {"another digest", attached, std::string(32, 'x'), false, false, false},
        {"detached message, attached asked", detached, "earlier content", true, true, false},
        {"detached message, detached asked", detached, "earlier content", false, true, true},
    };
    auto store = std::make_shared<OpenSslKeyStore>(ossltest::rsaKey());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataForSign doc = document(c.data, c.attached, false);
        doc.computeDigest = c.computeDigest;
        doc.digestAlgorithm = SHA_256;
        doc.existingCms = c.cms;
        if (c.accepted) {
            EXPECT_NO_THROW(generateSignedAttributes(store, {doc}, X509(), SHA_256, {0x01}, false));
            continue;
        }
        try {
            generateSignedAttributes(store, {doc}, X509(), SHA_256, {0x01}, false);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Different content in attached multiple signature");
        }
    }
}

TEST_F(CmsExtensionTest, SignedObjectsWithoutSignerOrDocumentAreRefused)
{
    DataForSign doc = document("x", false, false);
    doc.existingCms = opensslMessage("x", true);
    const Pkcs7 noSigner(std::vector<SignerInfo>{}, pkcs7::STANDARD);
    EXPECT_THROW(formCms({noSigner}, {doc}, false), ParseCmsContainerError);
    EXPECT_THROW(formCms({noSigner, noSigner}, {document("x", false, false)}, false), std::out_of_range);
}

// --- references to earlier signers ---

TEST_F(CmsSignUtilsTest, ContentReferencesPointAtEachSignerOfTheReferencedMessages)
{
    Pipeline rsa(ossltest::rsaKey());
    DataForSign first = document("referenced", true, false);
    first.digestAlgorithm = SHA_256;
    first.addContentIdentifier = true;
    const zs::Bytes referenced = rsa.run({first}, false).at(0);
    const zs::Bytes contentId = rsa.attributes[0].getSingleValue(pkcs9::oid::CONTENT_IDENTIFIER);

    // A second signer with its own content identifier on the same message.
    Pipeline gost(ossltest::gostKey());
    DataForSign second = document("referenced", true, false);
    second.addContentIdentifier = true;
    second.existingCms = referenced;
    const zs::Bytes twoSigners = gost.run({second}, false).at(0);

    const DerSet one = pkcs9::contentReference({referenced}, false);
    ASSERT_EQ(one.size(), 1u);
    const auto parts = der::getSequense(*one.begin(), false);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], hex_to_bytes("06092A864886F70D010701"));
    EXPECT_EQ(parts[1], contentId);
    // The signature value as it travels in the referenced message.
    EXPECT_TRUE(contains(referenced, parts[2]));
    EXPECT_EQ(der::getOctetString(parts[2]).size(), 256u);

    const DerSet two = pkcs9::contentReference({twoSigners}, false);
    EXPECT_EQ(two.size(), 2u);
    for (const auto& reference : two) {
        EXPECT_TRUE(contains(twoSigners, der::getSequense(reference, false).at(2)));
    }

    // A document that references them carries exactly these values.
    DataForSign third = document("third", false, false);
    third.digestAlgorithm = SHA_256;
    third.contentReferences = {twoSigners};
    Pipeline again(ossltest::rsaKey());
    const zs::Bytes message = again.run({third}, false).at(0);
    EXPECT_EQ(again.attributes[0].getValues(pkcs9::oid::CONTENT_REFERENCE), two);
    EXPECT_EQ(opensslVerify(ossltest::rsaKey(), message, bytesOf("third")), bytesOf("third"));

    // A referenced signer without a content identifier.
    try {
        pkcs9::contentReference({again.run({third}, false).at(0)}, false);
        FAIL() << "accepted";
    } catch (const pkcs9::NoAttribute& e) {
        EXPECT_EQ(std::string(e.what()), "No attribute 1.2.840.113549.1.9.16.2.7");
    }
}

TEST_F(CmsSignUtilsTest, OpensslSigningCertificateV2WithoutHashAlgorithmParses)
{
    ossltest::writeFile("cades.txt", bytesOf("cades"));
    ASSERT_TRUE(ossltest::openssl("cms -sign -cades -binary -md sha256 -in cades.txt -signer " +
                                  ossltest::rsaKey().certFile + " -inkey " + ossltest::rsaKey().keyFile +
                                  " -outform DER -out cades.der"));
    const Pkcs7 message(ossltest::readFile("cades.der"), pkcs7::STANDARD);
    const pkcs9::EssCertIdV2 ess(
        message.signerInfos().at(0).attributes().getSingleValue(pkcs9::oid::SIGNING_CERTIFICATE_V2));
    EXPECT_EQ(ess.hashAlgorithm, SHA_256);
    EXPECT_EQ(ess.digest, libcrypto::digest("SHA256", ossltest::rsaKey().certificate.data()));
    ASSERT_EQ(ess.issuerSerial.size(), 2u);
    EXPECT_EQ(der::getBinaryInt(ess.issuerSerial[1]), ossltest::rsaKey().certificate.serial());
}

} // namespace provider_cmssigning_test
