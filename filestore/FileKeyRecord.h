#pragma once
// A key of a file key store and its XML element "Entry": metadata, the CryptoCom PSE parts and the
// private-key blob as stored (protected by the key's password).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "filestore/CComKeyContainer.h"
#include "provider/KeyRecord.h"

class FileKeyRecord : public KeyRecord
{
public:
    static constexpr int32_t VERSION = 2013;

    // A new key: version 2013, system name = decimal system id, external id 0.
    FileKeyRecord(std::string_view path, std::string_view alias, uint16_t systemId,
                  const AlgorithmId& signAlgorithm, std::string_view algParamsOid,
                  std::string_view cryptoType, const ccom::KeyContainer& pse, const zs::Bytes& privateKey);
    // Reads an "Entry" element. Bad numbers throw std::invalid_argument or std::out_of_range, bad
    // hexadecimal std::invalid_argument ("ZS-0005"), an unknown algorithm name UnsupportedAlgorithm,
    // curve parameters of no known set Gost3410ECParamsUnknown. Completeness is left to check().
    FileKeyRecord(const tinyxml2::XMLNode* node, std::string_view path);
    ~FileKeyRecord() override;

    // The "Entry" element made in the document and not linked into it. A GOST R 34.10-2001 key
    // whose parameter set has no curve parameters here throws Gost3410ECParamsUnsupported.
    tinyxml2::XMLElement* toXML(tinyxml2::XMLDocument& document) const;
    // The record alone as compact XML text followed by one zero byte.
    zs::Bytes data() const;

    // The base checks, then OldVersionKeyError for version 205 or less; for a "ccom" crypto type the
    // CryptoCom library must load, the PSE must be complete and a "ccom35" key needs a ccom35 library.
    void check() const override;

    int32_t version() const { return m_version; }
    std::string systemName() const { return m_systemName; }
    zs::Bytes privateKey() const { return m_privateKey; }
    void setPrivateKey(const zs::Bytes& privateKey);
    ccom::KeyContainer ccomKeyContainer() const { return m_ccomKeyContainer; }
    void setCcomKeyContainer(const ccom::KeyContainer& pse) { m_ccomKeyContainer = pse; }
    std::string path() const { return m_path; }
    // SHA-256 of the key's public key as CryptoCom gives it (X then Y); what a password that opens
    // the key must reproduce. Empty for keys written without it. Kept in the "Key" element's
    // attribute PUBLIC_KEY_HASH, which other readers of the format pass over.
    zs::Bytes publicKeyHash() const { return m_publicKeyHash; }
    void setPublicKeyHash(const zs::Bytes& hash) { m_publicKeyHash = hash; }

private:
    void readSystem(const tinyxml2::XMLElement* element);
    void readCrypto(const tinyxml2::XMLElement* element);
    void readKey(const tinyxml2::XMLElement* element);

    int32_t m_version = 0;
    std::string m_systemName;
    ccom::KeyContainer m_ccomKeyContainer;
    zs::Bytes m_privateKey;
    std::string m_path;
    zs::Bytes m_publicKeyHash;
};

// The record as a FileKeyRecord, sharing ownership; null or another kind throws std::logic_error
// ("CP-009001").
std::shared_ptr<FileKeyRecord> fileKey(const std::shared_ptr<KeyRecord>& record);
