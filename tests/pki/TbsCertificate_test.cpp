#include "pki/TbsCertificate.h"

#include <gtest/gtest.h>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "pki/DerEncoding.h"

namespace pki_tbscertificate_test {

using conv::hex_to_bytes;

namespace {
TbsCertificate withExtensions(const zs::Bytes& extensions)
{
    return TbsCertificate({}, {}, {}, {}, {}, {}, extensions);
}

zs::Bytes extension(const std::vector<zs::Bytes>& fields)
{
    return der::encode(fields);
}

zs::Bytes extensionsField(const std::vector<zs::Bytes>& extensions)
{
    return Tlv(0xA3, der::encode(extensions)).data();
}
} // namespace

TEST(TbsCertificateTest, VersionFollowsExtensions)
{
    EXPECT_EQ(TbsCertificate().version(), 2);
    EXPECT_EQ(withExtensions({}).version(), 0);
    EXPECT_EQ(withExtensions(hex_to_bytes("A3023000")).version(), 2);
    EXPECT_TRUE(TbsCertificate().subjectKeyInfo().key.isGost());
    EXPECT_EQ(TbsCertificate().validityPeriod().notBefore.kind(), 0);
}

TEST(TbsCertificateTest, SubjectKeyIdentifier)
{
    const zs::Bytes ski(20, 0x7C);
    const zs::Bytes skiExt =
        extension({der::encode(cert::SUBJECT_KEY_IDENTIFIER), der::encode(der::encode(ski))});
    const zs::Bytes otherExt =
        extension({der::encode(ObjectIdentifier("2.5.29.19")), der::encode(der::Boolean(true)),
                   der::encode(hex_to_bytes("3000"))});
    EXPECT_EQ(withExtensions(extensionsField({otherExt, skiExt})).getSubjectKeyIdentyfier(), ski);
    EXPECT_TRUE(withExtensions(hex_to_bytes("A3023000")).getSubjectKeyIdentyfier().empty());
    EXPECT_TRUE(withExtensions(hex_to_bytes("A300")).getSubjectKeyIdentyfier().empty());
    EXPECT_TRUE(withExtensions(extensionsField({otherExt})).getSubjectKeyIdentyfier().empty());
    // No extensions field at all: no identifier.
    EXPECT_TRUE(TbsCertificate().getSubjectKeyIdentyfier().empty());
    // A critical flag before extnValue is skipped.
    const zs::Bytes critical = extension({der::encode(cert::SUBJECT_KEY_IDENTIFIER),
                                          der::encode(der::Boolean(true)), der::encode(der::encode(ski))});
    EXPECT_EQ(withExtensions(extensionsField({critical})).getSubjectKeyIdentyfier(), ski);
    // Malformed: extension without a value, value not an OCTET STRING, broken field.
    for (const zs::Bytes& bad :
         {extensionsField({extension({der::encode(cert::SUBJECT_KEY_IDENTIFIER)})}),
          extensionsField(
              {extension({der::encode(cert::SUBJECT_KEY_IDENTIFIER), der::encode(der::Boolean(false))})}),
          extensionsField({extension({der::encode(cert::SUBJECT_KEY_IDENTIFIER), der::encode(ski)})}),
          hex_to_bytes("A305300330"), hex_to_bytes("A3")}) {
        EXPECT_THROW(withExtensions(bad).getSubjectKeyIdentyfier(), Asn1DecodingError)
            << conv::bytes_to_hex(bad);
    }
}

TEST(SubjectPublicKeyInfoTest, AlgorithmInfo)
{
    const auto alg = [](const AlgorithmId& a, const char* keySet, const char* digestSet) {
        return SubjectPublicKeyInfo{a, ObjectIdentifier(keySet), ObjectIdentifier(digestSet),
                                    PublicKey(zs::Bytes{})}
            .derEncodingAlgInfo();
    };
    const auto oid = [](const char* text) { return der::encode(ObjectIdentifier(text)); };
    EXPECT_EQ(alg(GOST_R_3410_2001, "1.2.643.2.2.35.1", "1.2.643.2.2.30.1"),
              der::encode(std::vector<zs::Bytes>{
                  oid("1.2.643.2.2.19"),
                  der::encode(std::vector<zs::Bytes>{oid("1.2.643.2.2.35.1"), oid("1.2.643.2.2.30.1")})}));
    EXPECT_EQ(
        alg(GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.2", "1.2.643.7.1.1.2.2"),
        der::encode(std::vector<zs::Bytes>{oid("1.2.643.7.1.1.1.1"),
                                           der::encode(std::vector<zs::Bytes>{oid("1.2.643.7.1.2.1.1.2")})}));
    EXPECT_EQ(
        alg(GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", ""),
        der::encode(std::vector<zs::Bytes>{oid("1.2.643.7.1.1.1.2"),
                                           der::encode(std::vector<zs::Bytes>{oid("1.2.643.7.1.2.1.2.1")})}));
    EXPECT_EQ(alg(RSA_ENCRYPTION, "", ""), hex_to_bytes("300D06092A864886F70D0101010500"));
    EXPECT_EQ(alg(GOST_28147, "", ""), der::encode(std::vector<zs::Bytes>{oid("1.2.643.2.2.21")}));
    EXPECT_EQ(alg(SHA_1, "", ""), hex_to_bytes("300906052B0E03021A0500"));
}

} // namespace pki_tbscertificate_test
