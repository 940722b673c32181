// The Signal-COM CSP key store against the test CSP: the installation check, how a named container
// is found among the provider types (the test CSP's acquisition log shows each attempt), new
// containers, the parameter sets a new key may have, and the Windows build's factories.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CapiOracle.h"
#include "CapiStubFixture.h"
#include "common/CryptoProviderErrors.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"
#include "csp/DigestCryptoApi.h"
#include "csp/SignalComContainer.h"
#include "csp/ViPNetContainer.h"
#include "csp/WindowsCspStores.h"
#include "pki/AlgorithmIds.h"
#include "provider/KeyStoreFactories.h"

namespace csp_signalcomcontainer_test {

namespace {

constexpr uint32_t NTE_KEYSET_NOT_DEF = 0x80090019; // capi::NoContainer
constexpr uint32_t NTE_SILENT_CONTEXT = 0x80090022; // capi::SilentContext

class SignalComStore : public capitest::CapiStubTest
{
protected:
    void SetUp() override
    {
        capitest::CapiStubTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const uint32_t type : {75u, 80u, 81u}) {
            controls().setVendor(type, "Signal-COM GOST Test CSP");
        }
        std::filesystem::create_directories(home() / "containers" / "box");
    }
    void TearDown() override
    {
        SignalComContainer::setProviderOpener({});
        capitest::CapiStubTest::TearDown();
    }
    // The acquisitions after the installation check.
    std::string attempts() const
    {
        const std::string all = controls().acquisitions();
        const std::string check = "-\t75\tF0000000\n";
        EXPECT_EQ(all.substr(0, check.size()), check);
        return all.substr(std::min(check.size(), all.size()));
    }
};

TEST_F(SignalComStore, InstalledOnlyUnderSignalComName)
{
    for (const char* vendor : {"Signal-COM", "Signal-COM CSP"}) {
        controls().setVendor(75, vendor);
        EXPECT_NO_THROW(SignalComContainer::checkInstalled()) << vendor;
    }
    for (const char* vendor :
         {"signal-com", "Signal-COM1", "Signal-CO", "Crypto-Pro GOST R 34.10-2012 CSP"}) {
        controls().setVendor(75, vendor);
        EXPECT_THROW(SignalComContainer::checkInstalled(), SignalComCSPLoadError) << vendor;
        EXPECT_THROW(SignalComContainer(), SignalComCSPLoadError) << vendor;
        EXPECT_THROW(SignalComContainer("box"), SignalComCSPLoadError) << vendor;
    }
    controls().setVendor(75, "Signal-COM");
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_THROW(SignalComContainer::checkInstalled(), SignalComCSPLoadError);
    capi::setCspLibDir("/nonexistent/");
    EXPECT_THROW(SignalComContainer::checkInstalled(), SignalComCSPLoadError);
}

TEST_F(SignalComStore, FoundUnderTheFirstTypeThatHoldsIt)
{
    controls().setTypeKnob(81, NTE_KEYSET_NOT_DEF, 0, nullptr);
    const SignalComContainer store("box");
    EXPECT_EQ(store.id(), "box");
    EXPECT_EQ(store.provType(), 80);
    EXPECT_EQ(attempts(), "box\t81\t40\nbox\t80\t40\n");
}

TEST_F(SignalComStore, SilentRefusalRetriesWithDialogues)
{
    // The CSP reports another name after its dialogue: Windows-1251 "Ключ 2".
    controls().setTypeKnob(81, 0, NTE_SILENT_CONTEXT, "\xCA\xEB\xFE\xF7 2");
    const SignalComContainer store("box");
    EXPECT_EQ(store.id(), "Ключ 2");
    EXPECT_EQ(store.provType(), 81);
    EXPECT_EQ(attempts(), "box\t81\t40\nbox\t81\t0\n");
}

TEST_F(SignalComStore, NoTypeHoldsTheName)
{
    for (const uint32_t type : {75u, 80u, 81u}) {
        controls().setTypeKnob(type, NTE_KEYSET_NOT_DEF, 0, nullptr);
    }
    EXPECT_THROW(SignalComContainer("box"), KeyStoreNotSelected);
    EXPECT_EQ(attempts(), "box\t81\t40\nbox\t80\t40\nbox\t75\t40\n");
}

TEST_F(SignalComStore, EmptyReportedNameSelectsNothing)
{
    controls().setTypeKnob(81, 0, NTE_SILENT_CONTEXT, "");
    EXPECT_THROW(SignalComContainer("box"), KeyStoreNotSelected);
}

// The CryptoAPI layer raises neither AccessDenied nor FunctionCanceled itself: the seam stands in
// for a CSP that does.
TEST_F(SignalComStore, RefusalsOfTheSecondAttempt)
{
    const auto construct = [] { SignalComContainer store("box"); };
    int dialogues = 0;
    SignalComContainer::setProviderOpener([&dialogues](std::string_view name, capi::PROV_TYPE type,
                                                       capi::Dword flags) -> std::shared_ptr<capi::Provider> {
        if (!name.empty() && flags == 0x40) {
            throw AccessDenied();
        }
        if (!name.empty()) {
            ++dialogues;
            if (dialogues == 1) {
                throw FunctionCanceled();
            }
            if (dialogues == 2) {
                throw capi::NoContainer();
            }
        }
        return std::make_shared<capi::Provider>(name, type, flags);
    });
    EXPECT_THROW(construct(), KeyStoreNotSelected);
    // Any other error of the second attempt ends the search and reaches the caller.
    EXPECT_THROW(construct(), capi::NoContainer);
    const SignalComContainer store("box");
    EXPECT_EQ(store.id(), "box");
    EXPECT_EQ(store.provType(), 81);
    EXPECT_EQ(dialogues, 3);
    // Only the installation checks and the last store's dialogue reached the CSP.
    EXPECT_EQ(controls().acquisitions(), "-\t75\tF0000000\n-\t75\tF0000000\n-\t75\tF0000000\nbox\t81\t0\n");
}

TEST_F(SignalComStore, NewContainerAndItsOperations)
{
    SignalComContainer store;
    EXPECT_EQ(store.id().size(), 32u);
    EXPECT_EQ(store.id().find_first_not_of("0123456789ABCDEF"), std::string::npos) << store.id();
    EXPECT_EQ(store.provType(), 75);
    EXPECT_EQ(store.cryptoType(), "signalcom");
    EXPECT_EQ(store.type(), KEY_STORE_SIGNALCOM);
    EXPECT_EQ(store.signParamsOid(), 106);
    EXPECT_EQ(store.keyAliasParam(), 6);
    const auto engine = store.digestEngine();
    EXPECT_NE(std::dynamic_pointer_cast<DigestCryptoApi>(engine), nullptr);
    EXPECT_EQ(controls().acquisitions(), "-\t75\tF0000000\n");

    // The base class's provider types.
    EXPECT_EQ(store.providerTypeByAlgorithm(GOST_R_3410_2001), 75);
    EXPECT_EQ(store.providerTypeByAlgorithm(GOST_R_3411_1994), 75);
    EXPECT_EQ(store.providerTypeByAlgorithm(GOST_R_3410_2012_256), 80);
    EXPECT_EQ(store.providerTypeByAlgorithm(GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN), 81);
    EXPECT_THROW(store.providerTypeByAlgorithm(SHA_256), UnsupportedAlgorithm);
}

TEST_F(SignalComStore, ParameterSetsOfNewKeys)
{
    SignalComContainer store;
    const std::string A = "1.2.643.2.2.35.1";
    const std::string B = "1.2.643.2.2.35.2";
    const std::string tc26A = "1.2.643.7.1.2.1.2.1";
    const std::string tc26B = "1.2.643.7.1.2.1.2.2";
    const struct
    {
        const AlgorithmId* algorithm;
        std::string paramsOid;
        bool valid;
    } pairs[] = {
        {&GOST_R_3410_2001, A, true},
        {&GOST_R_3410_2001_GOST_R_3411_1994, A, true},
        {&ECR_3410_2001, A, true},
        {&GOST_R_3410_2001, B, false},
        {&GOST_R_3410_2001, tc26A, false},
        {&GOST_R_3410_2012_256, A, true},
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, A, true},
        {&GOST_R_3410_2012_256, B, false},
        {&GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false},
        {&GOST_R_3410_2012_512, tc26A, true},
        {&GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, tc26A, true},
        {&GOST_R_3410_2012_512, tc26B, false},
        {&GOST_R_3410_2012_512, A, false},
        {&GOST_R_3411_1994, A, false}, // a digest id
        {&GOST_R_3410_2001, A + " ", false},
        {&SHA_256, A, false},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(store.isAlgParamsValid(*pair.algorithm, pair.paramsOid), pair.valid)
            << pair.algorithm->name() << " " << pair.paramsOid;
    }
}

TEST_F(SignalComStore, VerifiesOpenSslSignatures)
{
    const capitest::Oracle oracle(home() / "oracle");
    const capitest::GostSigned made =
        capitest::opensslGostSignature(oracle, "gost2012_512", "A", "md_gost12_512", 128);
    ASSERT_EQ(made.signature.size(), 128u) << "OpenSSL's GOST engine did not sign";
    SignalComContainer store;
    const AlgorithmId& algorithm = GOST_R_3410_2012_512;
    EXPECT_TRUE(
        store.verifySign(made.data, made.signature, made.publicKey, algorithm, "1.2.643.7.1.2.1.2.1", true));
    zs::Bytes changed = made.data;
    changed[0] ^= 0x01;
    EXPECT_FALSE(
        store.verifySign(changed, made.signature, made.publicKey, algorithm, "1.2.643.7.1.2.1.2.1", true));
}

TEST_F(SignalComStore, FactoriesOfTheWindowsBuild)
{
    // Registered only by the Windows library's loading, or by a caller such as this test.
    EXPECT_FALSE(crypto::hasKeyStoreFactory(KEY_STORE_SIGNALCOM));
    EXPECT_FALSE(crypto::hasKeyStoreFactory(KEY_STORE_VIPNET));
    capi::registerWindowsStores();
    const auto named = crypto::createKeyStore(KEY_STORE_SIGNALCOM, "box", false);
    EXPECT_NE(std::dynamic_pointer_cast<SignalComContainer>(named), nullptr);
    EXPECT_EQ(named->id(), "box");
    EXPECT_EQ(crypto::createKeyStore(KEY_STORE_SIGNALCOM, "", true)->id().size(), 32u);
    const auto vipnet = crypto::createKeyStore(KEY_STORE_VIPNET, "\\\\!\\JaCarta\\R\\C", false);
    EXPECT_NE(std::dynamic_pointer_cast<ViPNetContainer>(vipnet), nullptr);
    EXPECT_EQ(vipnet->id(), "1|2\\5|2350\\17|R\\8|C");
    EXPECT_EQ(crypto::createKeyStore(KEY_STORE_VIPNET, "", true)->type(), KEY_STORE_VIPNET);
    capi::unregisterWindowsStores();
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_VIPNET, "", true), KeyStoreNotSelected);
}

} // namespace

} // namespace csp_signalcomcontainer_test
