#pragma once
// Owner of one CryptoAPI hash object.

#include "common/StringUtils.h"
#include "csp/CryptoApiTypes.h"
#include "pki/AlgorithmId.h"

namespace capi {

class Hash
{
public:
    // UnsupportedAlgorithm, before any CSP call, for a digest the CSPs do not compute here.
    Hash(ProvHandle provider, const AlgorithmId& digest);
    virtual ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    HashHandle get() const { return m_handle; }
    void update(const zs::Bytes& data) const;
    zs::Bytes param(Dword number, Dword flags) const;
    // The hash value in the CSP's byte order.
    zs::Bytes doFinal() const { return param(HP_HASHVAL, 0); }
    void setParam(Dword number, const uint8_t* data, Dword flags) const;
    // Signs with the signature key when the container has one, else with the exchange key.
    zs::Bytes sign() const;

private:
    HashHandle m_handle = 0;
};

} // namespace capi
