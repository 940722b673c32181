// Key management through the provider and the cache operations.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

void CryptoProviderRU::clearCache()
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::clearKeyStoreCache()
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::createNewKey(const KeyInfo&, std::wstring_view)
{
    throw FunctionNotImplemented();
}

std::vector<KeyInfo> CryptoProviderRU::getKeys()
{
    throw FunctionNotImplemented();
}

KeyInfo CryptoProviderRU::setKey(std::string_view)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::clearKeyCache()
{
    throw FunctionNotImplemented();
}

KeyInfo CryptoProviderRU::getKeyInfo()
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::setKeyPassword(std::wstring_view)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::setKeyExternalId(uint64_t)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::changeKeyAlias(std::string_view)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::changeKeyPassword(std::wstring_view)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::deleteKey()
{
    throw FunctionNotImplemented();
}
