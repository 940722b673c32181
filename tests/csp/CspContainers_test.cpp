// Container listing of the CryptoAPI key-store types, on this machine and through the layer's
// services as the registry calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "csp/CryptoApiContainer.h"
#include "csp/CryptoProContainer.h"
#include "provider/CryptoEngine.h"
#include "provider/CspServices.h"

namespace csp_cspcontainers_test {

namespace {

// Records what the registry asks of the CryptoAPI layer.
class RecordingCsp : public crypto::CspServices
{
public:
    void checkCryptoProInstalled() override { ++checks; }
    std::vector<std::string> availableContainers(const std::vector<uint8_t>& types, uint32_t flags) override
    {
        providerTypes = types;
        enumerationFlags = flags;
        return {"\\\\.\\HDIMAGE\\a", "\\\\.\\HDIMAGE\\b"};
    }
    int checks = 0;
    std::vector<uint8_t> providerTypes;
    uint32_t enumerationFlags = 0;
};

class CspContainersTest : public ::testing::Test
{
protected:
    void SetUp() override { capi::installServices(); }
    void TearDown() override { capi::installServices(); }
};

} // namespace

TEST_F(CspContainersTest, CryptoProIsNotInstalledOnThisMachine)
{
    ASSERT_FALSE(std::filesystem::exists("/opt/cprocsp/lib/amd64/libcapi10.so"));
    EXPECT_THROW(CryptoProContainer::checkInstalled(), CryptoProCSPLoadError);
    try {
        crypto::getContainers(KEY_STORE_CRYPTOPRO);
        FAIL() << "no exception";
    } catch (const CryptoProCSPLoadError& e) {
        EXPECT_STREQ(e.what(), cp::localization.get("CP-008048"));
    }
    EXPECT_TRUE(capi::availableContainers({75, 80}, 16).empty());
    EXPECT_TRUE(capi::availableContainers({}, 0).empty());
}

TEST_F(CspContainersTest, WithoutTheLayerNothingIsInstalled)
{
    crypto::setCspServices(nullptr);
    EXPECT_THROW(crypto::getContainers(KEY_STORE_CRYPTOPRO), CryptoProCSPLoadError);
}

TEST_F(CspContainersTest, OnlyTheCryptoProTypeHasContainers)
{
    const auto csp = std::make_shared<RecordingCsp>();
    crypto::setCspServices(csp);
    EXPECT_EQ(crypto::getContainers(KEY_STORE_CRYPTOPRO),
              (std::vector<std::string>{"\\\\.\\HDIMAGE\\a", "\\\\.\\HDIMAGE\\b"}));
    EXPECT_EQ(csp->checks, 1);
    EXPECT_EQ(csp->providerTypes, (std::vector<uint8_t>{75}));
    EXPECT_EQ(csp->enumerationFlags, 16u);

    for (const KeyStoreType type : {KEY_STORE_TOKEN, KEY_STORE_FILE, KEY_STORE_QUORRA, KEY_STORE_SIGNALCOM,
                                    KEY_STORE_FOLDER, KEY_STORE_MESSAGEPRO, KEY_STORE_CRYPTOCOM,
                                    KEY_STORE_VIPNET, KEY_STORE_CAPI, static_cast<KeyStoreType>(10)}) {
        EXPECT_THROW(crypto::getContainers(type), FunctionNotImplemented) << type;
    }
    EXPECT_EQ(csp->checks, 1);
}

} // namespace csp_cspcontainers_test
