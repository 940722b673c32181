// Verification on the software slot of the system's token module, alone and through the provider, against signatures and CMS messages made by OpenSSL with its GOST engine and RSA.

#include "tokens/VerifySignVizizo.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Pkcs7.h"
#include "pki/X509.h"
#include "provider/CryptoProviderRU.h"
#include "provider/DigestEngineFactory.h"
#include "provider/VerifySignFactories.h"
#include "tests/pki/CmsTestTools.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/VardoCardBench.h"
#include "tests/tokens/VardoTestSupport.h"
#include "tokens/DigestVizizo.h"
#include "tokens/TokenVerifyEngines.h"

namespace tokens_verifysignvizizo_test {

namespace {

// Copies each char of the text as one byte, with no terminator, so "data" gives 4 bytes.
zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

// Byte i is i + 3 cut to 8 bits. counting(4) is 03 04 05 06, and counting(32) runs 03 to 22 hex,
// so every private key d built from it is nonzero.
zs::Bytes counting(size_t size)
{
    zs::Bytes value(size);
    for (size_t i = 0; i < size; ++i) {
        value[i] = static_cast<uint8_t>(i + 3);
    }
    return value;
}

// Works on a copy and flips the lowest bit of one byte. at() throws std::out_of_range when the
// index is past the end, rather than touching memory outside the value.
zs::Bytes flipped(zs::Bytes value, size_t index)
{
    value.at(index) ^= 0x01;
    return value;
}

// Holds the public half of an RSA key, plus the file that keeps its private key for rsaSign to
// sign with.
struct RsaKey
{
    RsaPublicKey key;
    std::string file;
};

// A key made by openssl genpkey; the modulus as the tool prints it, without leading zero.
RsaKey rsaKey(int bits)
{
    // The file name depends only on the size, so each size gets its own file and a later call of
    // the same size overwrites it.
    const std::string file = "rsa" + std::to_string(bits) + ".key";
    EXPECT_TRUE(cmstest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                 " -out " + file));
    // OpenSSL prints "Modulus=" and the hex digits. The text after '=' is kept and trailing line
    // ends are cut, so hex_to_bytes sees digits only.
    std::string modulus = cmstest::capture("rsa -in " + file + " -noout -modulus");
    modulus = modulus.substr(modulus.find('=') + 1);
    while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) {
        modulus.pop_back();
    }
    // The exponent is fixed at 65537, the default that genpkey uses for RSA keys.
    return {RsaPublicKey{conv::hex_to_bytes(modulus), 65537}, file};
}

zs::Bytes rsaSign(const RsaKey& key, const zs::Bytes& data)
{
    // The data and signature files have fixed names, so each call overwrites the previous call's
    // files.
    cmstest::write("rsa-data.bin", data);
    EXPECT_TRUE(cmstest::openssl("dgst -sha256 -sign " + key.file + " -out rsa-sig.bin rsa-data.bin"));
    return cmstest::read(cmstest::path("rsa-sig.bin"));
}

// A CMS message of openssl cms -sign over the content.
zs::Bytes opensslCms(const cmstest::Signer& signer, const zs::Bytes& content, const std::string& options)
{
    cmstest::write("cms-content.bin", content);
    // The digest follows the signer: GOST R 34.11-2012 256 for a GOST signer, SHA-256 otherwise.
    const std::string md = signer.gost ? " -md md_gost12_256" : " -md sha256";
    EXPECT_TRUE(cmstest::openssl("cms -sign -binary" + signer.engine() + md + " " + options +
                                 " -in cms-content.bin -signer " + signer.pem() + " -inkey " + signer.key() +
                                 " -outform DER -out cms.der"));
    return cmstest::read(cmstest::path("cms.der"));
}

// The built module; its software slot needs no card.
class VerifySignVizizoTest : public ::testing::Test
{
protected:
    // Fixes the language of the localized error texts that tests compare. The token verify engines
    // are installed before any provider call.
    void SetUp() override
    {
        cp::localization.setLanguage(Language::ENGLISH);
        installTokenVerifyEngines();
    }
    // Every test must close all module sessions of every slot. view is destroyed only after this
    // check, so the module is finalised afterwards.
    void TearDown() override { EXPECT_EQ(view.sessions(), 0U); }

    // As a member it is built before SetUp runs. The core is therefore pointed at the built
    // module, and the module is initialised, before any engine is installed.
    vardotest::ModuleView view;
};

TEST_F(VerifySignVizizoTest, RawGostSignaturesOfOpenssl)
{
    const struct
    {
        const char* what;
        gostengine::KeyKind kind;
        const char* digestName;
        const char* signOid;
        const char* paramsOid;
        size_t size;
    } cases[] = {
        {"2012-256", {2, 51}, "md_gost12_256", "1.2.643.7.1.1.3.2", "1.2.643.7.1.2.1.1.1", 32},
        {"2012-512", {3, 42}, "md_gost12_512", "1.2.643.7.1.1.3.3", "1.2.643.7.1.2.1.2.1", 64},
    };
    CryptoProviderRU provider;
    const zs::Bytes message = bytesOf("payment order 17");
    // Each case uses its own key size: 32-byte halves for 256-bit keys and 64-byte halves for
    // 512-bit keys.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zs::Bytes d = counting(c.size);
        const zs::Bytes xy = gostengine::publicKey(c.kind, d);
        // The engine's s || r is the standard form of a raw signature.
        const zs::Bytes sr = gostengine::sign(c.kind, d, gostengine::digest(c.digestName, message));
        // In the default mode the key goes in the order x509Order gives, while the signature stays
        // in the engine's s || r form.
        const PublicKey key(gostengine::x509Order(xy));
        EXPECT_TRUE(provider.verifyRawSign(message, sr, key, c.signOid, c.paramsOid, "vizizo", false));
        // A single flipped bit, in the signature or in the message, must make verification fail.
        EXPECT_FALSE(
            provider.verifyRawSign(message, flipped(sr, 5), key, c.signOid, c.paramsOid, "vizizo", false));
        EXPECT_FALSE(
            provider.verifyRawSign(flipped(message, 0), sr, key, c.signOid, c.paramsOid, "vizizo", false));
        // Velmo mode takes the halves and the key as given.
        const zs::Bytes rs(sr.begin() + static_cast<std::ptrdiff_t>(c.size), sr.end());
        // The signature is rebuilt from sr's halves in swapped order. For 2012-256, sr bytes
        // 32..63 come first, then bytes 0..31. The key is passed as xy, not reordered.
        zs::Bytes velmoSignature = rs;
        velmoSignature.insert(velmoSignature.end(), sr.begin(),
                              sr.begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_TRUE(provider.verifyRawSign(message, velmoSignature, PublicKey(xy), c.signOid, c.paramsOid,
                                           "vizizo", true));
    }
}

TEST_F(VerifySignVizizoTest, Gost2001InVelmoModeStopsAtTheDigest)
{
    // In Velmo mode GOST R 34.10-2001 with GOST R 34.11-94 throws FunctionNotImplemented.
    VerifySignVizizo engine;
    EXPECT_THROW(engine.verifyRawSign(bytesOf("data"), zs::Bytes(64, 2), PublicKey(zs::Bytes(64, 1)),
                                      GOST_R_3410_2001_GOST_R_3411_1994, "1.2.643.2.2.35.1", true),
                 FunctionNotImplemented);
}

TEST_F(VerifySignVizizoTest, RsaSignaturesOfOpensslAndTheKeySizes)
{
    VerifySignVizizo engine;
    const zs::Bytes message = bytesOf("rsa document");
    for (const int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        const RsaKey key = rsaKey(bits);
        // With the leading zero stripped, a modulus of n bits takes exactly n/8 bytes. For 2048
        // bits that is 256 bytes.
        ASSERT_EQ(key.key.modulus.size() * 8, static_cast<size_t>(bits));
        const zs::Bytes signature = rsaSign(key, message);
        EXPECT_TRUE(engine.verifyRsaSign(message, signature, key.key, SHA_256));
        EXPECT_FALSE(engine.verifyRsaSign(message, flipped(signature, 9), key.key, SHA_256));
        EXPECT_FALSE(engine.verifyRsaSign(flipped(message, 2), signature, key.key, SHA_256));

        // The modulus as a DER INTEGER holds it, with a leading zero byte.
        RsaPublicKey padded = key.key;
        // The padded modulus, 257 bytes for 2048 bits, must verify the same signature.
        padded.modulus.insert(padded.modulus.begin(), 0x00);
        EXPECT_TRUE(engine.verifyRsaSign(message, signature, padded, SHA_256));
    }
    // Empty data is refused with the text "Empty data", even though the key and signature are well
    // formed.
    try {
        engine.verifyRsaSign({}, zs::Bytes(128, 1), RsaPublicKey{zs::Bytes(128, 0xC3), 3}, SHA_256);
        FAIL() << "empty data accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Empty data");
    }
    // A default-built RsaPublicKey has no modulus and throws PublicKeyEmpty.
    EXPECT_THROW(engine.verifyRsaSign(message, zs::Bytes(128, 1), RsaPublicKey(), SHA_256), PublicKeyEmpty);
}

// Stand-in: counts the module's calls.
TEST(VerifySignVizizoStandIn, RsaKeySizesAreRefusedBeforeTheModule)
{
    const vardotest::Control vardo;
    // The card slot is reported empty, and the software slot is enough for verification.
    ASSERT_EQ(vardo.configure(VARDO_CARD_SLOT, "present", "0"), 0); // slot 0 needs no card
    {
        VerifySignVizizo engine;
        const zs::Bytes message = bytesOf("rsa document");
        // Baseline count, so that only the calls made inside the loop are compared.
        const unsigned long created = vardo.calls("C_CreateObject");
        // The sizes are 512, 1536, 4096 and 1032 bits. None is 1024 or 2048, and each one is
        // refused before any object is created on the module.
        for (const size_t bytes : {size_t{64}, size_t{192}, size_t{512}, size_t{129}}) {
            SCOPED_TRACE(bytes);
            EXPECT_THROW(engine.verifyRsaSign(message, zs::Bytes(bytes, 1),
                                              RsaPublicKey{zs::Bytes(bytes, 0xC3), 3}, SHA_256),
                         FunctionNotImplemented);
        }
        EXPECT_EQ(vardo.calls("C_CreateObject"), created);
    }
    EXPECT_EQ(vardo.sessions(~0UL), 0U);
}

TEST_F(VerifySignVizizoTest, CmsMessagesOfOpensslThroughTheProvider)
{
    CryptoProviderRU provider;
    const zs::Bytes content = bytesOf("signed content");
    for (const cmstest::Signer* signer : {&cmstest::gostSigner(), &cmstest::rsaSigner()}) {
        SCOPED_TRACE(signer->name);
        // A detached CAdES message, verified against the content and, with one flipped byte,
        // refused.
        const zs::Bytes detached = opensslCms(*signer, content, "-cades");
        // An empty key makes the provider take the key from the certificate inside the message.
        const PublicKey none{zs::Bytes()};
        EXPECT_TRUE(provider.verifyDetachedSign(content, detached, "vizizo", false, none, ""));
        EXPECT_FALSE(provider.verifyDetachedSign(flipped(content, 3), detached, "vizizo", false, none, ""));

        const zs::Bytes attached = opensslCms(*signer, content, "-nodetach");
        EXPECT_TRUE(provider.verifyAttachedSign(attached, "vizizo", false, none, ""));

        // Without certificates the caller's key and parameter set are used.
        const zs::Bytes bare = opensslCms(*signer, content, "-nocerts");
        // With -nocerts the message carries no key, so the signer's key and parameter set come
        // from the caller.
        const PublicKey own = X509(signer->certificate).publicKey(KeyByteOrder::X509);
        const std::string paramsOid = X509(signer->certificate).gost3410ParamsOid();
        EXPECT_TRUE(provider.verifyDetachedSign(content, bare, "vizizo", false, own, paramsOid));
        EXPECT_FALSE(provider.verifyDetachedSign(flipped(content, 0), bare, "vizizo", false, own, paramsOid));
    }
}

// A message that carries its signer's certificate is bound to the key the caller names.
TEST_F(VerifySignVizizoTest, CallersKeyBindsTheCarriedCertificate)
{
    CryptoProviderRU provider;
    const zs::Bytes content = bytesOf("bound content");
    const zs::Bytes cms = opensslCms(cmstest::gostSigner(), content, "");
    const PublicKey signerKey = X509(cmstest::gostSigner().certificate).publicKey(KeyByteOrder::X509);
    const PublicKey otherKey = X509(cmstest::rsaSigner().certificate).publicKey(KeyByteOrder::X509);
    const PublicKey otherGost{zs::Bytes(64, 0x5A)};
    EXPECT_TRUE(provider.verifyDetachedSign(content, cms, "vizizo", false, signerKey, ""));
    // The caller's key must match the carried certificate. An RSA key or a different GOST key is
    // refused, while an empty key falls back to the certificate.
    EXPECT_FALSE(provider.verifyDetachedSign(content, cms, "vizizo", false, otherKey, ""));
    EXPECT_FALSE(
        provider.verifyDetachedSign(content, cms, "vizizo", false, otherGost, "1.2.643.7.1.2.1.1.1"));
    EXPECT_TRUE(provider.verifyDetachedSign(content, cms, "vizizo", false, PublicKey(zs::Bytes()), ""));
}

TEST_F(VerifySignVizizoTest, CryptoTypesWithoutVerifier)
{
    CryptoProviderRU provider;
    const PublicKey key{zs::Bytes(64, 1)};
    // Each of these crypto types throws FunctionNotImplemented with the localized text CP-008053.
    for (const char* type : {"zqt", "vipnet", "xccom35", "microsoft", "signalcom"}) {
        SCOPED_TRACE(type);
        try {
            provider.verifyRawSign(bytesOf("data"), zs::Bytes(64, 2), key, "1.2.643.7.1.1.3.2",
                                   "1.2.643.7.1.2.1.1.1", type, false);
            FAIL() << "verified";
        } catch (const FunctionNotImplemented& e) {
            EXPECT_STREQ(e.what(), cp::localization.text("CP-008053"));
        }
    }
    // No CryptoPro CSP on this machine.
    EXPECT_ANY_THROW(getVerifySignEngineSoftware("cryptopro"));
    // An unknown signature algorithm OID is refused as UnsupportedAlgorithm, even with the vizizo
    // type.
    EXPECT_THROW(
        provider.verifyRawSign(bytesOf("data"), zs::Bytes(64, 2), key, "1.2.3.4", "", "vizizo", false),
        UnsupportedAlgorithm);
    // Both factories refuse a null argument with std::invalid_argument.
    EXPECT_THROW(getVerifySignEngineHardware(nullptr), std::invalid_argument);
    EXPECT_THROW(getVerifySignEngineMessagePro(nullptr), std::invalid_argument);
}

TEST_F(VerifySignVizizoTest, DigestEngineFactoryAndTheSessionEngine)
{
    EXPECT_NE(std::dynamic_pointer_cast<DigestVizizo>(getDigestEngine("vizizo")), nullptr);
    // The type must be exactly "vizizo". An empty string and "Vizizo" are refused too.
    for (const char* type : {"zqt", "messagepro", "vipnet", "microsoft", "", "Vizizo"}) {
        SCOPED_TRACE(type);
        EXPECT_THROW(getDigestEngine(type), FunctionNotImplemented);
    }

    CryptoProviderRU provider;
    // The provider has no digest engine until initDigestEngine succeeds.
    EXPECT_EQ(provider.digestEngine(), nullptr);
    provider.initDigestEngine("vizizo");
    const auto engine = provider.digestEngine();
    ASSERT_NE(engine, nullptr);
    // A refused type leaves the engine from the earlier successful call in place.
    EXPECT_THROW(provider.initDigestEngine("zqt"), FunctionNotImplemented);
    EXPECT_EQ(provider.digestEngine(), engine);

    // Two update calls must give the digest of the joined text, and the LITTLE order output must
    // equal OpenSSL's digest bytes.
    engine->init(GOST_R_3411_2012_256, "");
    engine->update(bytesOf("incremental "));
    engine->update(bytesOf("digest"));
    const zs::Bytes digest = engine->doFinal(DigestByteOrder::LITTLE);
    EXPECT_EQ(digest, gostengine::digest("md_gost12_256", bytesOf("incremental digest")));
}

} // namespace

} // namespace tokens_verifysignvizizo_test
