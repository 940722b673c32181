/*
 * Builds PKCS#11 key records that keep the CKA_ID bytes of the key's objects, and hands the base
 * record the key number narrowed to one byte from getKeyIdByCertId. It also narrows generic key
 * records back to this kind.
 */
#include "tokens/Pkcs11KeyRecord.h"

#include <stdexcept>

#include "pki/X509.h"

namespace pkcs11 {

KeyRecord::KeyRecord(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                     std::string_view paramsOid, const GostParamsMap& params, std::string_view cryptoType,
                     const zs::Bytes& keyId)
    : TokenKeyRecord(alias, systemId, 0, signAlgorithm, paramsOid, params,
                     static_cast<uint8_t>(getKeyIdByCertId(keyId)), cryptoType),
      m_keyId(keyId)
{
}

KeyRecord::KeyRecord(const zs::Bytes& keyId, const zs::Bytes& data, const GostParamsMap& params,
                     std::string_view cryptoType, bool hasPassword, bool isChangeable)
    : TokenKeyRecord(static_cast<uint8_t>(getKeyIdByCertId(keyId)), data, params, cryptoType, false),
      m_keyId(keyId)
{
    setIsChangeable(isChangeable);
    // Only a false flag is applied; with true, the value set by the base constructor stands.
    if (!hasPassword) {
        setHasPassword(false);
    }
}

std::shared_ptr<KeyRecord> key(const std::shared_ptr<::KeyRecord>& record)
{
    auto result = std::dynamic_pointer_cast<KeyRecord>(record);
    if (!result) {
        throw std::logic_error("not pkcs11 key");
    }
    return result;
}

} // namespace pkcs11
