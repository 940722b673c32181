#include "pki/Pkcs7.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsTestTools.h"
#include "pki/DerEncoding.h"

namespace pki_pkcs7_test {

namespace {

using cmstest::Signer;

zs::Bytes hex(std::string text)
{
    std::erase(text, ' ');
    return conv::hex_to_bytes(text);
}

const zs::Bytes CONTENT{'M', 'o', 'r', 'v', 'a', 'n', 'e', ' ', 'p', 'a', 'y', 'm', 'e', 'n', 't', '\n'};

// Signed attributes over the content, the digest computed by openssl.
pkcs9::Attributes attributesFor(const Signer& signer, const zs::Bytes& content)
{
    const std::string file = cmstest::write("content.bin", content);
    const std::string digest = cmstest::capture(
        "dgst" + signer.engine() + (signer.gost ? " -md_gost12_256" : " -sha256") + " -binary " + file);
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(digest.begin(), digest.end())));
    attributes.insert(pkcs9::oid::SIGNING_TIME, der::encodeString(ASN1_UTC_TIME, "261214053231Z"));
    attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
    return attributes;
}

// openssl's signature over the DER of the attribute set, as it comes out of openssl.
zs::Bytes opensslSignature(const Signer& signer, const pkcs9::Attributes& attributes)
{
    const std::string input = cmstest::write("attributes.der", attributes.derEncoding());
    if (signer.gost) {
        // GOST: hash, then the raw sign operation of the engine.
        EXPECT_TRUE(
            cmstest::openssl("dgst -engine gost -md_gost12_256 -binary -out attributes.hash " + input));
        EXPECT_TRUE(cmstest::openssl("pkeyutl -engine gost -sign -inkey " + signer.key() +
                                     " -in attributes.hash -out attributes.sig"));
    } else {
        EXPECT_TRUE(cmstest::openssl("dgst -sha256 -sign " + signer.key() + " -out attributes.sig " + input));
    }
    return cmstest::read(cmstest::path("attributes.sig"));
}

// The order in which a key store hands a signature over: GOST halves exchanged against the wire.
zs::Bytes keyStoreOrder(const Signer& signer, const zs::Bytes& wire)
{
    return signer.gost ? pkcs7::exchangeHalves(wire) : wire;
}

bool opensslVerifies(const zs::Bytes& message, const Signer& signer, bool detached, bool certificateOutside)
{
    const std::string file = cmstest::write("message.der", message);
    cmstest::write("content.bin", CONTENT);
    return cmstest::openssl("cms -verify -engine gost -binary -noverify -inform DER -in " + file +
                            (detached ? " -content content.bin" : "") +
                            (certificateOutside ? " -certfile " + signer.pem() : "") +
                            " -out verified.bin") &&
           cmstest::read(cmstest::path("verified.bin")) == CONTENT;
}

// One signer as `openssl cms -cmsout -print` shows it.
struct PrintedSigner
{
    std::string issuer;
    zs::Bytes serial;
    std::string digestOid;
    std::string signatureOid;
    zs::Bytes signature;
    zs::Bytes messageDigest;
};

zs::Bytes dumpBytes(const std::string& dump)
{
    static const std::regex line(R"(^\s*[0-9a-f]{4} - ([0-9a-f -]+?)\s{2,})");
    zs::Bytes bytes;
    std::istringstream in(dump);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            std::string digits = m[1];
            std::replace(digits.begin(), digits.end(), '-', ' ');
            const zs::Bytes part = hex(digits);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
    }
    return bytes;
}

zs::Bytes printedSerial(const std::string& text)
{
    if (text.rfind("0x", 0) == 0) {
        std::string digits = text.substr(2);
        if (digits.size() % 2) {
            digits = "0" + digits;
        }
        return conv::hex_to_bytes(digits);
    }
    return conv::int_to_binary(std::stoull(text));
}

std::vector<PrintedSigner> opensslSigners(const zs::Bytes& message, bool gost)
{
    cmstest::write("print.der", message);
    const std::string printed = cmstest::capture(std::string("cms") + (gost ? " -engine gost" : "") +
                                                 " -cmsout -print -inform DER -in print.der");
    std::vector<PrintedSigner> signers;
    const size_t infos = printed.find("signerInfos:");
    if (infos == std::string::npos) {
        return signers;
    }
    const std::string tail = printed.substr(infos);
    static const std::regex block(
        R"(issuer: ([^\n]*)\n\s*serialNumber: (\S+)\n\s*digestAlgorithm:\s*\n\s*algorithm: [^\n]*\(([0-9.]+)\))");
    static const std::regex digest(
        R"(messageDigest \(1.2.840.113549.1.9.4\)\n\s*set:\n\s*OCTET STRING:\n((?:\s*[0-9a-f]{4} - [^\n]*\n)+))");
    static const std::regex signature(
        R"(signatureAlgorithm:\s*\n\s*algorithm: [^\n]*\(([0-9.]+)\)\n[^\n]*\n\s*signature:\s*\n((?:\s*[0-9a-f]{4} - [^\n]*\n)+))");
    auto begin = std::sregex_iterator(tail.begin(), tail.end(), block);
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        PrintedSigner s;
        s.issuer = (*it)[1];
        s.serial = printedSerial((*it)[2]);
        s.digestOid = (*it)[3];
        const std::string rest = tail.substr(static_cast<size_t>(it->position() + it->length()));
        std::smatch m;
        if (std::regex_search(rest, m, signature)) {
            s.signatureOid = m[1];
            s.signature = dumpBytes(m[2]);
        }
        if (std::regex_search(rest, m, digest) &&
            static_cast<size_t>(m.position()) < rest.find("signatureAlgorithm")) {
            s.messageDigest = dumpBytes(m[1]);
        }
        signers.push_back(s);
    }
    return signers;
}

// A message made by openssl cms -sign from the content with the given signers and options.
zs::Bytes opensslMessage(const std::vector<const Signer*>& signers, const std::string& options)
{
    std::string args = "cms -sign -binary -engine gost -in content.bin -outform DER -out made.der " + options;
    for (const auto* signer : signers) {
        args += " -signer " + signer->pem() + " -inkey " + signer->key();
    }
    cmstest::write("content.bin", CONTENT);
    EXPECT_TRUE(cmstest::openssl(args));
    return cmstest::read(cmstest::path("made.der"));
}

class Pkcs7Test : public ::testing::Test
{
protected:
    void SetUp() override { pkcs::localization.setLanguage(Language::ENGLISH); }
};

} // namespace

// Messages assembled here from openssl's own signatures must verify in openssl, in both formats
// that carry the issuer, attached and detached, with the GOST signature handed over in key-store order.
TEST_F(Pkcs7Test, AssembledMessagesVerifyInOpenssl)
{
    for (const Signer* signer : {&cmstest::rsaSigner(), &cmstest::gostSigner()}) {
        const pkcs9::Attributes attributes = attributesFor(*signer, CONTENT);
        const zs::Bytes wire = opensslSignature(*signer, attributes);
        ASSERT_EQ(wire.size(), signer->gost ? 64u : 256u);
        const X509 certificate(signer->certificate);
        const AlgorithmId signAlgorithm = signer->gost ? GOST_R_3410_2012_256 : SHA256_WITH_RSA_ENCRYPTION;
        for (const auto format : {pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
            for (const bool attached : {true, false}) {
                SCOPED_TRACE(signer->name + " format " + std::to_string(format) +
                             (attached ? " attached" : " detached"));
                // STANDARD as a key store makes it, MESSAGE_PRO from the certificate.
                Pkcs7 message = format == pkcs7::STANDARD
                                    ? Pkcs7(77, signAlgorithm, certificate, keyStoreOrder(*signer, wire),
                                            attributes, false, AlgorithmId())
                                    : Pkcs7(certificate, keyStoreOrder(*signer, wire), attributes, format);
                if (attached) {
                    message.setContent(CONTENT);
                }
                const bool certificateInside = format == pkcs7::STANDARD;
                EXPECT_EQ(message.certificates().size(), certificateInside ? 1u : 0u);
                EXPECT_TRUE(
                    opensslVerifies(message.derEncoding(true), *signer, !attached, !certificateInside));
            }
        }
        if (signer->gost) {
            // The wire order handed over unchanged gets exchanged once too often.
            const Pkcs7 wrong(certificate, wire, attributes, pkcs7::STANDARD);
            EXPECT_FALSE(opensslVerifies(wrong.derEncoding(true), *signer, true, false));
        }
    }
}

// Messages made by openssl: each signer as openssl prints it, its certificate found, and its
// signed attributes encoded to exactly the bytes openssl signed.
TEST_F(Pkcs7Test, ParsesOpensslMessages)
{
    const Signer& rsa = cmstest::rsaSigner();
    const Signer& gost = cmstest::gostSigner();
    struct Case
    {
        std::string name;
        std::vector<const Signer*> signers;
        std::string options;
        bool attached;
        bool withCertificates;
    };
    const Case cases[] = {
        {"RSA attached", {&rsa}, "-nodetach", true, true},
        {"RSA detached", {&rsa}, "", false, true},
        {"RSA without certificates", {&rsa}, "-nocerts -nodetach", true, false},
        {"GOST detached without certificates", {&gost}, "-nocerts", false, false},
        {"two signers", {&rsa, &gost}, "-nodetach", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zs::Bytes made = opensslMessage(c.signers, c.options);
        const Pkcs7 message(made, pkcs7::STANDARD);
        EXPECT_EQ(message.content(), c.attached ? CONTENT : zs::Bytes{});
        EXPECT_EQ(message.contentType(), der::encode(pkcs9::oid::DATA));
        EXPECT_EQ(message.certificates().size(), c.withCertificates ? c.signers.size() : 0u);

        const auto printed = opensslSigners(made, true);
        const auto signers = message.signerInfos();
        ASSERT_EQ(printed.size(), c.signers.size());
        ASSERT_EQ(signers.size(), c.signers.size());
        for (const auto& p : printed) {
            const auto it = std::find_if(signers.begin(), signers.end(), [&](const SignerInfo& s) {
                return s.serial() == p.serial ||
                       conv::binary_to_int(s.serial()) == conv::binary_to_int(p.serial);
            });
            ASSERT_NE(it, signers.end()) << p.issuer;
            const SignerInfo& signer = *it;
            EXPECT_EQ(signer.digestAlgorithmId().oid().text(), p.digestOid);
            EXPECT_EQ(getPublicKeyAlgorithmBySign(signer.signAlgorithmId()).oid().text(), p.signatureOid);
            EXPECT_EQ(signer.signature(pkcs7::STANDARD), p.signature);
            EXPECT_EQ(signer.digest(), p.messageDigest);
            EXPECT_EQ(signer.x509().empty(), !c.withCertificates);

            // The re-encoded attribute set is exactly what openssl signed.
            const std::string attributes = cmstest::write("signed.der", signer.attributes().derEncoding());
            cmstest::write("signed.sig", p.signature);
            if (signer.signAlgorithmId().isGost()) {
                EXPECT_TRUE(cmstest::openssl("dgst -engine gost -md_gost12_256 -binary -out signed.hash " +
                                             attributes));
                EXPECT_TRUE(cmstest::openssl("pkeyutl -engine gost -verify -certin -inkey " + gost.pem() +
                                             " -in signed.hash -sigfile signed.sig"));
            } else {
                EXPECT_TRUE(cmstest::openssl("x509 -in " + rsa.pem() + " -pubkey -noout -out rsa.pub"));
                EXPECT_TRUE(
                    cmstest::openssl("dgst -sha256 -verify rsa.pub -signature signed.sig " + attributes));
            }
        }
        // The signers come out in the byte order of their encodings.
        for (size_t i = 1; i < signers.size(); ++i) {
            EXPECT_LT(signers[i - 1].originalEncoding(), signers[i].originalEncoding());
        }
    }
}

// A parsed message written again keeps every signer byte for byte, whatever the parser's format,
// so openssl still verifies it, also after a signer was added.
TEST_F(Pkcs7Test, ParsedSignersAreWrittenBackUnchanged)
{
    const Signer& rsa = cmstest::rsaSigner();
    const Signer& gost = cmstest::gostSigner();
    const zs::Bytes made = opensslMessage({&rsa}, "-nocerts");
    for (const auto format : {pkcs7::VELMO, pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
        SCOPED_TRACE(format);
        const Pkcs7 parsed(made, format);
        EXPECT_EQ(parsed.derEncoding(true), made);
        EXPECT_TRUE(opensslVerifies(parsed.derEncoding(false), rsa, true, true));
    }

    Pkcs7 extended(made, pkcs7::STANDARD);
    const pkcs9::Attributes attributes = attributesFor(gost, CONTENT);
    const zs::Bytes wire = opensslSignature(gost, attributes);
    extended.addSignerInfo(
        SignerInfo(X509(gost.certificate), pkcs7::exchangeHalves(wire), attributes, pkcs7::STANDARD));
    ASSERT_EQ(extended.signerInfos().size(), 2u);
    EXPECT_EQ(extended.certificates(), DerSet{gost.certificate});
    // openssl needs the RSA certificate from outside; the GOST one travels in the message.
    EXPECT_TRUE(opensslVerifies(extended.derEncoding(true), rsa, true, true));
}

TEST_F(Pkcs7Test, BareSignedDataParsesLikeContentInfo)
{
    const zs::Bytes made = opensslMessage({&cmstest::rsaSigner()}, "-nodetach");
    const zs::Bytes signedData = Tlv(der::getSequense(made, false).at(1)).value();
    const Pkcs7 bare(signedData, pkcs7::STANDARD);
    EXPECT_EQ(bare.derEncoding(true), made);
    EXPECT_EQ(bare.content(), CONTENT);
}

TEST_F(Pkcs7Test, StructuralVariantsOfSignedData)
{
    const zs::Bytes made = opensslMessage({&cmstest::rsaSigner()}, "");
    const auto elements = der::getSequense(Tlv(der::getSequense(made, false).at(1)).value(), false);
    ASSERT_EQ(elements.size(), 5u); // version, digests, content, certificates, signers
    auto signedData = [](std::vector<zs::Bytes> parts) {
        return der::encode(
            std::vector<zs::Bytes>{hex("06092A864886F70D010702"), Tlv(0xA0, der::encode(parts)).data()});
    };
    auto parseError = [](const zs::Bytes& input) -> std::string {
        try {
            Pkcs7(input, pkcs7::STANDARD);
        } catch (const ParseCmsContainerError& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "no error";
    };

    // No certificates field: signers from element 3.
    EXPECT_EQ(Pkcs7(signedData({elements[0], elements[1], elements[2], elements[4]}), pkcs7::STANDARD)
                  .signerInfos()
                  .size(),
              1u);
    // An empty certificates field.
    const Pkcs7 emptyCertificates(
        signedData({elements[0], elements[1], elements[2], hex("A000"), elements[4]}), pkcs7::STANDARD);
    EXPECT_TRUE(emptyCertificates.certificates().empty());
    EXPECT_EQ(emptyCertificates.signerInfos().size(), 1u);
    // Certificates but no signers.
    EXPECT_EQ(parseError(signedData({elements[0], elements[1], elements[2], elements[3]})),
              "Parsing CMS error: Error parsing CMS sign");
    EXPECT_EQ(parseError(signedData({elements[0], elements[1], elements[2]})),
              "Parsing CMS error: Error parsing CMS sign");
    // Another content type.
    EXPECT_EQ(parseError(der::encode(std::vector<zs::Bytes>{hex("06092A864886F70D010703"), hex("A0023000")})),
              "Parsing CMS error: Error parsing CMS sign");
    // CRLs, no signers, empty digest set.
    EXPECT_THROW(
        Pkcs7(signedData({elements[0], elements[1], elements[2], elements[3], hex("A100"), elements[4]}),
              pkcs7::STANDARD),
        Asn1DecodingError);
    EXPECT_THROW(Pkcs7(signedData({elements[0], elements[1], elements[2], hex("3100")}), pkcs7::STANDARD),
                 Asn1DecodingError);
    EXPECT_THROW(Pkcs7(signedData({elements[0], hex("3100"), elements[2], elements[4]}), pkcs7::STANDARD),
                 Asn1DecodingError);
    EXPECT_THROW(Pkcs7(hex("3000"), pkcs7::STANDARD), Asn1DecodingError);
}

TEST_F(Pkcs7Test, SignersComeOutInByteOrder)
{
    const zs::Bytes made = opensslMessage({&cmstest::rsaSigner(), &cmstest::gostSigner()}, "");
    const Pkcs7 parsed(made, pkcs7::STANDARD);
    const auto signers = parsed.signerInfos();
    ASSERT_EQ(signers.size(), 2u);
    const auto set =
        der::getSet(der::getSequense(Tlv(der::getSequense(made, false).at(1)).value(), false).back());
    EXPECT_EQ(signers[0].originalEncoding(), *set.begin());
    EXPECT_EQ(signers[1].originalEncoding(), *set.rbegin());
}

TEST_F(Pkcs7Test, ContentIsAttachedAsIdData)
{
    Pkcs7 message(std::vector<SignerInfo>{}, pkcs7::STANDARD);
    EXPECT_TRUE(message.content().empty());
    const auto empty =
        der::getSequense(Tlv(der::getSequense(message.derEncoding(true), false).at(1)).value(), false);
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[1], hex("3100"));
    EXPECT_EQ(empty[2], hex("300B 06092A864886F70D010701"));
    EXPECT_EQ(empty[3], hex("3100"));

    message.setContent(hex("616263"));
    EXPECT_EQ(message.content(), hex("616263"));
    EXPECT_EQ(message.contentType(), hex("06092A864886F70D010701"));
    const auto attached =
        der::getSequense(Tlv(der::getSequense(message.derEncoding(true), false).at(1)).value(), false);
    EXPECT_EQ(attached.at(2), hex("3012 06092A864886F70D010701 A005 0403616263"));
}

// Content given to the encoding makes the bytes of setContent, across the length forms of its own
// header and of the headers around it (a length of 0x1000000 takes four length octets).
TEST_F(Pkcs7Test, ContentGivenToTheEncodingEqualsSetContent)
{
    const X509 rsa(cmstest::rsaSigner().certificate);
    const Pkcs7 message(std::vector<SignerInfo>{SignerInfo(rsa, zs::Bytes(256, 0x42), {}, pkcs7::STANDARD)},
                        pkcs7::STANDARD);
    for (const size_t size : {0, 1, 100, 127, 128, 255, 256, 65535, 65536, 0x1000000}) {
        zs::Bytes content(size);
        for (size_t i = 0; i < size; ++i) {
            content[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        Pkcs7 withContent = message;
        withContent.setContent(content);
        for (const bool certificates : {true, false}) {
            EXPECT_EQ(withContent.derEncoding(certificates), message.derEncoding(certificates, content))
                << size << " " << certificates;
        }
    }
}

TEST_F(Pkcs7Test, CertificatesAndDigestsOfBuiltMessages)
{
    const X509 rsa(cmstest::rsaSigner().certificate);
    const zs::Bytes signature(256, 0x42);
    const std::vector<SignerInfo> signers{
        SignerInfo(rsa, signature, {}, pkcs7::STANDARD),
        SignerInfo(rsa, zs::Bytes(256, 0x43), {}, pkcs7::STANDARD),
        SignerInfo(5, SHA256_WITH_RSA_ENCRYPTION, X509(), signature, {}, pkcs7::STANDARD, AlgorithmId()),
    };
    for (const auto format : {pkcs7::VELMO, pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
        SCOPED_TRACE(format);
        // MESSAGE_PRO names the issuer from the certificate, so every signer needs one.
        const Pkcs7 message(format == pkcs7::MESSAGE_PRO
                                ? std::vector<SignerInfo>(signers.begin(), signers.end() - 1)
                                : signers,
                            format);
        EXPECT_EQ(message.certificates().size(), format == pkcs7::STANDARD ? 1u : 0u);
        const auto fields =
            der::getSequense(Tlv(der::getSequense(message.derEncoding(true), false).at(1)).value(), false);
        EXPECT_EQ(fields.at(1), hex("310D 300B0609608648016503040201")); // one SHA-256 entry
        EXPECT_EQ(fields.size(), format == pkcs7::STANDARD ? 5u : 4u);
        const auto without =
            der::getSequense(Tlv(der::getSequense(message.derEncoding(false), false).at(1)).value(), false);
        EXPECT_EQ(without.size(), 4u);
    }

    // A signer without a certificate added to a message without certificates: an empty field.
    Pkcs7 message(std::vector<SignerInfo>{}, pkcs7::STANDARD);
    message.addSignerInfo(signers[2]);
    const auto fields =
        der::getSequense(Tlv(der::getSequense(message.derEncoding(true), false).at(1)).value(), false);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[3], hex("A000"));
}

TEST_F(Pkcs7Test, VelmoModeSelectsTheFormat)
{
    const X509 gost(cmstest::gostSigner().certificate);
    const zs::Bytes stored(64, 0x11);
    struct Case
    {
        bool velmoMode;
        pkcs7::Format format;
        zs::Bytes issuer;
    };
    const Case cases[] = {
        {true, pkcs7::VELMO, hex("3000")},
        {false, pkcs7::STANDARD, gost.issuer()},
    };
    for (const auto& c : cases) {
        const Pkcs7 message(9, GOST_R_3410_2012_256, gost, stored, {}, c.velmoMode, AlgorithmId());
        EXPECT_EQ(message.format(), c.format);
        const Pkcs7 parsed(message.derEncoding(false), c.format);
        const auto sid = der::getSequense(
            der::getSequense(parsed.signerInfos().at(0).originalEncoding(), false).at(1), false);
        EXPECT_EQ(sid.at(0), c.issuer);
        EXPECT_EQ(parsed.signerInfos().at(0).signature(pkcs7::VELMO), stored);
    }
}

TEST_F(Pkcs7Test, UnknownFormatFailsOnEncoding)
{
    const Pkcs7 message(std::vector<SignerInfo>{}, static_cast<pkcs7::Format>(3));
    EXPECT_EQ(message.format(), 3);
    try {
        message.derEncoding(true);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown signature format");
    }
}

// A signer without a certificate is named by the key's id: the serial is the DER INTEGER of the
// unsigned id, as OpenSSL reads it and as our parser gives it back.
TEST_F(Pkcs7Test, KeyIdSignerIsTheMinimalIntegerOfTheUnsignedId)
{
    struct Row
    {
        uint64_t id;
        std::string contents; // INTEGER contents
        std::string printed;  // the magnitude as asn1parse shows it
    };
    const Row rows[] = {
        {0, "00", "00"},
        {127, "7F", "7F"},
        {128, "0080", "80"},
        {uint64_t{1} << 63, "008000000000000000", "8000000000000000"},
        {~uint64_t{0}, "00FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    };
    const zs::Bytes signature(64, 0x5A);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        for (const bool velmoMode : {true, false}) {
            const Pkcs7 message(row.id, GOST_R_3410_2012_256, X509(), signature, {}, velmoMode, AlgorithmId());
            const zs::Bytes der = message.derEncoding(false);

            const Pkcs7 parsed(der, pkcs7::formatOf(velmoMode));
            ASSERT_EQ(parsed.signerInfos().size(), 1u);
            EXPECT_EQ(parsed.signerInfos()[0].serial(), hex(row.contents));

            const std::string file = cmstest::write("keyid.der", der);
            const std::string dump = cmstest::capture("asn1parse -inform DER -in " + file);
            EXPECT_EQ(dump.find("BAD INTEGER"), std::string::npos) << dump;
            EXPECT_NE(dump.find("INTEGER           :" + row.printed + "\n"), std::string::npos) << dump;
            const auto printed = opensslSigners(der, true);
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_EQ(printed[0].serial, conv::int_to_binary(row.id));
        }
    }
}

} // namespace pki_pkcs7_test
