#pragma once
// A token key's description as the short byte record kept on tokens: banking ids, parameter-set
// code and the packed alias.

#include <cstdint>
#include <map>
#include <string_view>

#include "common/StringUtils.h"
#include "provider/KeyRecord.h"

// Parameter-set code of a token model -> parameter-set OID.
using GostParamsMap = std::map<uint8_t, std::string_view>;

class TokenKeyRecord : public KeyRecord
{
public:
    enum FORMAT_VERSION : int {
        PKCS11 = 1, // systemId, externalId, code, alias
        QUORRA = 2, // the same, then the index of the signature algorithm
    };

    // Gost3410ECParamsUnsupported when the map has no code for the OID.
    TokenKeyRecord(std::string_view alias, uint16_t systemId, uint64_t externalId,
                   const AlgorithmId& signAlgorithm, std::string_view paramsOid, const GostParamsMap& params,
                   uint8_t id, std::string_view cryptoType);
    // Format 1. std::invalid_argument below 12 bytes; a code the map lacks leaves the OID empty, which
    // without defaultAlgorithm throws UnknownAlgorithm.
    TokenKeyRecord(uint8_t id, const zs::Bytes& data, const GostParamsMap& params,
                   std::string_view cryptoType, bool defaultAlgorithm);
    // Format 2, id 255. std::invalid_argument below 13 bytes, UnknownAlgorithm for an index above 2.
    TokenKeyRecord(const zs::Bytes& data, const GostParamsMap& params, std::string_view cryptoType);

    uint8_t paramsCode() const { return m_paramsCode; }

    // Format 2 throws UnsupportedAlgorithm for an algorithm the format cannot name.
    zs::Bytes data(FORMAT_VERSION format) const;

private:
    void read(uint8_t id, const zs::Bytes& data, size_t aliasEnd, const GostParamsMap& params,
              std::string_view cryptoType, bool defaultAlgorithm);

    uint8_t m_paramsCode = 0;
};
