// The provider's device cache over a scripted device detection: merging of listed devices, the
// erasing of stale ones, the device lookups by crypto type, the crypto-type descriptions, and
// listings, selections and store information running at once on one provider.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "provider/AvailableCrypto.h"
#include "provider/CryptoEngine.h"
#include "provider/CryptoProviderRU.h"
#include "provider/DeviceDetection.h"
#include "tests/provider/StubKeyStore.h"
#include "tokens/DeviceDetector.h"
#include "tokens/HardwareDevice.h"

namespace tokens_keystorecache_test {

namespace {

// A device that never talks to a reader.
class FakeDevice : public StubStoreOf<HardwareDevice>
{
public:
    FakeDevice(const std::string& id, const std::string& cryptoType, KeyStoreType type = KEY_STORE_TOKEN)
        : StubStoreOf<HardwareDevice>("reader of " + id, cryptoType, "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2),
          m_type(type)
    {
        setId(id);
    }
    KeyStoreType type() override { return m_type; }

private:
    KeyStoreType m_type;
};

// The token layer's answers for the device classes, with the present devices set by the test;
// every listing builds new device objects, as the real detection does.
class ScriptedDetection : public crypto::DeviceDetection
{
public:
    struct Present
    {
        std::string id;
        std::string cryptoType;
        KeyStoreType type;
    };

    void setPresent(std::vector<Present> present)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_present = std::move(present);
    }
    int listings() const { return m_listings.load(); }

    std::vector<std::shared_ptr<KeyStore>> listDevices(KeyStoreType type) override
    {
        ++m_listings;
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<KeyStore>> devices;
        for (const Present& present : m_present) {
            if (present.type == type) {
                devices.push_back(std::make_shared<FakeDevice>(present.id, present.cryptoType, present.type));
            }
        }
        return devices;
    }
    std::vector<std::string> presentCryptoTypes() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> types;
        for (const Present& present : m_present) {
            types.push_back(present.cryptoType);
        }
        return types;
    }
    std::shared_ptr<HardwareDevice> asHardwareDevice(const std::shared_ptr<KeyStore>& store) override
    {
        return std::dynamic_pointer_cast<HardwareDevice>(store);
    }
    std::optional<crypto::DeviceFacts> deviceFacts(KeyStore& store) override
    {
        auto* device = dynamic_cast<HardwareDevice*>(&store);
        if (device == nullptr) {
            return std::nullopt;
        }
        return crypto::DeviceFacts{device->chipType(), device->package(), device->shortName(), true, false};
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Present> m_present;
    std::atomic<int> m_listings{0};
};

class Provider : public CryptoProviderRU
{
public:
    using CryptoProviderRU::cacheKeyStore;
    using CryptoProviderRU::keyStores;
};

class KeyStoreCache : public ::testing::Test
{
protected:
    void SetUp() override { crypto::setDeviceDetection(detection); }
    void TearDown() override { installTokenDetection(); }

    std::shared_ptr<ScriptedDetection> detection = std::make_shared<ScriptedDetection>();
    Provider provider;
};

TEST_F(KeyStoreCache, ListingKeepsCachedDevicesAndErasesOnlyStaleOnesOfItsType)
{
    detection->setPresent({{"A", "rutoken_2", KEY_STORE_TOKEN},
                           {"B", "vizizo", KEY_STORE_TOKEN},
                           {"Q", "zqt", KEY_STORE_QUORRA}});
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_QUORRA), (std::vector<std::string>{"Q"}));
    const auto a = provider.keyStores().at("A");
    const auto file = std::make_shared<StubKeyStore>();
    provider.cacheKeyStore("B-file", file, true);

    detection->setPresent({{"A", "rutoken_2", KEY_STORE_TOKEN}});
    EXPECT_EQ(provider.keyStoreList(KEY_STORE_TOKEN), (std::vector<std::string>{"A"}));
    const auto stores = provider.keyStores();
    EXPECT_EQ(stores.size(), 3u);
    EXPECT_EQ(stores.at("A"), a);
    EXPECT_EQ(stores.at("B-file"), file);
    EXPECT_EQ(stores.count("Q"), 1u) << "a token listing leaves the Quorra tokens alone";
}

TEST_F(KeyStoreCache, DeviceLookupByCryptoTypeListsOnceOnAMiss)
{
    const auto stub = std::make_shared<StubKeyStore>(); // crypto type "test", no device
    provider.cacheKeyStore("0-stub", stub, true);
    EXPECT_THROW(crypto::findHwDeviceByCryptoType("test", provider.keyStores()), DeviceNotFound);

    detection->setPresent({{"B", "rutoken_2", KEY_STORE_TOKEN}, {"A", "rutoken_2", KEY_STORE_TOKEN}});
    const auto device = provider.getAnyHardwareDevice("rutoken_2");
    EXPECT_EQ(device->id(), "A") << "first in key order";
    EXPECT_EQ(detection->listings(), 1);
    EXPECT_EQ(provider.getAnyHardwareDevice("rutoken_2"), device);
    EXPECT_EQ(detection->listings(), 1);
    EXPECT_THROW(provider.getAnyHardwareDevice("vizizo"), DeviceNotFound);
    EXPECT_EQ(detection->listings(), 2);
    EXPECT_EQ(crypto::getVersion("rutoken_2", provider.keyStores()), "401");
    EXPECT_THROW(crypto::getVersion("zqt", provider.keyStores()), DeviceNotFound);
}

TEST_F(KeyStoreCache, VersionOfAQuorraRefreshesTheQuorraListing)
{
    detection->setPresent({{"Q", "zqt", KEY_STORE_QUORRA}});
    EXPECT_EQ(provider.cryptoTypeVersion("zqt"), "401"); // the fake's model number
    EXPECT_EQ(provider.keyStores().count("Q"), 1u);
}

TEST_F(KeyStoreCache, CryptoTypeDescriptions)
{
    struct Row
    {
        std::string id;
        int32_t providerKind;
        std::string chipType;
    };
    const Row rows[] = {
        {"vizizo", 0, "ZOVED_K-202"},
        {"rutoken_3220", 0, "RUTOKEN_ECP_3-502"},
        {"jacarta_2", 0, "JACARTA_GOST-303"},
        {"zqt", 0, ""},
        {"ccom35", 1, ""},
        {"ccom33_40_41", 1, ""},
        {"cryptopro", 2, ""},
        {"microsoft", 2, ""},
        {"vipnet", 2, ""},
        {"signalcom", 2, ""},
        {"messagepro", -1, ""},
        {"std", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CryptoTypeInfo info = provider.getCryptoTypeInfo(row.id);
        EXPECT_EQ(info.providerKind, row.providerKind);
        EXPECT_EQ(info.chipType, row.chipType);
        EXPECT_EQ(info.fullName, crypto::getName(row.id));
        EXPECT_EQ(info.shortName, crypto::getShortName(row.id));
        EXPECT_EQ(info.keyStoreTypes, crypto::getKeyStoreTypesByCrypto(row.id));
    }
    EXPECT_THROW(provider.getCryptoTypeInfo("Rutoken_2"), UnknownCryptoType);
    EXPECT_THROW(provider.getCryptoTypeInfo(""), UnknownCryptoType);
}

TEST_F(KeyStoreCache, StoreInformationOfADeviceAndOfAnotherStore)
{
    detection->setPresent({{"A", "rutoken_2", KEY_STORE_TOKEN}});
    provider.selectKeyStore(KEY_STORE_TOKEN, "A", false);
    KeyStoreInfo info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.chipType, "RUTOKEN_ECP_2-401");
    EXPECT_TRUE(info.isUserPinLocked);
    EXPECT_FALSE(info.isAdminPinLocked);
    EXPECT_EQ(info.shortName, "Рутокен ЭЦП 2.0");

    // A store without a crypto type of its own still describes itself.
    struct UntypedStore : StubKeyStore
    {
        std::string cryptoType() override { throw FunctionNotImplemented(); }
    };
    provider.cacheKeyStore("/f", std::make_shared<UntypedStore>(), true);
    provider.selectKeyStore(KEY_STORE_FILE, "/f", false);
    info = provider.getKeyStoreInfo();
    EXPECT_EQ(info.type, KEY_STORE_FILE);
    EXPECT_EQ(info.cryptoType, "");
    EXPECT_EQ(info.cryptoName, "");
    EXPECT_EQ(info.chipType, "");
    EXPECT_EQ(info.shortName, "");
    EXPECT_FALSE(info.isUserPinLocked);
    EXPECT_TRUE(info.loginRequired);

    // Any other failure of the name lookup is the caller's.
    provider.cacheKeyStore("/g", std::make_shared<StubKeyStore>(), true);
    provider.selectKeyStore(KEY_STORE_FILE, "/g", false);
    EXPECT_THROW(provider.getKeyStoreInfo(), UnknownCryptoType);
}

TEST_F(KeyStoreCache, EmptyPinIsRefusedFirst)
{
    EXPECT_THROW(provider.setPin(L""), PinLengthRange);
    EXPECT_THROW(provider.changePin(L""), PinLengthRange);
    EXPECT_THROW(provider.setPin(L"1234"), KeyStoreNotSelected);
}

// Listings change the cache while selections, store information and lookups read it; run under
// the thread sanitizer this shows any access outside the state lock.
TEST_F(KeyStoreCache, ConcurrentListingsAndReadsOnOneProvider)
{
    detection->setPresent({{"A", "rutoken_2", KEY_STORE_TOKEN}, {"B", "vizizo", KEY_STORE_TOKEN}});
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < 200; ++i) {
                    switch (t % 3) {
                    case 0:
                        if (i % 2 == 0) {
                            detection->setPresent({{"A", "rutoken_2", KEY_STORE_TOKEN}});
                        } else {
                            detection->setPresent(
                                {{"A", "rutoken_2", KEY_STORE_TOKEN}, {"B", "vizizo", KEY_STORE_TOKEN}});
                        }
                        (void)provider.keyStoreList(KEY_STORE_TOKEN);
                        break;
                    case 1:
                        provider.selectKeyStore(KEY_STORE_TOKEN, "A", false);
                        (void)provider.getKeyStoreInfo();
                        (void)provider.getKeyStoreId();
                        break;
                    default:
                        (void)provider.getAnyHardwareDevice("rutoken_2");
                        (void)provider.cryptoTypeVersion("rutoken_2");
                        break;
                    }
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                failed = true;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(provider.keyStores().count("A"), 1u);
}

} // namespace

} // namespace tokens_keystorecache_test
