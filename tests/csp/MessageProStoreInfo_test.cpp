// The store information a provider shows for a selected MessagePro container: a token container
// opened for use shows its store id as short name and its PSE path as id; others keep their own id.
#include <gtest/gtest.h>

#include "csp/MessageProFactory.h"
#include "provider/CryptoProviderRU.h"
#include "provider/KeyStoreInfo.h"
#include "tests/csp/MessageProFixture.h"

namespace csp_messageprostoreinfo_test {

using namespace mespro_test;

namespace {

class MessageProStoreInfoTest : public MessageProFixture
{
protected:
    void SetUp() override
    {
        MessageProFixture::SetUp();
        installMessageProKeyStore();
    }

    // A token with a PSE holding a key; its serial reads as store id "0523124044".
    void makeTokenPse(const std::string& path)
    {
        makeToken("rutoken_0001", "1F2E3D4C", "1234");
        mespro::passwordManager()->set(PasswordType::PIN, "0523124044", "1234");
        mespro::checkResponse(mespro::invoke(mespro::pseGeneration, path.c_str(), nullptr, "other", 0));
        mespro::checkResponse(
            mespro::invoke(mespro::newKeysGenerationEx, path.c_str(), "other", nullptr, "other", nullptr));
    }
};

TEST_F(MessageProStoreInfoTest, TokenContainerOpenedForUseShowsItsPsePath)
{
    makeTokenPse("rutoken:\\0001");
    CryptoProviderRU provider;
    provider.selectKeyStore(KEY_STORE_MESSAGEPRO, "rutoken:\\0001", false);
    const KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.type, KEY_STORE_MESSAGEPRO);
    EXPECT_EQ(info.shortName, "0523124044");
    EXPECT_EQ(info.id, "rutoken:\\0001");
    EXPECT_EQ(info.cryptoType, "messagepro");
}

TEST_F(MessageProStoreInfoTest, ContainersOpenedForCreationOrInFoldersKeepTheirId)
{
    makeTokenPse("rutoken:\\0001");
    {
        CryptoProviderRU provider;
        provider.selectKeyStore(KEY_STORE_MESSAGEPRO, "rutoken:\\0001", true);
        const KeyStoreInfo info = provider.getKeyStoreInfo();
        EXPECT_EQ(info.shortName, "");
        EXPECT_EQ(info.id, "0523124044");
    }
    folderWithKey();
    CryptoProviderRU provider;
    provider.selectKeyStore(KEY_STORE_MESSAGEPRO, folder(), false);
    const KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.shortName, "");
    EXPECT_EQ(info.id, folder());
}

} // namespace

} // namespace csp_messageprostoreinfo_test
