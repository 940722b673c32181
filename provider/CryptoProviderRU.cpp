#include "provider/CryptoProviderRU.h"

#include <algorithm>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

std::mutex CryptoProviderRU::m_mutex;

CryptoProviderRU::CryptoProviderRU() = default;

CryptoProviderRU::~CryptoProviderRU() = default;

void CryptoProviderRU::forgetKeyStore()
{
    zs::Logger logger("CryptoProviderRU::forgetKeyStore");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::lock_guard<std::mutex> state(m_stateMutex);
    m_keyStoreId.clear();
    m_currentKeyAlias.clear();
}

std::string CryptoProviderRU::getKeyStoreId()
{
    return keyStoreId();
}

void CryptoProviderRU::forgetKey()
{
    zs::Logger logger("CryptoProviderRU::forgetKey");
    const std::lock_guard<std::mutex> lock(m_mutex);
    setCurrentKeyAlias({});
}

std::string CryptoProviderRU::keyStoreId() const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_keyStoreId;
}

void CryptoProviderRU::setKeyStoreId(std::string id)
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    m_keyStoreId = std::move(id);
}

std::string CryptoProviderRU::currentKeyAlias() const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentKeyAlias;
}

void CryptoProviderRU::setCurrentKeyAlias(std::string alias)
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    m_currentKeyAlias = std::move(alias);
}

std::shared_ptr<KeyStore> CryptoProviderRU::cachedKeyStore(std::string_view id) const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto found = m_keyStores.find(id);
    return found == m_keyStores.end() ? nullptr : found->second;
}

std::shared_ptr<KeyStore> CryptoProviderRU::cacheKeyStore(const std::string& id,
                                                          std::shared_ptr<KeyStore> store, bool replace)
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    auto& entry = m_keyStores[id];
    if (entry == nullptr || replace) {
        entry = std::move(store);
    }
    return entry;
}

void CryptoProviderRU::eraseStaleKeyStores(KeyStoreType type, const std::vector<std::string>& keep)
{
    // Types are asked outside the state lock: a store's type() may talk to its device.
    for (const auto& [id, store] : keyStores()) {
        if (store->type() != type || std::find(keep.begin(), keep.end(), id) != keep.end()) {
            continue;
        }
        const std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto found = m_keyStores.find(id);
        if (found != m_keyStores.end() && found->second == store) {
            m_keyStores.erase(found);
        }
    }
}

std::map<std::string, std::shared_ptr<KeyStore>, std::less<>> CryptoProviderRU::keyStores() const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_keyStores;
}

void CryptoProviderRU::setDigestEngineState(std::shared_ptr<DigestEngine> engine)
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    m_digestEngine = std::move(engine);
}

std::shared_ptr<DigestEngine> CryptoProviderRU::digestEngineState() const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_digestEngine;
}

std::shared_ptr<KeyStore> CryptoProviderRU::currentKeyStore() const
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto found = m_keyStoreId.empty() ? m_keyStores.end() : m_keyStores.find(m_keyStoreId);
    if (found == m_keyStores.end()) {
        throw KeyStoreNotSelected();
    }
    return found->second;
}

std::shared_ptr<KeyRecord> CryptoProviderRU::currentKey() const
{
    const std::string alias = currentKeyAlias();
    if (alias.empty()) {
        throw KeyNotSelected();
    }
    return currentKeyStore()->findKeyByAlias(alias, true);
}

std::shared_ptr<ICryptoProvider> getCryptoProvider()
{
    return std::make_shared<CryptoProviderRU>();
}
