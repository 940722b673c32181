#pragma once
// Operations the natives call on a session's crypto provider.

#include <string>

class ICryptoProvider
{
public:
    virtual ~ICryptoProvider() = default;

    // Leaves the current key store and key; the store stays cached.
    virtual void forgetKeyStore() = 0;
    // Id of the current key store, empty when none is selected.
    virtual std::string getKeyStoreId() = 0;
    // Leaves the current key; the key store stays selected.
    virtual void forgetKey() = 0;

protected:
    ICryptoProvider() = default;
    ICryptoProvider(const ICryptoProvider&) = default;
    ICryptoProvider& operator=(const ICryptoProvider&) = default;
};
