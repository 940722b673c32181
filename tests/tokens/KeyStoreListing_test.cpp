// The provider's key-store listing, selection, store information and crypto-type queries over the
// token layer's device detection: on the card bench with the Rutoken stand-in module and the
// Quorra token, and with a scripted detection for the cache rules and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "provider/CryptoProviderRU.h"
#include "provider/DeviceDetection.h"
#include "provider/ProductProbes.h"
#include "quorra/QuorraToken.h"
#include "tests/provider/StubKeyStore.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tokens/DeviceDetector.h"
#include "tokens/HardwareDevice.h"
#include "vcard/BenchTest.h"

namespace tokens_keystorelisting_test {

namespace {

using vcard::Bytes;

const Bytes RUTOKEN_ATR = {0x3B, 0x8B, 0x01, 0x52, 0x75, 0x74, 0x6F, 0x6B,
                           0x65, 0x6E, 0x20, 0x45, 0x43, 0x50, 0xA0};
const Bytes GET_DATA = {0x00, 0xCA, 0x01, 0x89, 0x0C};
// RuToken2 (model byte 00), family 1E 02.
const Bytes RUTOKEN_2_ANSWER = {0x20, 0x00, 0x00, 0x00, 0x1E, 0x02, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
const Bytes UNKNOWN_MODEL_ANSWER = {0x20, 0x00, 0x00, 0x00, 0x19, 0x02, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};

// The token detection without the products above the core (which the test binary may link in):
// the scan then lists tokens only.
void installTokensOnly()
{
    installTokenDetection();
    crypto::registerProductProbe(crypto::Product::MessagePro, {});
    crypto::registerProductProbe(crypto::Product::CryptoCom, {});
}

// Exposes the cache.
class Provider : public CryptoProviderRU
{
public:
    using CryptoProviderRU::cacheKeyStore;
    using CryptoProviderRU::keyStores;

    std::vector<std::string> cachedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& entry : keyStores()) {
            ids.push_back(entry.first);
        }
        return ids;
    }
};

std::shared_ptr<vcard::Card> rutokenCard(const Bytes& answer)
{
    auto card = std::make_shared<vcard::Card>(RUTOKEN_ATR);
    card->on(GET_DATA, answer);
    return card;
}

class RutokenListing : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Aktiv Rutoken ECP"; }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        installTokensOnly();
        rt = std::make_unique<rttest::RtControl>();
        rt->oneToken(bench().reader(0), "0A1B2C3D");
        rt->configure(2, "description", bench().reader(1).c_str());
        rt->configure(2, "serial", "0000BEEF");
    }

    std::unique_ptr<rttest::RtControl> rt;
    Provider provider;
};

const std::string FIRST_ID = "0169552957";
const std::string SECOND_ID = "0000048879";

TEST_F(RutokenListing, TwoTokensInReaderOrderAndARemovedOneErasedAlone)
{
    insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    insert(rutokenCard(RUTOKEN_2_ANSWER), 1);
    auto file = std::make_shared<StubKeyStore>();
    provider.cacheKeyStore("/some/file", file, true);

    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{FIRST_ID, SECOND_ID}));
    const auto first = provider.keyStores().at(FIRST_ID);

    insertion(1).remove();
    bench().waitForCard(1, false);
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{FIRST_ID}));
    EXPECT_EQ(provider.cachedIds(), (std::vector<std::string>{"/some/file", FIRST_ID}));
    // The store of a card still present is the one cached before, with its secrets.
    EXPECT_EQ(provider.keyStores().at(FIRST_ID), first);
    EXPECT_EQ(provider.keyStores().at("/some/file"), file);
    // A Quorra listing neither sees nor erases the Rutoken.
    EXPECT_TRUE(provider.keyStoreList(KEY_STORE_QUORRA).empty());
    EXPECT_EQ(provider.keyStores().count(FIRST_ID), 1u);
}

TEST_F(RutokenListing, CardsTheDetectionDoesNotKnowAreSkipped)
{
    auto unknown = insert(rutokenCard(UNKNOWN_MODEL_ANSWER), 0);
    insert(rutokenCard(RUTOKEN_2_ANSWER), 1);
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{SECOND_ID}));
    // A card refusing the query is skipped as well.
    unknown->on(GET_DATA, Bytes{0x6D, 0x00});
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{SECOND_ID}));
    EXPECT_EQ(provider.cachedIds(), (std::vector<std::string>{SECOND_ID}));
}

TEST_F(RutokenListing, SelectionOfAPresentAndOfAnUnknownDevice)
{
    auto card = insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    try {
        provider.selectKeyStore(KEY_STORE_TOKEN, "4242424242", false);
        FAIL() << "selected";
    } catch (const DeviceNotFound& e) {
        EXPECT_EQ(e.serial(), "4242424242");
    }
    EXPECT_EQ(provider.getKeyStoreId(), "");
    EXPECT_THROW(provider.getKeyStoreInfo(), KeyStoreNotSelected);

    provider.selectKeyStore(KEY_STORE_TOKEN, FIRST_ID, false);
    EXPECT_EQ(provider.getKeyStoreId(), FIRST_ID);
    const KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.type, KEY_STORE_TOKEN);
    EXPECT_EQ(info.id, FIRST_ID);
    EXPECT_EQ(info.cryptoType, "rutoken_2");
    EXPECT_EQ(info.cryptoName, "СКЗИ \"Рутокен ЭЦП 2.0\"");
    EXPECT_EQ(info.chipType, "RUTOKEN_ECP_2-401");
    EXPECT_EQ(info.shortName, "Рутокен ЭЦП 2.0");
    EXPECT_TRUE(info.loginRequired);
    EXPECT_FALSE(info.isUserPinLocked);
    EXPECT_FALSE(info.isAdminPinLocked);

    // A cached id is reused without listing, even after its card went.
    insertion(0).remove();
    bench().waitForCard(0, false);
    card->clearLog();
    provider.selectKeyStore(KEY_STORE_TOKEN, FIRST_ID, false);
    EXPECT_EQ(provider.getKeyStoreId(), FIRST_ID);
    EXPECT_TRUE(card->log().empty());
}

TEST_F(RutokenListing, PinBlockedFlagsReachTheStoreInformation)
{
    rt->configure(1, "flags", "0x0044040C"); // both PINs locked beside the usual flags
    insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    provider.selectKeyStore(KEY_STORE_TOKEN, FIRST_ID, false);
    const KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_TRUE(info.isUserPinLocked);
    EXPECT_TRUE(info.isAdminPinLocked);
}

TEST_F(RutokenListing, AvailableCryptoSortsThenFilters)
{
    // The Quorra token is known by its ATR before the reader name is looked at.
    auto token = std::make_shared<quorra_card::Token>();
    insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    insert(quorra_card::Token::makeCard(token), 1);

    EXPECT_EQ(provider.availableCrypto({"zqt", "rutoken_2"}), (std::vector<std::string>{"rutoken_2", "zqt"}));
    EXPECT_EQ(provider.availableCrypto({}), (std::vector<std::string>{"rutoken_2", "zqt"}));
    EXPECT_EQ(provider.availableCrypto({"zqt", "cryptopro"}), (std::vector<std::string>{"zqt"}));
    EXPECT_EQ(provider.availableCrypto({"rutoken_3", "ZQT"}), (std::vector<std::string>{}));
    // The scan keeps nothing in the cache.
    EXPECT_TRUE(provider.cachedIds().empty());
}

TEST_F(RutokenListing, TwoTokensOfOneModelGiveTheIdOnce)
{
    insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    insert(rutokenCard(RUTOKEN_2_ANSWER), 1);
    EXPECT_EQ(provider.availableCrypto({}), (std::vector<std::string>{"rutoken_2"}));
}

TEST_F(RutokenListing, VersionsListTheReadersOnceWhenNoDeviceIsCached)
{
    auto token = std::make_shared<quorra_card::Token>();
    auto card = insert(rutokenCard(RUTOKEN_2_ANSWER), 0);
    insert(quorra_card::Token::makeCard(token), 1);

    EXPECT_EQ(provider.cryptoTypeVersion("rutoken_2"), "401");
    EXPECT_EQ(provider.cachedIds(), (std::vector<std::string>{FIRST_ID}));
    card->clearLog();
    EXPECT_EQ(provider.cryptoTypeVersion("rutoken_2"), "401");
    EXPECT_TRUE(card->log().empty()) << "a cached device is not asked again";

    EXPECT_EQ(provider.cryptoTypeVersion("zqt"), "6");
    EXPECT_EQ(provider.cryptoTypeVersion("rutoken_3"), "null");
    EXPECT_EQ(provider.cryptoTypeVersion("std"), "");
    EXPECT_THROW(provider.cryptoTypeVersion("rutoken_9"), UnknownCryptoType);
    const auto device = provider.getAnyHardwareDevice("rutoken_2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->id(), FIRST_ID);
    EXPECT_THROW(provider.getAnyHardwareDevice("rutoken_3"), DeviceNotFound);
}

class QuorraListing : public vcard::BenchTest
{
protected:
    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        installTokensOnly();
    }

    Provider provider;
};

TEST_F(QuorraListing, UnusableTokenFailsTheListingAndIsLeftOutOfTheScan)
{
    auto blocked = std::make_shared<quorra_card::Token>();
    auto ready = std::make_shared<quorra_card::Token>();
    ready->update([](quorra_card::State& s) { s.serial = {0x01, 0x02, 0x03, 0x04}; });
    insert(quorra_card::Token::makeCard(ready), 0);
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_QUORRA).size(), 1u);
    insert(quorra_card::Token::makeCard(blocked, 0x04), 1);
    EXPECT_THROW(provider.keyStoreList(KEY_STORE_QUORRA), PinBlocked);
    EXPECT_EQ(provider.availableCrypto({}), (std::vector<std::string>{"zqt"}));
    // The type-0 listing does not know either token by ATR.
    EXPECT_TRUE(provider.keyStoreList(KEY_STORE_TOKEN).empty());
}

TEST_F(QuorraListing, SelectingAQuorraGivesItsStoreInformation)
{
    auto token = std::make_shared<quorra_card::Token>();
    insert(quorra_card::Token::makeCard(token), 0);
    provider.selectKeyStore(KEY_STORE_QUORRA, "10-59-70-59", false);
    const KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.type, KEY_STORE_QUORRA);
    EXPECT_EQ(info.id, "10-59-70-59");
    EXPECT_EQ(info.cryptoType, "zqt");
    EXPECT_EQ(info.chipType, "QUORRA-006");
    EXPECT_TRUE(info.loginRequired);
    EXPECT_TRUE(info.isUserPinChanged);
}

class NoReaders : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return ""; }
};

TEST_F(NoReaders, NothingAvailableAndNothingToSelect)
{
    installTokensOnly();
    Provider provider;
    EXPECT_TRUE(provider.availableCrypto({}).empty());
    EXPECT_TRUE(provider.keyStoreList(KEY_STORE_TOKEN).empty());
    EXPECT_TRUE(provider.keyStoreList(KEY_STORE_QUORRA).empty());
    EXPECT_EQ(provider.cryptoTypeVersion("rutoken_2"), "null");
    EXPECT_EQ(provider.cryptoTypeVersion("zqt"), "null");
    EXPECT_THROW(provider.getAnyHardwareDevice("rutoken_2"), DeviceNotFound);
    EXPECT_THROW(provider.selectKeyStore(KEY_STORE_TOKEN, "0169552957", false), DeviceNotFound);

    // Without the service the scan still answers; the listing reports the missing service.
    bench().stop();
    EXPECT_TRUE(provider.availableCrypto({}).empty());
    EXPECT_EQ(provider.cryptoTypeVersion("rutoken_2"), "null");
    EXPECT_THROW(provider.keyStoreList(KEY_STORE_TOKEN), std::exception);
}

} // namespace

} // namespace tokens_keystorelisting_test
