#include "filestore/CComContext.h"

#include "common/CryptoProviderErrors.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComFunctions.h"

namespace ccom::ctx {

Pse::~Pse()
{
    clear();
}

void* Pse::get() const
{
    if (m_handle == nullptr) {
        throw PseNotInitialized();
    }
    return m_handle;
}

void Pse::set(void* handle)
{
    clear();
    m_handle = handle;
}

void Pse::clear()
{
    if (m_handle != nullptr) {
        pseFree(m_handle);
        m_handle = nullptr;
    }
}

void Pse::reset()
{
    clear();
    void* handle = pseNew();
    check(handle);
    m_handle = handle;
}

PrivateKey::~PrivateKey()
{
    clear();
}

void PrivateKey::set(std::string_view alias, void* handle)
{
    clear();
    m_alias = alias;
    m_handle = handle;
}

void* PrivateKey::ctx() const
{
    if (m_handle == nullptr) {
        throw KeyNotSelected();
    }
    return m_handle;
}

void PrivateKey::changeAlias(std::string_view alias)
{
    ctx();
    m_alias = alias;
}

void PrivateKey::clear()
{
    if (m_handle != nullptr) {
        privateKeyFree(m_handle);
        m_handle = nullptr;
    }
    m_alias.clear();
}

} // namespace ccom::ctx
