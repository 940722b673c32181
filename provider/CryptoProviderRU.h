#pragma once
// The crypto provider of one session: its opened key stores, the current store and key.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "provider/ICryptoProvider.h"

class KeyStore;
class DigestEngine;

class CryptoProviderRU : public ICryptoProvider
{
public:
    CryptoProviderRU();
    ~CryptoProviderRU() override;
    CryptoProviderRU(const CryptoProviderRU&) = delete;
    CryptoProviderRU& operator=(const CryptoProviderRU&) = delete;

    void forgetKeyStore() override;
    std::string getKeyStoreId() override;
    void forgetKey() override;

    // One lock for all providers of the process: held for the whole of every operation that
    // selects stores or keys or changes them. Not recursive.
    static std::mutex& mutex() { return m_mutex; }

protected:
    // The current store id and key alias are also read by operations that run without the
    // provider lock, so every access goes through these, under a lock of their own.
    std::string keyStoreId() const;
    void setKeyStoreId(std::string id);
    std::string currentKeyAlias() const;
    void setCurrentKeyAlias(std::string alias);

private:
    static std::mutex m_mutex;

    mutable std::mutex m_stateMutex;

    std::map<std::string, std::shared_ptr<KeyStore>, std::less<>> m_keyStores;
    std::string m_keyStoreId;
    std::string m_currentKeyAlias;
    std::shared_ptr<DigestEngine> m_digestEngine;
};

// A new, empty provider for a new session.
std::shared_ptr<ICryptoProvider> getCryptoProvider();
