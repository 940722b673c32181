// Crypto types, key-store listing and selection, store information, PINs and random initialisation.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "provider/AvailableCrypto.h"
#include "provider/CryptoEngine.h"
#include "provider/DeviceDetection.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "provider/KeyStoreFactories.h"
#include "provider/KeyStoreNames.h"

#include "common/Logger.h"

// Makes the first key of the store (in alias order) current, when it has one.
void CryptoProviderRU::selectFirstKey(KeyStore& store)
{
    const KeyStore::KeyMap keys = store.getKeysList();
    if (!keys.empty()) {
        setCurrentKeyAlias(keys.begin()->first);
    }
}

std::shared_ptr<KeyStore> CryptoProviderRU::initCurrentKeyStore(KeyStoreType type, std::string_view parameter,
                                                                bool create)
{
    switch (type) {
    case KEY_STORE_TOKEN:
    case KEY_STORE_QUORRA: {
        (void)keyStoreList(type);
        std::shared_ptr<KeyStore> store = cachedKeyStore(parameter);
        if (store == nullptr) {
            throw DeviceNotFound(parameter);
        }
        return store;
    }
    case KEY_STORE_FILE:
    case KEY_STORE_FOLDER:
    case KEY_STORE_CRYPTOCOM:
    case KEY_STORE_MESSAGEPRO:
        return cacheKeyStore(std::string(parameter), crypto::createKeyStore(type, parameter, create), true);
    default:
        if (isCryptoApiKeyStoreType(type)) {
            return crypto::createKeyStore(type, parameter, create);
        }
        throw KeyStoreNotSelected();
    }
}

std::vector<std::string> CryptoProviderRU::availableCrypto(const std::vector<std::string>& filter)
{
    // A Quorra token waiting for activation is activated by this scan too: the client's flow
    // relies on it.
    return crypto::getAvailableCrypto(filter);
}

std::string CryptoProviderRU::cryptoTypeVersion(std::string_view cryptoType)
{
    crypto::checkKnown(cryptoType);
    std::string version = "null";
    try {
        version = crypto::getVersion(cryptoType, keyStores());
    } catch (const DeviceNotFound&) {
        try {
            (void)keyStoreList(cryptoType == crypto::ZARMO_QUORRA ? KEY_STORE_QUORRA : KEY_STORE_TOKEN);
            version = crypto::getVersion(cryptoType, keyStores());
        } catch (const std::exception&) {
            version = "null";
        }
    } catch (const std::exception&) {
        version = "null";
    }
    return version;
}

CryptoTypeInfo CryptoProviderRU::getCryptoTypeInfo(std::string_view cryptoType)
{
    CryptoTypeInfo info;
    info.fullName = crypto::getName(cryptoType);
    info.shortName = crypto::getShortName(cryptoType);
    if (cryptoType == crypto::ZOVED_VIZIZO || crypto::hasPrefix(cryptoType, "rutoken_") ||
        cryptoType == crypto::JACARTA_2 || cryptoType == crypto::ZARMO_QUORRA) {
        info.providerKind = 0;
    } else if (crypto::hasPrefix(cryptoType, "ccom")) {
        info.providerKind = 1;
    } else if (cryptoType == crypto::CRYPTO_PRO_CSP || cryptoType == crypto::SIGNAL_COM_CSP ||
               cryptoType == crypto::VIP_NET_CSP || cryptoType == crypto::MICROSOFT_CSP) {
        info.providerKind = 2;
    } else {
        info.providerKind = -1;
    }
    info.chipType = crypto::getChipTypeByCrypto(cryptoType);
    info.keyStoreTypes = crypto::getKeyStoreTypesByCrypto(cryptoType);
    return info;
}

std::vector<std::string> CryptoProviderRU::keyStoreList(KeyStoreType type)
{
    if (type != KEY_STORE_TOKEN && type != KEY_STORE_QUORRA) {
        return crypto::getContainers(type);
    }
    // The devices are detected without any lock; the cache is changed only through the state
    // accessors. A device already cached keeps its entry (and its cached PINs and keys).
    std::vector<std::string> ids;
    for (const std::shared_ptr<KeyStore>& device : crypto::deviceDetection()->listDevices(type)) {
        if (device == nullptr) {
            continue;
        }
        std::string id = device->id();
        (void)cacheKeyStore(id, device, false);
        ids.push_back(std::move(id));
    }
    eraseStaleKeyStores(type, ids);
    return ids;
}

std::shared_ptr<HardwareDevice> CryptoProviderRU::getAnyHardwareDevice(std::string_view cryptoType)
{
    try {
        return crypto::findHwDeviceByCryptoType(cryptoType, keyStores());
    } catch (const DeviceNotFound&) {
    }
    (void)keyStoreList(KEY_STORE_TOKEN);
    return crypto::findHwDeviceByCryptoType(cryptoType, keyStores());
}

void CryptoProviderRU::selectKeyStore(KeyStoreType type, std::string_view parameter, bool create)
{
    zs::Logger logger("CryptoProviderRU::selectKeyStore");
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (parameter != keyStoreId()) {
        setCurrentKeyAlias({});
    }
    setKeyStoreId({});

    std::shared_ptr<KeyStore> store = cachedKeyStore(parameter);
    if (store == nullptr || store->type() != type) {
        store = initCurrentKeyStore(type, parameter, create);
    }
    if (isCryptoApiKeyStoreType(type)) {
        store = cacheKeyStore(store->id(), store, false);
        setKeyStoreId(store->id());
        if (!create) {
            selectFirstKey(*store);
        }
    } else if (type == KEY_STORE_MESSAGEPRO) {
        setKeyStoreId(std::string(parameter));
        if (!create && store->isPinSet()) {
            selectFirstKey(*store);
        }
    } else {
        setKeyStoreId(std::string(parameter));
    }
}

KeyStoreInfo CryptoProviderRU::getKeyStoreInfo()
{
    zs::Logger logger("CryptoProviderRU::getKeyStoreInfo");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyStore> store = currentKeyStore();

    KeyStoreInfo info;
    info.type = store->type();
    info.id = store->id();
    info.loginRequired = !store->isPinSet();
    info.isUserPinChanged = store->hasPinCode() && !store->isUserPinDefault();
    try {
        std::string cryptoType = store->cryptoType();
        std::string cryptoName = crypto::getName(cryptoType);
        info.cryptoType = std::move(cryptoType);
        info.cryptoName = std::move(cryptoName);
    } catch (const FunctionNotImplemented&) {
        // A store without a crypto type of its own.
    }
    if (const std::optional<crypto::DeviceFacts> facts = crypto::deviceDetection()->deviceFacts(*store)) {
        info.chipType = makeChipTypeInfo(facts->chipType, facts->package);
        info.shortName = facts->shortName;
        info.isUserPinLocked = facts->userPinBlocked;
        info.isAdminPinLocked = facts->adminPinBlocked;
    }
    if (const std::optional<crypto::KeyStoreNames> names = crypto::keyStoreNames(*store)) {
        info.shortName = names->shortName;
        info.id = names->id;
    }
    return info;
}

void CryptoProviderRU::setPin(std::wstring_view pin)
{
    zs::Logger logger("CryptoProviderRU::setPin");
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (pin.empty()) {
        throw PinLengthRange();
    }
    currentKeyStore()->setPin(std::wstring(pin));
}

void CryptoProviderRU::changePin(std::wstring_view newPin)
{
    zs::Logger logger("CryptoProviderRU::changePin");
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (newPin.empty()) {
        throw PinLengthRange();
    }
    currentKeyStore()->changePin(std::wstring(newPin));
}

bool CryptoProviderRU::needInitRND()
{
    return currentKeyStore()->needInitRND();
}

void CryptoProviderRU::initRND(KeyStore::RndCallback callback)
{
    currentKeyStore()->initRND(callback);
}
