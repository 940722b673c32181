// Key management through the provider and the cache operations.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "common/StringUtils.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "provider/DigestEngine.h"
#include "provider/KeyAliasRules.h"
#include "provider/KeyInfoOf.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

namespace {

std::shared_ptr<KeyRecord> changeableKey(std::shared_ptr<KeyRecord> key)
{
    if (!key->isChangeable()) {
        throw AccessDenied();
    }
    return key;
}

// The alias syntax, then uniqueness in the store (in the store's own alias form).
void checkNewAlias(KeyStore& store, std::string_view alias)
{
    checkKeyAliasSyntax(alias);
    try {
        store.findKeyByAlias(alias, true);
    } catch (const KeyNotFound&) {
        return;
    }
    throw KeyAliasAlreadyExist(alias);
}

} // namespace

std::vector<KeyInfo> CryptoProviderRU::getKeys()
{
    zs::Logger logger("CryptoProviderRU::getKeys");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    std::vector<KeyInfo> keys;
    for (const auto& entry : store->getKeysList()) {
        keys.push_back(keyInfoOf(store, entry.second));
    }
    return keys;
}

KeyInfo CryptoProviderRU::setKey(std::string_view alias)
{
    zs::Logger logger("CryptoProviderRU::setKey");
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (alias.empty()) {
        throw EmptyKeyAlias();
    }
    std::string trimmed = zs::trim(alias);
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    const std::shared_ptr<KeyRecord> key = store->findKeyByAlias(trimmed, true);
    setCurrentKeyAlias(std::move(trimmed));
    return keyInfoOf(store, key);
}

KeyInfo CryptoProviderRU::getKeyInfo()
{
    zs::Logger logger("CryptoProviderRU::getKeyInfo");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyRecord> key = currentKey();
    return keyInfoOf(currentKeyStore(), key);
}

void CryptoProviderRU::createNewKey(const KeyInfo& key, std::wstring_view password)
{
    zs::Logger logger("CryptoProviderRU::createNewKey");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const AlgorithmId signAlgorithm = findSignAlgorithmId(ObjectIdentifier(key.signAlgorithmOid));
    checkGost3410Params(signAlgorithm, key.algParamsOid);
    const std::string alias = zs::trim(key.alias);
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    checkNewAlias(*store, alias);

    const std::wstring secret(password);
    if (signAlgorithm.isRsa()) {
        store->createNewRsaKey(alias, key.systemId, secret, key.rsaKeyLength);
    } else {
        store->createNewKey(alias, key.systemId, signAlgorithm, key.algParamsOid, key.cryptoType, secret);
    }

    try {
        store->findKeyByAlias(alias, true);
        setCurrentKeyAlias(alias);
        return;
    } catch (const KeyNotFound&) {
    }
    // Stores that name a new key themselves (one key per store): file the store under the id it
    // reports now and make its one key current.
    const KeyStore::KeyMap keys = store->getKeysList();
    if (keys.size() != 1) {
        return;
    }
    const std::string newId = store->id();
    const std::lock_guard<std::mutex> state(m_stateMutex);
    m_keyStores.erase(m_keyStoreId);
    m_keyStoreId = newId;
    m_keyStores.try_emplace(newId, store);
    m_currentKeyAlias = keys.begin()->first;
}

void CryptoProviderRU::changeKeyAlias(std::string_view newAlias)
{
    zs::Logger logger("CryptoProviderRU::changeKeyAlias");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyRecord> key = changeableKey(currentKey());
    std::string alias = zs::trim(newAlias);
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    checkNewAlias(*store, alias);
    store->changeKeyAlias(key, alias);
    setCurrentKeyAlias(std::move(alias));
}

void CryptoProviderRU::setKeyExternalId(uint64_t externalId)
{
    zs::Logger logger("CryptoProviderRU::setKeyExternalId");
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (externalId == 0) {
        throw EmptyExtKeyId();
    }
    const std::shared_ptr<KeyRecord> key = changeableKey(currentKey());
    if (key->externalId() != 0) {
        throw KeyIdAlreadySet();
    }
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    try {
        store->findKeyById(externalId, true);
    } catch (const KeyNotFound&) {
        store->setKeyExternalId(key, externalId);
        return;
    }
    throw KeyIdAlreadyExist(externalId);
}

void CryptoProviderRU::setKeyPassword(std::wstring_view password)
{
    zs::Logger logger("CryptoProviderRU::setKeyPassword");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyRecord> key = currentKey();
    currentKeyStore()->setKeyPassword(key, std::wstring(password));
}

void CryptoProviderRU::changeKeyPassword(std::wstring_view newPassword)
{
    zs::Logger logger("CryptoProviderRU::changeKeyPassword");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<KeyRecord> key = changeableKey(currentKey());
    currentKeyStore()->changeKeyPass(key, std::wstring(newPassword));
}

void CryptoProviderRU::deleteKey()
{
    zs::Logger logger("CryptoProviderRU::deleteKey");
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        store->deleteKey(changeableKey(currentKey()));
    }
    if (isCryptoApiKeyStoreType(store->type())) {
        clearKeyStoreCache();
        forgetKeyStore();
    }
}

void CryptoProviderRU::clearKeyCache()
{
    try {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::shared_ptr<KeyRecord> key = currentKey();
        currentKeyStore()->forgetKey(key);
    } catch (...) {
        // Forgetting never fails: a missing store or key leaves nothing to forget.
    }
}

void CryptoProviderRU::clearCache()
{
    clearKeyCache();
    try {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : keyStores()) {
            entry.second->clearCache();
        }
    } catch (...) {
        // Stores after a failing one keep their caches; the operation never fails.
    }
}

void CryptoProviderRU::clearKeyStoreCache()
{
    clearKeyCache();
    try {
        const std::lock_guard<std::mutex> lock(m_mutex);
        currentKeyStore()->clearCache();
    } catch (...) {
        // No store selected, or the store failed: nothing more to clear.
    }
}
