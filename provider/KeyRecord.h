#pragma once
// One key of a key store: alias, banking ids, algorithms, parameter set, crypto type and certificate.

#include <cstdint>
#include <string>
#include <string_view>

#include "pki/AlgorithmId.h"
#include "pki/X509.h"

class KeyRecord
{
public:
    // The alias is kept exactly as given; the digest algorithm is derived from a non-empty
    // signature algorithm (UnsupportedAlgorithm when it has none).
    KeyRecord(std::string_view alias, const AlgorithmId& signAlgorithm, std::string_view algParamsOid,
              std::string_view cryptoType, const X509& x509);
    virtual ~KeyRecord() = default;

    std::string alias() const { return m_alias; }
    uint16_t systemId() const { return m_systemId; }
    uint64_t externalId() const { return m_externalId; }
    uint8_t id() const { return m_id; }
    AlgorithmId signAlgorithm() const { return m_signAlgorithm; }
    AlgorithmId digestAlgorithm() const { return m_digestAlgorithm; }
    std::string algParamsOid() const { return m_algParamsOid; }
    std::string cryptoType() const { return m_cryptoType; }
    X509 x509() const { return m_x509; }
    bool hasPassword() const { return m_hasPassword; }
    bool isChangeable() const { return m_isChangeable; }

    // Stores the alias trimmed.
    void setAlias(std::string_view alias);
    void setSystemId(uint16_t systemId) { m_systemId = systemId; }
    void setExternalId(uint64_t externalId) { m_externalId = externalId; }
    void setId(uint8_t id) { m_id = id; }
    // A non-empty algorithm also replaces the digest algorithm; an empty one leaves it.
    void setSignAlgorithm(const AlgorithmId& signAlgorithm);
    void setAlgParamsOid(std::string_view oid) { m_algParamsOid = oid; }
    void setCryptoType(std::string_view cryptoType) { m_cryptoType = cryptoType; }
    void setX509(const X509& x509) { m_x509 = x509; }
    void setHasPassword(bool hasPassword) { m_hasPassword = hasPassword; }
    void setIsChangeable(bool isChangeable) { m_isChangeable = isChangeable; }

    // EmptyKeyAlias, UnknownAlgorithm or Gost3410ECParamsEmpty for the first thing missing.
    virtual void check() const;
    void emptyAliasCheck() const;
    void emptyKeyAlgParams() const;

private:
    std::string m_alias;
    uint16_t m_systemId = 0;
    uint64_t m_externalId = 0;
    uint8_t m_id = 255;
    AlgorithmId m_signAlgorithm;
    AlgorithmId m_digestAlgorithm;
    std::string m_algParamsOid;
    std::string m_cryptoType;
    X509 m_x509;
    bool m_hasPassword = true;
    bool m_isChangeable = true;
};

// storeId + "_" + alias, the key's name towards CryptoCom and the file-store password caches.
std::string fullKeyAlias(std::string_view storeId, std::string_view alias);

// Signature algorithm of a key from its parameter-set OID; UnsupportedAlgorithm for an unknown one.
AlgorithmId findSignAlgorithmIdByParamsId(std::string_view paramsOid);
