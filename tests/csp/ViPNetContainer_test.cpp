// The ViPNet CSP key store: its two container-name forms, the container listing, the installation
// check, the provider types and the digest engine, against the test CSP and OpenSSL's GOST engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapiOracle.h"
#include "CapiStubFixture.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "csp/CryptoApiError.h"
#include "csp/DigestVipNet.h"
#include "csp/ViPNetContainer.h"
#include "pki/AlgorithmIds.h"
#include "provider/KeyRecord.h"

namespace csp_vipnetcontainer_test {

namespace {

// The display marker: two backslashes, "!", a backslash.
const std::string MARK = "\\\\!\\";

std::string cspName(const std::string& code, const std::string& first, const std::string& second)
{
    return "1|2\\5|" + code + "\\17|" + first + "\\8|" + second;
}

std::string displayName(const std::string& token, const std::string& first, const std::string& second)
{
    return MARK + token + "\\" + first + "\\" + second;
}

TEST(ViPNetNames, EveryTokenTypeBothWays)
{
    const std::vector<std::pair<std::string, std::string>> tokens = {
        {"1200", "Rutoken/Rutoken S"},
        {"1250", "Rutoken ECP/Rutoken Lite"},
        {"1400", "eToken GOST/JaCarta GOST"},
        {"2300", "JCDS"},
        {"2350", "JaCarta"},
        {"2500", "ViPNet HSM"},
        {"2700", "A-Key"},
        {"300", "SafeNet eToken (eToken Aladdin)"},
        {"3000", "Infotecs Software Token"},
        {"4000", "ESMART Token"},
        {"5000", "UEC"},
    };
    // Ordered by the code as text.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>(VIPNET_TOKEN_NAMES.begin(),
                                                                VIPNET_TOKEN_NAMES.end())),
              tokens);
    for (const auto& [code, token] : tokens) {
        SCOPED_TRACE(code);
        const std::string display = ViPNetContainer::convertContainerName(cspName(code, "key 1", "C"));
        EXPECT_EQ(display, displayName(token, "key 1", "C"));
        EXPECT_EQ(ViPNetContainer::makeContainerName(display), cspName(code, "key 1", "C"));
    }
}

TEST(ViPNetNames, FormsAndNamesWithoutMarkers)
{
    const std::string csp = "1|2\\5|1250\\17|R\\8|C";
    const std::string display = "\\\\!\\Rutoken ECP/Rutoken Lite\\R\\C";
    EXPECT_EQ(ViPNetContainer::convertContainerName(csp), display);
    EXPECT_EQ(ViPNetContainer::makeContainerName(display), csp);
    // Items after the last ones the patterns hold are dropped.
    EXPECT_EQ(ViPNetContainer::makeContainerName(display + "\\extra"), csp);
    EXPECT_EQ(ViPNetContainer::convertContainerName(csp + "\\extra"), display);

    for (const std::string name : {"", "R", "\\\\!", "1|2\\5", "\\\\.\\HDIMAGE\\key", "plain name", "Ключ"}) {
        EXPECT_EQ(ViPNetContainer::makeContainerName(name), name);
        EXPECT_EQ(ViPNetContainer::convertContainerName(name), name);
    }
}

TEST(ViPNetNames, BadNamesFail)
{
    // A typing error in the token name.
    EXPECT_THROW(ViPNetContainer::makeContainerName(displayName("Rutoken ECP/Rutoken Lit", "R", "C")),
                 UnknownDevice);
    EXPECT_THROW(ViPNetContainer::makeContainerName(MARK + "JaCarta\\R"), std::out_of_range);
    EXPECT_THROW(ViPNetContainer::makeContainerName(MARK), std::out_of_range);
    EXPECT_THROW(ViPNetContainer::convertContainerName(cspName("9999", "R", "C")), std::out_of_range);
    EXPECT_THROW(ViPNetContainer::convertContainerName("1|2\\5|1250\\17|R"), std::out_of_range);
    EXPECT_THROW(ViPNetContainer::convertContainerName("1|2\\5|"), std::out_of_range);
    // A first item opening with "8|" reads back from the CSP form as other items.
    for (const std::string first : {"8|", "8|x"}) {
        SCOPED_TRACE(first);
        EXPECT_THROW(ViPNetContainer::makeContainerName(MARK + "A-Key\\" + first + "\\C"), std::out_of_range);
    }
    // Such a name read from the CSP still converts, and is then refused rather than mapped elsewhere.
    const std::string odd = ViPNetContainer::convertContainerName("1|2\\5|2700\\8|\\8|\\\\!\\\\%\\2");
    EXPECT_THROW(ViPNetContainer::makeContainerName(odd), std::out_of_range);
}

class ViPNetStore : public capitest::CapiStubTest
{
protected:
    // The names the CSP enumerates, one a line, as bytes.
    void enumerates(const std::vector<std::string>& names) const
    {
        std::ofstream out(home() / "vipnet-names", std::ios::binary);
        for (const std::string& name : names) {
            out << name << '\n';
        }
    }
    capitest::Oracle oracle() const { return capitest::Oracle(home() / "oracle"); }
};

TEST_F(ViPNetStore, ListingKeepsTheCspOrderAndEveryName)
{
    const std::string keyCp1251 = "\xCA\xEB\xFE\xF7"; // "Ключ" in Windows-1251
    enumerates({
        cspName("3000", keyCp1251, "C"),
        cspName("1250", "R", "C"),
        cspName("9999", "R", "C"), // a token type not in the table
        cspName("3000", keyCp1251, "C"),
        "1|2\\5|1250\\17|R", // too few items
        "plain",
        cspName("2500", "H", "1"),
    });
    EXPECT_EQ(ViPNetContainer::enumerateContainers(), (std::vector<std::string>{
                                                          displayName("Infotecs Software Token", "Ключ", "C"),
                                                          displayName("Rutoken ECP/Rutoken Lite", "R", "C"),
                                                          cspName("9999", "R", "C"),
                                                          displayName("Infotecs Software Token", "Ключ", "C"),
                                                          "1|2\\5|1250\\17|R",
                                                          "plain",
                                                          displayName("ViPNet HSM", "H", "1"),
                                                      }));
    // The longest name's size, the first name, then six more and the end of the list.
    EXPECT_EQ(controls().enumerationFlags(), "(19) 19 1A 1A 1A 1A 1A 1A 1A");
    EXPECT_EQ(controls().acquisitions(), "-\t2\tF0000000\n");
}

TEST_F(ViPNetStore, ListingOfAnEmptyOrMissingCsp)
{
    EXPECT_TRUE(ViPNetContainer::enumerateContainers().empty());
    EXPECT_EQ(controls().enumerationFlags(), "(19)");

    enumerates({cspName("1250", "R", "C")});
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_TRUE(ViPNetContainer::enumerateContainers().empty());
    controls().failNext("CryptGetProvParam", 0x80090020);
    EXPECT_TRUE(ViPNetContainer::enumerateContainers().empty());
    capi::setCspLibDir("/nonexistent/");
    EXPECT_TRUE(ViPNetContainer::enumerateContainers().empty());
}

TEST_F(ViPNetStore, InstalledOnlyUnderInfotecsName)
{
    ViPNetContainer::checkInstalled(); // the test CSP's own name for type 2
    EXPECT_EQ(controls().acquisitions(), "-\t2\tF0000020\n");
    for (const char* vendor : {"Infotecs", "Infotecs CSP 4"}) {
        controls().setVendor(2, vendor);
        EXPECT_NO_THROW(ViPNetContainer::checkInstalled()) << vendor;
    }
    for (const char* vendor : {"infotecs", "Infotecs1", "Infotec", "Crypto-Pro GOST R 34.10-2012 CSP", ""}) {
        controls().setVendor(2, vendor);
        EXPECT_THROW(ViPNetContainer::checkInstalled(), ViPNetCSPLoadError) << vendor;
        EXPECT_THROW(ViPNetContainer(), ViPNetCSPLoadError) << vendor;
        EXPECT_THROW(ViPNetContainer("name"), ViPNetCSPLoadError) << vendor;
    }
    controls().setVendor(2, nullptr);
    controls().failNext("CryptAcquireContextA", 0x80090017); // type 2 not defined
    EXPECT_THROW(ViPNetContainer::checkInstalled(), ViPNetCSPLoadError);
    controls().failNext("CryptAcquireContextA", 0x80090020); // other errors pass unchanged
    EXPECT_THROW(ViPNetContainer::checkInstalled(), capi::Error);
    capi::setCspLibDir("/nonexistent/");
    EXPECT_THROW(ViPNetContainer::checkInstalled(), ViPNetCSPLoadError);
}

TEST_F(ViPNetStore, StoresAndTheirIds)
{
    const ViPNetContainer named(displayName("Rutoken ECP/Rutoken Lite", "R", "C"));
    EXPECT_EQ(named.id(), cspName("1250", "R", "C"));
    EXPECT_EQ(ViPNetContainer("\\\\.\\HDIMAGE\\plain").id(), "\\\\.\\HDIMAGE\\plain");
    // The CSP is asked only whether it is installed.
    EXPECT_EQ(controls().acquisitions(), "-\t2\tF0000020\n-\t2\tF0000020\n");
    EXPECT_THROW(ViPNetContainer(displayName("Rutoken", "R", "C")), UnknownDevice);
    EXPECT_THROW(ViPNetContainer(MARK + "JaCarta\\R"), std::out_of_range);

    ViPNetContainer fresh;
    EXPECT_EQ(fresh.id().size(), 32u);
    EXPECT_EQ(fresh.id().find_first_not_of("0123456789ABCDEF"), std::string::npos) << fresh.id();
    EXPECT_NE(ViPNetContainer().id(), fresh.id());
    EXPECT_EQ(fresh.provType(), 2);
    EXPECT_EQ(fresh.cryptoType(), "vipnet");
    EXPECT_EQ(fresh.type(), KEY_STORE_VIPNET);
    EXPECT_EQ(fresh.signParamsOid(), 105);
    EXPECT_EQ(fresh.keyAliasParam(), 6);
    EXPECT_NE(std::dynamic_pointer_cast<DigestVipNet>(fresh.digestEngine()), nullptr);
    // The CSP chooses the parameter set.
    EXPECT_TRUE(fresh.isAlgParamsValid(GOST_R_3410_2001, "1.2.643.2.2.35.2"));
    EXPECT_TRUE(fresh.isAlgParamsValid(GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.2"));
    EXPECT_TRUE(fresh.isAlgParamsValid(SHA_256, ""));
}

TEST_F(ViPNetStore, ProviderTypesOfStoreAndDigestEngine)
{
    ViPNetContainer store;
    const DigestVipNet engine;
    const std::vector<std::pair<const AlgorithmId*, int>> types = {
        {&GOST_R_3410_2001, 2},
        {&GOST_R_3410_2001_GOST_R_3411_1994, 2},
        {&ECR_3410_2001, 2},
        {&GOST_R_3411_1994, 2},
        {&GOST_R_3410_2012_256, 77},
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, 77},
        {&GOST_R_3411_2012_256, 77},
        {&GOST_R_3410_2012_512, 78},
        {&GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, 78},
        {&GOST_R_3411_2012_512, 78},
    };
    for (const auto& [algorithm, type] : types) {
        EXPECT_EQ(store.providerTypeByAlgorithm(*algorithm), type) << algorithm->name();
        EXPECT_EQ(engine.providerTypeByAlgorithm(*algorithm), type) << algorithm->name();
    }
    for (const AlgorithmId* refused : {&SHA_256, &SHA_1, &RSA_ENCRYPTION}) {
        EXPECT_THROW(store.providerTypeByAlgorithm(*refused), UnsupportedAlgorithm) << refused->name();
        EXPECT_THROW(engine.providerTypeByAlgorithm(*refused), UnsupportedAlgorithm) << refused->name();
    }
    EXPECT_EQ(DigestCryptoApi().providerTypeByAlgorithm(SHA_256), 80);
    DigestVipNet digest;
    EXPECT_THROW(digest.init(SHA_256, ""), UnsupportedAlgorithm);
}

TEST_F(ViPNetStore, DigestsEqualOpenSslGostDigests)
{
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        const char* opensslDigest;
        uint32_t providerType;
    };
    const Case cases[] = {
        {&GOST_R_3411_1994, "1.2.643.2.2.30.1", "md_gost94", 2},
        {&GOST_R_3411_2012_256, "", "md_gost12_256", 77},
        {&GOST_R_3411_2012_512, "", "md_gost12_512", 78},
    };
    zs::Bytes data(517);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const capitest::Oracle oracle = this->oracle();
    oracle.write("data", data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opensslDigest);
        std::string expected =
            oracle.output(std::string("openssl dgst -engine gost -") + c.opensslDigest + " -r data");
        expected = expected.substr(0, expected.find(' '));
        std::transform(expected.begin(), expected.end(), expected.begin(),
                       [](char ch) { return static_cast<char>(std::toupper(ch)); });
        ASSERT_FALSE(expected.empty()) << "OpenSSL's GOST engine did not answer";

        DigestVipNet engine;
        engine.init(*c.algorithm, c.paramSet);
        EXPECT_EQ(controls().lastProviderType(), c.providerType);
        engine.update(zs::Bytes(data.begin(), data.begin() + 100));
        engine.update(zs::Bytes(data.begin() + 100, data.end()));
        EXPECT_EQ(conv::bytes_to_hex(engine.doFinal(DigestByteOrder::LITTLE)), expected);
    }
}

TEST_F(ViPNetStore, VerifiesOpenSslSignatures)
{
    const capitest::GostSigned made =
        capitest::opensslGostSignature(oracle(), "gost2012_256", "A", "md_gost12_256", 64);
    ASSERT_EQ(made.signature.size(), 64u) << "OpenSSL's GOST engine did not sign";
    ViPNetContainer store;
    const AlgorithmId& algorithm = GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN;
    EXPECT_TRUE(
        store.verifySign(made.data, made.signature, made.publicKey, algorithm, "1.2.643.2.2.35.1", false));
    zs::Bytes changed = made.signature;
    changed[10] ^= 0x04;
    EXPECT_FALSE(store.verifySign(made.data, changed, made.publicKey, algorithm, "1.2.643.2.2.35.1", false));
}

// The base class makes the key under ViPNet's provider type of the algorithm; the store signs and
// checks its own signature.
TEST_F(ViPNetStore, NewKeyUnderViPNetTypes)
{
    const struct
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        uint32_t providerType;
        size_t keySize;
    } cases[] = {
        {&GOST_R_3410_2012_256, "1.2.643.2.2.35.1", 77, 64},
        {&GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", 78, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm->name());
        ViPNetContainer store;
        store.createNewKey("\\\\.\\HDIMAGE\\" + store.id(), 0, *c.algorithm, c.paramSet, "", L"");
        EXPECT_EQ(controls().lastProviderType(), c.providerType);
        EXPECT_EQ(store.provType(), c.providerType);
        const KeyStore::KeyPtr key = store.key();
        const zs::Bytes publicKey = store.getPublicKey(key);
        ASSERT_EQ(publicKey.size(), c.keySize);
        const zs::Bytes message = {'d', 'o', 'c'};
        const std::vector<zs::Bytes> signatures = store.sign(key, {message}, false);
        ASSERT_EQ(signatures.size(), 1u);
        EXPECT_TRUE(store.verifySign(message, signatures[0], publicKey, key->signAlgorithm(), c.paramSet, false));
    }
}

} // namespace

} // namespace csp_vipnetcontainer_test
