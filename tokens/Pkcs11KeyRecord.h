#pragma once
// A token key record that also keeps the CKA_ID bytes of the key's PKCS#11 objects.

#include <memory>

#include "tokens/TokenKeyRecord.h"

namespace pkcs11 {

class KeyRecord : public TokenKeyRecord
{
public:
    // externalId 0, id = low byte of the CKA_ID read as a number.
    KeyRecord(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
              std::string_view paramsOid, const GostParamsMap& params, std::string_view cryptoType,
              const zs::Bytes& keyId);
    // From the format-1 record of a key found on the token.
    KeyRecord(const zs::Bytes& keyId, const zs::Bytes& data, const GostParamsMap& params,
              std::string_view cryptoType, bool hasPassword, bool isChangeable);

    zs::Bytes keyId() const { return m_keyId; }

private:
    zs::Bytes m_keyId;
};

// The same object as a PKCS#11 key record; std::logic_error "not pkcs11 key" for an empty pointer
// or a record of another kind.
std::shared_ptr<KeyRecord> key(const std::shared_ptr<::KeyRecord>& record);

} // namespace pkcs11
