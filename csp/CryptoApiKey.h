#pragma once
// Owner of one CryptoAPI key handle, with the provider context it was opened in when it owns one.

#include <string_view>

#include "common/StringUtils.h"
#include "csp/CryptoApiProvider.h"
#include "pki/AlgorithmId.h"
#include "pki/PublicKey.h"

namespace capi {

class Key
{
public:
    // The container's exchange key, else its signature key.
    Key(std::string_view container, PROV_TYPE type);
    // A public key imported into a context the key does not own.
    Key(ProvHandle provider, const zs::Bytes& blob);
    // A key imported into the container, opened for it.
    Key(PROV_TYPE type, std::string_view container, const zs::Bytes& blob);
    // A key generated in a context without container.
    Key(PROV_TYPE type, Dword algorithmId, Dword flags);
    // A new exchange key pair in a new container; GOST keys take the parameter-set OID first,
    // RSA keys their length in the upper 16 bits of the flags.
    Key(PROV_TYPE type, std::string_view container, const AlgorithmId& algorithm,
        std::string_view paramSetOid, Dword flags);
    virtual ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    KeyHandle get() const { return m_handle; }
    // The context the key owns; its handle is 0 for an imported public key.
    const Provider& provider() const { return m_provider; }

    void importKey(ProvHandle provider, const zs::Bytes& blob);
    zs::Bytes exportKey(Dword blobType) const;
    // GOST public key, X then Y, each most significant byte first.
    zs::Bytes publicKey() const;
    // Modulus as the CSP exports it (least significant byte first) and exponent.
    RsaPublicKey rsaPublicKey() const;

    zs::Bytes param(Dword number, Dword flags) const;
    // A 32-bit parameter of the key's own provider (39: key specifications).
    Dword dwordParam(Dword number, Dword flags) const;
    void setParam(Dword number, const uint8_t* data, Dword flags) const;

    // Signature algorithm of the key's hash parameter set.
    virtual AlgorithmId signAlgorithm() const;

private:
    Provider m_provider;
    KeyHandle m_handle = 0;
};

} // namespace capi
