#pragma once
// Owners of CryptoCom library handles: each frees its one handle with the library's matching
// function. Not copyable.

#include <string>
#include <string_view>

namespace ccom::ctx {

class Pse
{
public:
    Pse() = default;
    ~Pse();
    Pse(const Pse&) = delete;
    Pse& operator=(const Pse&) = delete;

    // The handle; PseNotInitialized when there is none.
    void* get() const;
    bool empty() const { return m_handle == nullptr; }
    // Frees the held handle and takes the given one.
    void set(void* handle);
    void clear();
    // Frees the held handle and takes a new empty PSE (CCOM_PSENew).
    void reset();

private:
    void* m_handle = nullptr;
};

class PrivateKey
{
public:
    PrivateKey() = default;
    ~PrivateKey();
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;

    // Frees the held key, then takes the alias and the handle.
    void set(std::string_view alias, void* handle);
    // The handle; KeyNotSelected when there is none.
    void* ctx() const;
    std::string alias() const { return m_alias; }
    void changeAlias(std::string_view alias);
    void clear();

private:
    void* m_handle = nullptr;
    std::string m_alias;
};

} // namespace ccom::ctx
