// Public-key blobs and signature checks of the CryptoAPI layer against the test CSP, with
// signatures made by OpenSSL (GOST engine for GOST R 34.10-2012, plain for RSA and CMS).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "CapiOracle.h"
#include "CapiStubFixture.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiAlgorithms.h"
#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiError.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"

namespace csp_cryptoapiverify_test {

namespace {

zs::Bytes hex(const std::string& text)
{
    return conv::hex_to_bytes(text);
}

zs::Bytes counting(size_t size)
{
    zs::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

TEST(CapiAlgorithms, ProviderTypesAndKeyAlgorithms)
{
    const std::pair<uint8_t, const AlgorithmId*> types[] = {
        {75, &GOST_R_3410_2001_GOST_R_3411_1994},
        {2, &GOST_R_3410_2001_GOST_R_3411_1994},
        {80, &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {77, &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {81, &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        {78, &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        {24, &RSA_ENCRYPTION},
    };
    for (const auto& [type, algorithm] : types) {
        EXPECT_EQ(capi::signAlgorithmByProvType(type), *algorithm) << int{type};
    }
    capi::localization.setLanguage(Language::ENGLISH);
    for (const uint8_t type : {uint8_t{3}, uint8_t{0}, uint8_t{79}}) {
        try {
            capi::signAlgorithmByProvType(type);
            ADD_FAILURE() << int{type};
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unknown provider type");
        }
    }
    EXPECT_THROW(capi::getOidParamByProviderType(24), std::invalid_argument);
    capi::localization.setLanguage(Language::RUSSIAN);

    const std::pair<const AlgorithmId*, uint32_t> keys[] = {
        {&GOST_R_3410_2001, 0x2E23},
        {&GOST_R_3410_2001_GOST_R_3411_1994, 0x2E23},
        {&ECR_3410_2001, 0x2E23},
        {&GOST_R_3410_2012_256, 0x2E49},
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, 0x2E49},
        {&GOST_R_3410_2012_512, 0x2E3D},
        {&GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, 0x2E3D},
        {&RSA_ENCRYPTION, 0xA400},
    };
    for (const auto& [algorithm, id] : keys) {
        EXPECT_EQ(capi::getKeyAlgorithmId(*algorithm), id) << algorithm->name();
    }
    for (const AlgorithmId* refused : {&SHA256_WITH_RSA_ENCRYPTION, &GOST_R_3411_2012_256, &GOST_28147}) {
        EXPECT_THROW(capi::getKeyAlgorithmId(*refused), UnsupportedAlgorithm) << refused->name();
    }
}

TEST(CapiBlobs, GostBlobByAlgorithmAndSet)
{
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        size_t keySize;
        const char* header; // type, version, reserved, algorithm id, "MAG1", bit length
        const char* params;
    };
    // Parameter sets 1.2.643.2.2.35.1 and 1.2.643.7.1.2.1.2.1; digest parameters
    // 1.2.643.2.2.30.1 (2001), 1.2.643.7.1.1.2.2 and 1.2.643.7.1.1.2.3 (2012).
    const Case cases[] = {
        {&GOST_R_3410_2001_GOST_R_3411_1994, "1.2.643.2.2.35.1", 64, "06200000232E00004D41473100020000",
         "3012"
         "06072A850302022301"
         "06072A850302021E01"},
        {&ECR_3410_2001, "1.2.643.2.2.35.1", 64, "06200000232E00004D41473100020000",
         "3012"
         "06072A850302022301"
         "06072A850302021E01"},
        {&GOST_R_3410_2012_256, "1.2.643.2.2.35.1", 64, "06200000492E00004D41473100020000",
         "3013"
         "06072A850302022301"
         "06082A85030701010202"},
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.2.2.35.1", 64,
         "06200000492E00004D41473100020000",
         "3013"
         "06072A850302022301"
         "06082A85030701010202"},
        {&GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", 128, "062000003D2E00004D41473100040000",
         "3015"
         "06092A8503070102010201"
         "06082A85030701010203"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm->name());
        const zs::Bytes key = counting(c.keySize);
        zs::Bytes expected = hex(c.header);
        const zs::Bytes params = hex(c.params);
        expected.insert(expected.end(), params.begin(), params.end());
        const size_t half = c.keySize / 2;
        expected.insert(expected.end(), key.rend() - static_cast<ptrdiff_t>(half), key.rend());
        expected.insert(expected.end(), key.rbegin(), key.rbegin() + static_cast<ptrdiff_t>(half));

        const zs::Bytes blob = capi::makePublicKeyBlob(*c.algorithm, ObjectIdentifier(c.paramSet), key);
        EXPECT_EQ(conv::bytes_to_hex(blob), conv::bytes_to_hex(expected));
        EXPECT_EQ(capi::gostPublicKeyFromBlob(blob), key);
    }
    EXPECT_THROW(capi::makePublicKeyBlob(SHA256_WITH_RSA_ENCRYPTION, ObjectIdentifier("1.2.643.2.2.35.1"),
                                         counting(64)),
                 UnsupportedAlgorithm);
    EXPECT_THROW(
        capi::makePublicKeyBlob(GOST_R_3410_2012_256, ObjectIdentifier("1.2.643.2.2.35.9"), counting(64)),
        Gost3410ECParamsUnsupported);
}

TEST(CapiBlobs, RsaBlobIsLittleEndian)
{
    RsaPublicKey key;
    key.modulus = {0x00, 0xC1, 0x02, 0x03, 0x04};
    key.exponent = 0x10001;
    EXPECT_EQ(conv::bytes_to_hex(capi::makeRsaPublicKeyBlob(key)), "0602000000A40000525341312000000001000100"
                                                                   "040302C1");
}

class CapiVerify : public capitest::CapiStubTest
{
protected:
    capitest::Oracle oracle() const { return capitest::Oracle(home() / "oracle"); }
};

TEST_F(CapiVerify, GostSignaturesMadeByOpenSsl)
{
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* engineAlgorithm;
        const char* engineParamSet;
        const char* paramSetOid;
        const char* digest;
        size_t keySize;
    };
    const Case cases[] = {
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "gost2012_256", "A", "1.2.643.2.2.35.1",
         "md_gost12_256", 64},
        {&GOST_R_3410_2012_256, "gost2012_256", "TCA", "1.2.643.7.1.2.1.1.1", "md_gost12_256", 64},
        {&GOST_R_3410_2012_512, "gost2012_512", "A", "1.2.643.7.1.2.1.2.1", "md_gost12_512", 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm->name());
        const capitest::GostSigned made = capitest::opensslGostSignature(
            oracle(), c.engineAlgorithm, c.engineParamSet, c.digest, c.keySize);
        ASSERT_EQ(made.publicKey.size(), c.keySize) << "OpenSSL's GOST engine did not make the key";
        ASSERT_EQ(made.signature.size(), c.keySize);

        EXPECT_TRUE(capi::verifySign(made.data, made.publicKey, *c.algorithm, c.paramSetOid, made.signature));
        for (const size_t at : {size_t{0}, c.keySize / 2, c.keySize - 1}) {
            zs::Bytes changed = made.signature;
            changed[at] ^= 0x01;
            EXPECT_FALSE(capi::verifySign(made.data, made.publicKey, *c.algorithm, c.paramSetOid, changed))
                << at;
        }
        zs::Bytes otherData = made.data;
        otherData.back() ^= 0x01;
        EXPECT_FALSE(
            capi::verifySign(otherData, made.publicKey, *c.algorithm, c.paramSetOid, made.signature));
        // Whatever the GOST variant, the check runs in a type-75 context.
        EXPECT_EQ(controls().lastProviderType(), 75u);
    }
}

TEST_F(CapiVerify, RefusalsBeforeAndAtTheCsp)
{
    const capitest::GostSigned made =
        capitest::opensslGostSignature(oracle(), "gost2012_256", "A", "md_gost12_256", 64);
    ASSERT_EQ(made.publicKey.size(), 64u);
    const AlgorithmId& algorithm = GOST_R_3410_2012_256;
    const char* set = "1.2.643.2.2.35.1";

    const auto message = [](auto call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no std::invalid_argument";
    };
    EXPECT_EQ(message([&] { capi::verifySign(made.data, {}, algorithm, set, made.signature); }),
              "Public key is empty");
    EXPECT_EQ(message([&] { capi::verifySign(made.data, made.publicKey, algorithm, set, {}); }),
              "Empty data");
    EXPECT_EQ(message([&] { capi::verifySign({}, made.publicKey, algorithm, set, made.signature); }),
              "Empty data");
    EXPECT_THROW(capi::verifySign(made.data, made.publicKey, GOST_R_3411_2012_256, set, made.signature),
                 UnsupportedAlgorithm);
    EXPECT_EQ(message([&] { capi::verifyRsaSign(made.data, made.signature, RsaPublicKey{}, SHA_256); }),
              "Public key is empty");
    EXPECT_EQ(controls().callCount("CryptAcquireContextA"), 0u) << "the CSP was reached";

    // A signature of the wrong length is a bad signature; a key the CSP refuses is an error.
    EXPECT_FALSE(capi::verifySign(made.data, made.publicKey, algorithm, set, zs::Bytes(63, 1)));
    EXPECT_THROW(capi::verifySign(made.data, zs::Bytes(62, 1), algorithm, set, made.signature), capi::Error);
    // Any other CSP failure is an error, not a bad signature.
    controls().failNext("CryptVerifySignatureA", 0x80090020);
    EXPECT_THROW(capi::verifySign(made.data, made.publicKey, algorithm, set, made.signature), capi::Error);
    controls().failNext("CryptCreateHash", 0x80090017);
    EXPECT_THROW(capi::verifySign(made.data, made.publicKey, algorithm, set, made.signature),
                 capi::ProvTypeNotDef);
}

// PKCS#1 v1.5 signatures and moduli are most significant byte first as OpenSSL writes them; the
// layer turns both around for the CSP.
TEST_F(CapiVerify, RsaSignaturesMadeByOpenSsl)
{
    const capitest::Oracle o = oracle();
    const zs::Bytes data = {'r', 's', 'a', ' ', 'd', 'a', 't', 'a'};
    o.write("data", data);
    ASSERT_TRUE(o.openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem"));
    std::string modulus = o.output("openssl pkey -in key.pem -pubout | openssl rsa -pubin -noout -modulus");
    ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
    modulus = modulus.substr(8, modulus.find_first_of("\r\n") - 8);
    RsaPublicKey key;
    key.modulus = conv::hex_to_bytes(modulus);
    key.exponent = 65537;

    for (const auto& [digest, name] :
         {std::pair{&SHA_256, "sha256"}, std::pair{&SHA_1, "sha1"}, std::pair{&SHA_512, "sha512"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(o.openssl(std::string("dgst -") + name + " -sign key.pem -out signature data"));
        const zs::Bytes signature = o.read("signature");
        ASSERT_EQ(signature.size(), 256u);
        EXPECT_TRUE(capi::verifyRsaSign(data, signature, key, *digest));
        zs::Bytes changed = signature;
        changed[17] ^= 0x80;
        EXPECT_FALSE(capi::verifyRsaSign(data, changed, key, *digest));
        EXPECT_FALSE(capi::verifyRsaSign(data, signature, key, *digest == SHA_1 ? SHA_256 : SHA_1));
    }
    EXPECT_THROW(capi::verifyRsaSign(data, o.read("signature"), key, SHA_224), UnsupportedAlgorithm);
}

TEST_F(CapiVerify, CmsMessagesMadeByOpenSsl)
{
    const capitest::Oracle o = oracle();
    const zs::Bytes content = {'c', 'm', 's', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
    o.write("content", content);
    ASSERT_TRUE(o.openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=signer -days 2 -keyout key.pem "
                          "-out signer.pem"));
    ASSERT_TRUE(o.openssl("cms -sign -binary -nodetach -in content -signer signer.pem -inkey key.pem "
                          "-outform DER -out attached.p7s"));
    ASSERT_TRUE(o.openssl("cms -sign -binary -in content -signer signer.pem -inkey key.pem -outform DER "
                          "-out detached.p7s"));
    const zs::Bytes attached = o.read("attached.p7s");
    const zs::Bytes detached = o.read("detached.p7s");

    EXPECT_TRUE(capi::verifyMessageSignature(attached));
    EXPECT_TRUE(capi::verifyDetachedMessageSignature(content, detached));

    zs::Bytes otherContent = content;
    otherContent[0] ^= 0x01;
    EXPECT_FALSE(capi::verifyDetachedMessageSignature(otherContent, detached));
    // The content inside the attached message changed.
    zs::Bytes tampered = attached;
    const auto at = std::search(tampered.begin(), tampered.end(), content.begin(), content.end());
    ASSERT_NE(at, tampered.end());
    *at ^= 0x01;
    EXPECT_FALSE(capi::verifyMessageSignature(tampered));
    EXPECT_FALSE(capi::verifyMessageSignature({0x30, 0x03, 0x02, 0x01, 0x00}));
    EXPECT_FALSE(capi::verifyMessageSignature({}));
}

TEST_F(CapiVerify, MessageChecksThrowWithoutTheCsp)
{
    capi::setCspLibDir("/nonexistent/");
    EXPECT_THROW(capi::verifyMessageSignature({0x30, 0x00}), LoadLibraryError);
    EXPECT_THROW(capi::verifyDetachedMessageSignature({1}, {0x30, 0x00}), LoadLibraryError);
    capi::setCspLibDir(capitest::STUB_DIR);
}

} // namespace

} // namespace csp_cryptoapiverify_test
