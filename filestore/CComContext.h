#pragma once
// Owners of CryptoCom library handles: each frees its one handle with the library's matching
// function. Not copyable.

#include <string>
#include <string_view>

#include "common/StringUtils.h"

namespace ccom::ctx {

// The offered buffer cut to the length the library reported. A length outside 0..buffer size is
// refused (zeroed buffer, CryptoComError with the internal-error text), never read past.
zs::Bytes takeReported(zs::Bytes buffer, int length);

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
    // Hands the held handle over to the caller, holding none afterwards.
    void* release();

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

class PublicKey
{
public:
    // The public key of a private-key handle.
    explicit PublicKey(void* privateKey);
    // From the raw key (X then Y) for the signature and parameter ids; CryptoComError 102 when the
    // key is empty or an id is 0.
    PublicKey(const zs::Bytes& raw, int signatureId, int paramId);
    ~PublicKey();
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;

    void* data() const { return m_handle; }
    // The raw key: the library's encoding without its leading byte.
    zs::Bytes get() const;

private:
    void* m_handle = nullptr;
};

class KeyPair
{
public:
    explicit KeyPair(void* pse);
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // A new private-key handle, owned by the caller.
    void* generate(int signatureId, int paramId);

private:
    void* m_handle = nullptr;
};

class Sign
{
public:
    explicit Sign(void* privateKey);
    ~Sign();
    Sign(const Sign&) = delete;
    Sign& operator=(const Sign&) = delete;

    // The signature of the digest, passed to the library as given.
    zs::Bytes get(const zs::Bytes& digest) const;

private:
    void* m_handle = nullptr;
};

class Verify
{
public:
    explicit Verify(void* publicKey);
    ~Verify();
    Verify(const Verify&) = delete;
    Verify& operator=(const Verify&) = delete;

    // True for a valid signature; false when the library reports it unconfirmed (7) or unverifiable
    // (15); any other failure throws.
    bool checkHash(const zs::Bytes& digest, const zs::Bytes& signature) const;
    bool checkContent(const zs::Bytes& content, const zs::Bytes& signature) const;

private:
    void* m_handle = nullptr;
};

} // namespace ccom::ctx
