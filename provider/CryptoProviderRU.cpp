#include "provider/CryptoProviderRU.h"

#include <utility>

#include "common/Logger.h"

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

std::shared_ptr<ICryptoProvider> getCryptoProvider()
{
    return std::make_shared<CryptoProviderRU>();
}
