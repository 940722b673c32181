// Crypto types, key-store listing and selection, store information, PINs and random initialisation.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "provider/KeyStoreFactories.h"

#include "common/Logger.h"

namespace {

// CryptoPro, Signal-COM, ViPNet and the system CSP: stores of the CryptoAPI layer.
bool isCryptoApiType(KeyStoreType type)
{
    return type >= 0 && type < 10 && ((0x314U >> static_cast<unsigned>(type)) & 1U) != 0;
}

} // namespace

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
        if (isCryptoApiType(type)) {
            return crypto::createKeyStore(type, parameter, create);
        }
        throw KeyStoreNotSelected();
    }
}

std::vector<std::string> CryptoProviderRU::availableCrypto(const std::vector<std::string>&)
{
    throw FunctionNotImplemented();
}

std::string CryptoProviderRU::cryptoTypeVersion(std::string_view)
{
    throw FunctionNotImplemented();
}

CryptoTypeInfo CryptoProviderRU::getCryptoTypeInfo(std::string_view)
{
    throw FunctionNotImplemented();
}

std::vector<std::string> CryptoProviderRU::keyStoreList(KeyStoreType)
{
    throw FunctionNotImplemented();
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
    if (isCryptoApiType(type)) {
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
    throw FunctionNotImplemented();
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
