#include "pki/SignerInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsErrors.h"
#include "pki/CmsTestTools.h"
#include "pki/DerEncoding.h"

namespace pki_signerinfo_test {

namespace {

// Hex text with spaces between the parts.
zs::Bytes hex(std::string text)
{
    std::erase(text, ' ');
    return conv::hex_to_bytes(text);
}

zs::Bytes tbsField(const zs::Bytes& certificate, size_t index)
{
    const auto tbs = der::getSequense(der::getSequense(certificate, false).at(0), false);
    return tbs.at(index + (tbs.at(0).front() == 0xA0 ? 1 : 0));
}

zs::Bytes certificateSerial(const zs::Bytes& certificate)
{
    return der::getBinaryInt(tbsField(certificate, 0));
}

zs::Bytes certificateIssuer(const zs::Bytes& certificate)
{
    return tbsField(certificate, 2);
}

pkcs9::Attributes signedAttributes()
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(32, 0x33)));
    return attributes;
}

zs::Bytes patterned(size_t size)
{
    zs::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

// The pieces of an encoded SignerInfo that the format decides.
struct Written
{
    zs::Bytes issuer;
    zs::Bytes serialInteger;
    zs::Bytes signature;
};

Written written(const zs::Bytes& signerInfo)
{
    const auto elements = der::getSequense(signerInfo, false);
    const auto sid = der::getSequense(elements.at(1), false);
    return {sid.at(0), sid.at(1), der::getOctetString(elements.back())};
}

class SignerInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { pkcs::localization.setLanguage(Language::ENGLISH); }
};

} // namespace

TEST(PkcsFormatTest, HalvesExchange)
{
    EXPECT_EQ(pkcs7::exchangeHalves(hex("01020304")), hex("03040102"));
    EXPECT_EQ(pkcs7::exchangeHalves(hex("0102030405")), hex("0405010203"));
    EXPECT_EQ(pkcs7::exchangeHalves(hex("01")), hex("01"));
    EXPECT_EQ(pkcs7::exchangeHalves({}), zs::Bytes{});
    EXPECT_EQ(pkcs7::formatOf(true), pkcs7::VELMO);
    EXPECT_EQ(pkcs7::formatOf(false), pkcs7::STANDARD);
}

// Signer id and signature order per format, for a GOST and an RSA signer whose stored serial
// (C8, top bit set) differs from the certificate's.
TEST_F(SignerInfoTest, FormatDecidesSignerIdAndSignatureOrder)
{
    const zs::Bytes stored = patterned(64);
    const zs::Bytes swapped = pkcs7::exchangeHalves(stored);
    const zs::Bytes ownSerial = hex("C8");
    struct Case
    {
        const cmstest::Signer* signer;
        AlgorithmId signAlgorithm;
        pkcs7::Format format;
        bool issuerFromCertificate;
        bool serialFromCertificate;
        bool signatureExchanged;
    };
    const Case cases[] = {
        {&cmstest::gostSigner(), GOST_R_3410_2012_256, pkcs7::VELMO, false, false, false},
        {&cmstest::gostSigner(), GOST_R_3410_2012_256, pkcs7::STANDARD, true, false, true},
        {&cmstest::gostSigner(), GOST_R_3410_2012_256, pkcs7::MESSAGE_PRO, true, true, true},
        {&cmstest::rsaSigner(), SHA256_WITH_RSA_ENCRYPTION, pkcs7::VELMO, false, false, false},
        {&cmstest::rsaSigner(), SHA256_WITH_RSA_ENCRYPTION, pkcs7::STANDARD, true, false, false},
        {&cmstest::rsaSigner(), SHA256_WITH_RSA_ENCRYPTION, pkcs7::MESSAGE_PRO, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signAlgorithm.name() + " format " + std::to_string(c.format));
        const SignerInfo signer(ownSerial, stored, signedAttributes(), c.signAlgorithm,
                                getDigestAlgorithm(c.signAlgorithm), X509(c.signer->certificate), c.format);
        const Written w = written(signer.derEncoding(c.format));
        EXPECT_EQ(w.issuer, c.issuerFromCertificate ? certificateIssuer(c.signer->certificate) : hex("3000"));
        const zs::Bytes serial =
            c.serialFromCertificate ? certificateSerial(c.signer->certificate) : ownSerial;
        EXPECT_EQ(w.serialInteger, der::encodeBinaryInt(serial));
        EXPECT_EQ(w.signature, c.signatureExchanged ? swapped : stored);
        EXPECT_EQ(signer.signature(c.format), w.signature);
        EXPECT_EQ(signer.signature(pkcs7::VELMO), stored);
    }
}

TEST_F(SignerInfoTest, SerialBytesAreWrittenExactly)
{
    const SignerInfo signer(hex("C8"), patterned(64), {}, GOST_R_3410_2012_256, GOST_R_3411_2012_256, X509(),
                            pkcs7::VELMO);
    const zs::Bytes encoded = signer.derEncoding(pkcs7::VELMO);
    EXPECT_EQ(der::getSequense(encoded, false).at(1), hex("3005300002 01C8"));
    // Without a certificate the STANDARD format has nothing to name as issuer either.
    EXPECT_EQ(written(signer.derEncoding(pkcs7::STANDARD)).issuer, hex("3000"));
}

TEST_F(SignerInfoTest, UnknownFormatIsRefused)
{
    const SignerInfo signer(hex("01"), patterned(64), {}, GOST_R_3410_2012_256, GOST_R_3411_2012_256, X509(),
                            pkcs7::VELMO);
    try {
        signer.derEncoding(static_cast<pkcs7::Format>(3));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown signature format");
    }
}

TEST_F(SignerInfoTest, EncodingWritesKeyAlgorithmAndSignedSet)
{
    const pkcs9::Attributes attributes = signedAttributes();
    const SignerInfo signer(hex("01"), patterned(256), attributes, SHA256_WITH_RSA_ENCRYPTION, SHA_256,
                            X509(), pkcs7::STANDARD);
    const auto elements = der::getSequense(signer.derEncoding(pkcs7::STANDARD), false);
    ASSERT_EQ(elements.size(), 6u);
    EXPECT_EQ(elements[0], hex("020101"));
    EXPECT_EQ(elements[2], hex("300B0609608648016503040201"));     // SHA-256, no NULL
    EXPECT_EQ(elements[4], hex("300D06092A864886F70D0101010500")); // rsaEncryption
    zs::Bytes signedSet = elements[3];
    ASSERT_EQ(signedSet.front(), 0xA0);
    signedSet.front() = 0x31;
    EXPECT_EQ(signedSet, attributes.derEncoding());
}

TEST_F(SignerInfoTest, ConstructorsTakeSerialAndDigestAsKeyStoresNeed)
{
    const X509 certificate(cmstest::rsaSigner().certificate);
    // Serial constructor: the number only without a certificate.
    EXPECT_EQ(SignerInfo(258, GOST_R_3410_2012_256, X509(), patterned(64), {}, pkcs7::VELMO, AlgorithmId())
                  .serial(),
              hex("0102"));
    EXPECT_EQ(SignerInfo(258, SHA256_WITH_RSA_ENCRYPTION, certificate, patterned(256), {}, pkcs7::STANDARD,
                         AlgorithmId())
                  .serial(),
              hex("0081"));
    // Digest: an RSA signer takes the given one, otherwise the table's.
    EXPECT_EQ(SignerInfo(1, RSA_ENCRYPTION, X509(), patterned(256), {}, pkcs7::STANDARD, SHA_512)
                  .digestAlgorithmId(),
              SHA_512);
    EXPECT_EQ(SignerInfo(1, RSA_ENCRYPTION, X509(), patterned(256), {}, pkcs7::STANDARD, AlgorithmId())
                  .digestAlgorithmId(),
              SHA_1);
    EXPECT_EQ(SignerInfo(1, GOST_R_3410_2012_256, X509(), patterned(64), {}, pkcs7::STANDARD, SHA_512)
                  .digestAlgorithmId(),
              GOST_R_3411_2012_256);
    // Member-wise: a zero serial gives way to the certificate's.
    EXPECT_EQ(
        SignerInfo(hex("0000"), patterned(256), {}, RSA_ENCRYPTION, SHA_256, certificate, pkcs7::STANDARD)
            .serial(),
        hex("0081"));
    // Certificate constructor: key algorithm, and for RSA the digest of the certificate's own signature.
    const SignerInfo rsa(certificate, patterned(256), {}, pkcs7::STANDARD);
    EXPECT_EQ(rsa.signAlgorithmId(), RSA_ENCRYPTION);
    EXPECT_EQ(rsa.digestAlgorithmId(), SHA_256);
    const SignerInfo gost(X509(cmstest::gostSigner().certificate), patterned(64), {}, pkcs7::STANDARD);
    EXPECT_EQ(gost.signAlgorithmId(), GOST_R_3410_2012_256);
    EXPECT_EQ(gost.digestAlgorithmId(), GOST_R_3411_2012_256);
    EXPECT_EQ(gost.serial(), hex("0102030405"));
}

TEST_F(SignerInfoTest, ParsedGostSignatureIsStoredInKeyStoreOrder)
{
    const zs::Bytes stored = patterned(64);
    for (const auto format : {pkcs7::VELMO, pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
        for (const auto& algorithm : {GOST_R_3410_2012_256, SHA256_WITH_RSA_ENCRYPTION}) {
            SCOPED_TRACE(algorithm.name() + " format " + std::to_string(format));
            const SignerInfo built(hex("01"), stored, signedAttributes(), algorithm,
                                   getDigestAlgorithm(algorithm), X509(), pkcs7::VELMO);
            const zs::Bytes wire = built.derEncoding(format == pkcs7::MESSAGE_PRO ? pkcs7::STANDARD : format);
            const SignerInfo parsed(wire, {}, format);
            EXPECT_EQ(parsed.signature(pkcs7::VELMO), stored);
            EXPECT_EQ(parsed.digest(), zs::Bytes(32, 0x33));
            EXPECT_EQ(parsed.attributes(), signedAttributes());
            EXPECT_EQ(parsed.originalEncoding(), wire);
        }
    }
}

TEST_F(SignerInfoTest, ParsedAlgorithmsAreReadByOid)
{
    // sha256WithRSAEncryption as signature algorithm, SHA-256 with NULL: both found, written back
    // canonically.
    const zs::Bytes signerInfo = der::encode(
        std::vector<zs::Bytes>{hex("020101"), hex("3005300002 0101"), hex("300D06096086480165030402010500"),
                               hex("300D06092A864886F70D01010B0500"), der::encode(patterned(8))});
    const SignerInfo parsed(signerInfo, {}, pkcs7::STANDARD);
    EXPECT_EQ(parsed.digestAlgorithmId(), SHA_256);
    EXPECT_EQ(parsed.signAlgorithmId(), SHA256_WITH_RSA_ENCRYPTION);
    EXPECT_TRUE(parsed.digest().empty());
    const auto rewritten = der::getSequense(parsed.derEncoding(pkcs7::STANDARD), false);
    EXPECT_EQ(rewritten.at(2), hex("300B0609608648016503040201"));
    EXPECT_EQ(rewritten.at(3), hex("300D06092A864886F70D0101010500"));
}

// Equal serials under different issuers: the issuer decides, unless the signer id names none.
TEST_F(SignerInfoTest, CertificateIsMatchedByIssuerAndSerial)
{
    const zs::Bytes own = cmstest::rsaSigner().certificate;
    const zs::Bytes twin = cmstest::rsaTwin().certificate;
    ASSERT_EQ(certificateSerial(own), certificateSerial(twin));
    const DerSet certificates{own, twin, hex("3003020101")};
    for (const auto& wanted : {own, twin}) {
        const SignerInfo built(certificateSerial(wanted), patterned(256), {}, RSA_ENCRYPTION, SHA_256,
                               X509(wanted), pkcs7::STANDARD);
        const SignerInfo parsed(built.derEncoding(pkcs7::STANDARD), certificates, pkcs7::STANDARD);
        EXPECT_EQ(parsed.x509().data(), wanted);
    }
    // Issuer 30 00: serial only, the first certificate in byte order.
    const SignerInfo velmo(certificateSerial(own), patterned(256), {}, RSA_ENCRYPTION, SHA_256, X509(),
                           pkcs7::VELMO);
    const SignerInfo parsed(velmo.derEncoding(pkcs7::VELMO), certificates, pkcs7::VELMO);
    EXPECT_EQ(parsed.x509().data(), std::min(own, twin));
    // No match: no certificate.
    const SignerInfo other(hex("02"), patterned(256), {}, RSA_ENCRYPTION, SHA_256, X509(), pkcs7::VELMO);
    EXPECT_TRUE(SignerInfo(other.derEncoding(pkcs7::VELMO), certificates, pkcs7::VELMO).x509().empty());
}

TEST_F(SignerInfoTest, MalformedSignerInfosAreRefused)
{
    const zs::Bytes version = hex("020101");
    const zs::Bytes sid = hex("3005300002 0101");
    const zs::Bytes digest = hex("300B0609608648016503040201");
    const zs::Bytes signAlgorithm = hex("300D06092A864886F70D0101010500");
    const zs::Bytes signature = der::encode(patterned(8));
    pkcs9::Attributes noDigest;
    noDigest.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
    const zs::Bytes attributesWithoutDigest = der::encodeExplicit(noDigest.derEncoding());
    auto seq = [](std::vector<zs::Bytes> elements) { return der::encode(elements); };

    struct Case
    {
        std::string name;
        zs::Bytes input;
        const char* detail; // nullptr: Asn1DecodingError
    };
    const Case cases[] = {
        {"four elements", seq({version, sid, digest, signAlgorithm}), "Error parsing CMS sign"},
        {"one-element signer id", seq({version, hex("3002 3000"), digest, signAlgorithm, signature}),
         "Incorrect issuer and serial number info"},
        {"no message digest", seq({version, sid, digest, attributesWithoutDigest, signAlgorithm, signature}),
         "No message digest"},
        {"empty signature", seq({version, sid, digest, signAlgorithm, hex("0400")}), "Signature is empty"},
        {"unsigned attributes after signature",
         seq({version, sid, digest, signAlgorithm, signature, hex("A1 00")}), nullptr},
        {"signed and unsigned attributes",
         seq({version, sid, digest, attributesWithoutDigest, signAlgorithm, signature, hex("A100")}),
         nullptr},
        {"serial not an INTEGER", seq({version, hex("3005300004 0101"), digest, signAlgorithm, signature}),
         nullptr},
        {"signature not an OCTET STRING", seq({version, sid, digest, signAlgorithm, hex("030100")}), nullptr},
        {"empty SEQUENCE", hex("3000"), nullptr},
        {"truncated", hex("3010020101"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.detail) {
            try {
                SignerInfo(c.input, {}, pkcs7::STANDARD);
                ADD_FAILURE() << "no exception";
            } catch (const ParseCmsContainerError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Parsing CMS error: ") + c.detail);
            }
        } else {
            EXPECT_THROW(SignerInfo(c.input, {}, pkcs7::STANDARD), Asn1DecodingError);
        }
    }
    // An algorithm no table holds.
    EXPECT_THROW(SignerInfo(seq({version, sid, hex("3006060428010203"), signAlgorithm, signature}), {},
                            pkcs7::STANDARD),
                 UnsupportedAlgorithm);
}

} // namespace pki_signerinfo_test
