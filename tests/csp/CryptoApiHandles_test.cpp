#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapiStubFixture.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "csp/CryptoApiCert.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiHash.h"
#include "csp/CryptoApiKey.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoApiWrapper.h"
#include "pki/AlgorithmIds.h"
#include "pki/Tlv.h"

namespace csp_cryptoapihandles_test {

namespace {

using capi::CRYPT_NEWKEYSET;
using capi::CRYPT_VERIFYCONTEXT;

class CapiHandles : public capitest::CapiStubTest
{
};

zs::Bytes gostBlob(const zs::Bytes& key, uint32_t bits)
{
    zs::Bytes blob = {0x06, 0x20, 0x00, 0x00, 0x49, 0x2E, 0x00, 0x00, 'M', 'A', 'G', '1'};
    for (int i = 0; i < 4; ++i) {
        blob.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    const zs::Bytes params = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01,
                              0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};
    blob.insert(blob.end(), params.begin(), params.end());
    blob.insert(blob.end(), key.begin(), key.end());
    return blob;
}

zs::Bytes bytes1To64()
{
    zs::Bytes key;
    for (int b = 1; b <= 0x40; ++b) {
        key.push_back(static_cast<uint8_t>(b));
    }
    return key;
}

zs::Bytes readTestFile(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Body> std::pair<uint32_t, std::string> capiFailure(Body body)
{
    try {
        body();
    } catch (const capi::Error& e) {
        return {e.code(), e.what()};
    }
    return {0, "no error"};
}

TEST_F(CapiHandles, CreateOnAnUnpluggedMediumNamesIt)
{
    struct Case
    {
        const char* name;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"\\\\.\\HDIMAGE\\name", 0x8009001F, "Keystore \"HDIMAGE\" is not connected"},
        {"\\\\.\\FLASH\\name", 0x8009001A, "Keystore \"FLASH\" is not connected"},
        {"plain", 0x8009001F, "Keystore \"plain\" is not connected"},
        {"\\\\.\\HDIMAGE", 0x8009001F, "Keystore \"\\\\.\\HDIMAGE\" is not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls().failNext("CryptAcquireContextA", c.code);
        EXPECT_EQ(capiFailure([&] { capi::Provider(c.name, 80, CRYPT_NEWKEYSET); }),
                  std::make_pair(c.code, std::string(c.text)));
    }
    // Opening goes through the general mapping.
    controls().failNext("CryptAcquireContextA", 0x8009001F);
    EXPECT_EQ(capiFailure([] { capi::Provider("\\\\.\\HDIMAGE\\name", 80, 0); }),
              std::make_pair(0x8009001Fu, std::string("The Keyset parameter is invalid")));
    // Other create failures too.
    controls().failNext("CryptAcquireContextA", 0x80090020);
    EXPECT_EQ(capiFailure([] { capi::Provider("\\\\.\\HDIMAGE\\name", 80, CRYPT_NEWKEYSET); }),
              std::make_pair(0x80090020u, std::string("Internal error")));
}

TEST_F(CapiHandles, ContainerNamesReachTheCspInWindows1251OrAsNull)
{
    {
        const capi::Provider verify("", 75, CRYPT_VERIFYCONTEXT);
    }
    EXPECT_EQ(controls().lastContainerName(), nullptr);

    const std::string name = "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87"; // Cyrillic, UTF-8
    {
        const capi::Provider created(name, 80, CRYPT_NEWKEYSET);
    }
    ASSERT_NE(controls().lastContainerName(), nullptr);
    EXPECT_EQ(std::string(controls().lastContainerName()), "\xea\xeb\xfe\xf7");
    const capi::Provider opened("\\\\.\\HDIMAGE\\" + name, 80, 0);
    EXPECT_EQ(opened.stringParam(capi::PP_CONTAINER, 0), encoding::utf8_to_cp1251(name));
}

TEST_F(CapiHandles, ContainerLifecycleErrors)
{
    EXPECT_EQ(capiFailure([] { capi::Provider("absent", 80, 0); }).first, 0x80090016u);
    {
        const capi::Provider created("box", 80, CRYPT_NEWKEYSET);
    }
    EXPECT_EQ(capiFailure([] { capi::Provider("box", 80, CRYPT_NEWKEYSET); }),
              std::make_pair(0x8009000Fu, std::string("Object already exists")));
    EXPECT_THROW(capi::Provider("box", 99, 0), capi::ProvTypeNotDef);
    {
        const capi::Provider removed("box", 80, capi::CRYPT_DELETEKEYSET);
    }
    EXPECT_EQ(capiFailure([] { capi::Provider("box", 80, 0); }).first, 0x80090016u);
}

TEST_F(CapiHandles, ProviderParameters)
{
    const capi::Provider provider("", 80, CRYPT_VERIFYCONTEXT);
    EXPECT_EQ(provider.vendor(), "Crypto-Pro");
    EXPECT_EQ(provider.stringParam(capi::PP_NAME, 0), "Crypto-Pro GOST R 34.10-2012 Test CSP");
    EXPECT_EQ(provider.param(capi::PP_VERSION, 0), (zs::Bytes{0x00, 0x05, 0x00, 0x00}));
    EXPECT_EQ(capiFailure([&] { provider.param(77, 0); }),
              std::make_pair(0x8009000Au, std::string("Invalid type specified")));
    // Both calls of the two-call pattern are made; a failure of the second is reported too.
    controls().reset();
    provider.param(capi::PP_NAME, 0);
    EXPECT_EQ(controls().callCount("CryptGetProvParam"), 2u);
    controls().failNext("CryptGetProvParam", 0x80090010);
    EXPECT_EQ(capiFailure([&] { provider.param(capi::PP_NAME, 0); }).first, 0x80090010u);
}

TEST_F(CapiHandles, VendorIsTheFirstWord)
{
    EXPECT_EQ(capi::textUpToZero({'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(capi::textUpToZero({'a', 'b'}), "ab");
    EXPECT_EQ(capi::textUpToZero({}), "");
}

TEST_F(CapiHandles, PublicKeyOfAContainerKey)
{
    ASSERT_EQ(
        controls().putKey("exchange", capi::AT_KEYEXCHANGE, gostBlob(bytes1To64(), 512), "1.2.643.7.1.1.2.2"),
        0u);
    const capi::Key key("exchange", 80);
    zs::Bytes expected;
    for (int b = 0x20; b >= 0x01; --b) {
        expected.push_back(static_cast<uint8_t>(b));
    }
    for (int b = 0x40; b >= 0x21; --b) {
        expected.push_back(static_cast<uint8_t>(b));
    }
    EXPECT_EQ(key.publicKey(), expected);
    EXPECT_EQ(key.exportKey(capi::PUBLICKEYBLOB), gostBlob(bytes1To64(), 512));
    EXPECT_EQ(key.dwordParam(capi::PP_KEYSPEC, 0), capi::AT_KEYEXCHANGE);
    EXPECT_EQ(key.signAlgorithm(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    EXPECT_EQ(controls().callCount("CryptGetUserKey"), 1u);
}

TEST_F(CapiHandles, ContainerWithOnlyASignatureKeyOpensThroughTheSecondLookup)
{
    ASSERT_EQ(
        controls().putKey("signing", capi::AT_SIGNATURE, gostBlob(bytes1To64(), 512), "1.2.643.2.2.30.1"),
        0u);
    const capi::Key key("signing", 75);
    EXPECT_EQ(controls().callCount("CryptGetUserKey"), 2u);
    EXPECT_EQ(key.dwordParam(capi::PP_KEYSPEC, 0), capi::AT_SIGNATURE);
    EXPECT_EQ(key.signAlgorithm(), getSignAlgorithm(GOST_R_3411_1994));
}

TEST_F(CapiHandles, ContainerWithoutKeysReportsTheSecondLookup)
{
    {
        const capi::Provider created("empty", 80, CRYPT_NEWKEYSET);
    }
    controls().reset();
    EXPECT_THROW(capi::Key("empty", 80), capi::NoKey);
    EXPECT_EQ(controls().callCount("CryptGetUserKey"), 2u);
    // The context opened for the key was released (checked at the end of the test).
}

TEST_F(CapiHandles, MalformedBlobsFromTheCspAreRefused)
{
    // Declares 512 bits but carries 63 bytes of key.
    zs::Bytes shortKey = bytes1To64();
    shortKey.pop_back();
    ASSERT_EQ(controls().putKey("short", capi::AT_KEYEXCHANGE, gostBlob(shortKey, 512), nullptr), 0u);
    const capi::Key key("short", 80);
    EXPECT_EQ(capiFailure([&] { key.publicKey(); }).first, 0x80090005u);
    // No hash parameter: a CSP error the key records fall back from.
    EXPECT_THROW(key.signAlgorithm(), capi::Error);

    // An RSA blob declaring 1024 bits with 8 bytes of modulus.
    const zs::Bytes rsaBlob = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1', 0x00, 0x04,
                               0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 1,    2,    3,   4,   5,   6,   7,    8};
    ASSERT_EQ(controls().putKey("shortRsa", capi::AT_KEYEXCHANGE, rsaBlob, nullptr), 0u);
    const capi::Key rsaKey("shortRsa", 24);
    EXPECT_EQ(capiFailure([&] { rsaKey.rsaPublicKey(); }).first, 0x80090005u);
}

TEST_F(CapiHandles, HashParameterSetsOutsideTheTablesAreUnsupported)
{
    ASSERT_EQ(controls().putKey("odd", capi::AT_KEYEXCHANGE, gostBlob(bytes1To64(), 512), "1.2.3.4"), 0u);
    const capi::Key key("odd", 80);
    EXPECT_THROW(key.signAlgorithm(), UnsupportedAlgorithm);
}

TEST_F(CapiHandles, ImportedPublicKeyOwnsNoContext)
{
    const capi::Provider verify("", 80, CRYPT_VERIFYCONTEXT);
    const zs::Bytes rsaBlob = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1', 0x40, 0x00,
                               0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 1,    2,    3,   4,   5,   6,   7,    8};
    const capi::Key key(verify.get(), rsaBlob);
    EXPECT_EQ(key.provider().get(), 0u);
    const RsaPublicKey rsa = key.rsaPublicKey();
    EXPECT_EQ(rsa.exponent, 0x10001u);
    EXPECT_EQ(rsa.modulus, (zs::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(capiFailure([&] { capi::Key(verify.get(), zs::Bytes{0x07, 0x02}); }).first, 0x80090005u);
}

TEST_F(CapiHandles, NewKeyGivesTheParameterSetBeforeGeneration)
{
    // The set OID reaches the new container before the key is generated on it.
    {
        const capi::Key key(80, "fresh", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", 0);
        EXPECT_EQ(capi::textUpToZero(key.param(105, 0)), "1.2.643.2.2.35.1");
    }
    EXPECT_STREQ(controls().lastParamSetOid(), "1.2.643.2.2.35.1");
    EXPECT_EQ(controls().callCount("CryptGenKey"), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(home() / "containers" / "fresh"));

    // RSA keys skip the parameter; a GOST key on an RSA provider type cannot take one.
    controls().reset();
    EXPECT_THROW(capi::Key(24, "rsa", RSA_ENCRYPTION, "", 2048u << 16), capi::Error);
    EXPECT_EQ(controls().callCount("CryptSetProvParam"), 0u);
    try {
        capi::Key(24, "wrong", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", 0);
        FAIL() << "GOST parameter set accepted for provider type 24";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown provider type");
    }
    EXPECT_EQ(controls().callCount("CryptGenKey"), 1u);

    // The create flag's medium error applies to new keys too.
    controls().failNext("CryptAcquireContextA", 0x8009001F);
    EXPECT_EQ(capiFailure([] { capi::Key(80, "\\\\.\\HDIMAGE\\k", GOST_R_3410_2012_256, "1.2", 0); }).second,
              "Keystore \"HDIMAGE\" is not connected");
}

TEST_F(CapiHandles, HashesPublishedVectors)
{
    const capi::Provider provider("", 80, CRYPT_VERIFYCONTEXT);
    struct Vector
    {
        const AlgorithmId* digest;
        const char* hex;
    };
    // FIPS 180-2 examples for "abc".
    const Vector vectors[] = {
        {&SHA_1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {&SHA_256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {&SHA_512,
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD"
         "454D4423643CE80E2A9AC94FA54CA49F"},
    };
    for (const Vector& v : vectors) {
        const capi::Hash hash(provider.get(), *v.digest);
        hash.update({'a'});
        hash.update({'b', 'c'});
        EXPECT_EQ(conv::bytes_to_hex(hash.doFinal()), v.hex) << v.digest->name();
    }
    controls().reset();
    EXPECT_THROW(capi::Hash(provider.get(), SHA_224), UnsupportedAlgorithm);
    EXPECT_EQ(controls().callCount("CryptCreateHash"), 0u);
    // A value set for signing replaces the computed one.
    const capi::Hash hash(provider.get(), SHA_256);
    const zs::Bytes value(32, 0x5A);
    hash.setParam(capi::HP_HASHVAL, value.data(), 0);
    EXPECT_EQ(hash.doFinal(), value);
}

TEST_F(CapiHandles, SigningFallsBackToTheExchangeKeyAndReportsThatAttempt)
{
    // A context without container has no key to sign with: the signature key's length query fails
    // (as told), the exchange key's too, and the second failure is the one reported.
    const capi::Provider provider("", 80, CRYPT_VERIFYCONTEXT);
    const capi::Hash hash(provider.get(), SHA_256);
    controls().reset();
    controls().failNext("CryptSignHashA", 0x80090020);
    EXPECT_EQ(capiFailure([&] { hash.sign(); }).first, 0x8009000Du);
    EXPECT_EQ(controls().callCount("CryptSignHashA"), 2u);
}

TEST_F(CapiHandles, CertificateContextsAndTheMyStore)
{
    const zs::Bytes rsa = readTestFile("rsa_v3.der");
    const zs::Bytes gost = readTestFile("gost2012_256_a.der");
    ASSERT_FALSE(rsa.empty());
    ASSERT_FALSE(gost.empty());

    const capi::CertContext context(rsa);
    EXPECT_EQ(context.encoded(), rsa);
    EXPECT_THROW(capi::CertContext(zs::Bytes{0x30, 0x03, 0x02, 0x01, 0x01}), Asn1DecodingError);

    const capi::CertStore store(L"MY");
    EXPECT_EQ(store.findCertificate(rsa), nullptr);
    EXPECT_THROW(store.findCertificate(zs::Bytes{0x04, 0x00}), Asn1DecodingError);

    const auto wrapper = capi::Wrapper::instance();
    for (const zs::Bytes* der : {&gost, &rsa}) {
        const capi::CertContext adding(*der);
        ASSERT_NE(
            wrapper->CertAddCertificateContextToStore(store.get(), adding.get(), capi::ADD_NEW, nullptr), 0);
    }
    const auto found = store.findCertificate(rsa);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->encoded(), rsa);
    EXPECT_EQ(found->get()->store, store.get());

    // Walking the store from a null context visits each certificate once.
    capi::CertContext walker;
    std::vector<zs::Bytes> seen;
    while (walker.enumCertificatesInStore(store.get())) {
        seen.push_back(walker.encoded());
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), rsa), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), gost), seen.end());
    EXPECT_TRUE(walker.encoded().empty());
}

} // namespace

} // namespace csp_cryptoapihandles_test
