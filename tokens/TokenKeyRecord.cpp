/*
 * Converts a token key record between KeyRecord fields and its byte layout. Bytes 0–1 hold the
 * system id and bytes 2–9 the external id, both big-endian. Byte 10 holds the parameter-set code,
 * followed by the alias, which is converted to cp1251 and run through encodeAlias. Format 2 adds
 * one trailing byte that indexes QUORRA_SIGN_ALGORITHMS. Both byte constructors go through read,
 * which takes the alias only up to an end position so that format 2 keeps its last byte out of the
 * alias.
 */
#include "tokens/TokenKeyRecord.h"

#include <array>
#include <stdexcept>
#include <string>

#include "common/Encoding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "tokens/AliasPacking.h"

namespace {

// The 11-byte header plus at least one alias byte.
constexpr size_t MIN_FORMAT1_SIZE = 12;
constexpr size_t HEADER_SIZE = 11;
constexpr const char* DATA_TOO_SHORT = "Размер данных ключа слишком мал";

// The position of each entry is the value written to a format-2 record, so reordering these
// entries would change how stored records are read.
const std::array<AlgorithmId, 3> QUORRA_SIGN_ALGORITHMS{
    GOST_R_3410_2001,
    GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
    GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
};

} // namespace

// The code is looked up from the OID before the body runs; the setters then fill the base record,
// which starts out empty.
TokenKeyRecord::TokenKeyRecord(std::string_view alias, uint16_t systemId, uint64_t externalId,
                               const AlgorithmId& signAlgorithm, std::string_view paramsOid,
                               const GostParamsMap& params, uint8_t id, std::string_view cryptoType)
    : KeyRecord({}, {}, {}, {}, X509()), m_paramsCode(getGost3410AlgParamsId(paramsOid, params))
{
    setAlias(alias);
    setSystemId(systemId);
    setExternalId(externalId);
    setId(id);
    setSignAlgorithm(signAlgorithm);
    setAlgParamsOid(paramsOid);
    setCryptoType(cryptoType);
}

TokenKeyRecord::TokenKeyRecord(uint8_t id, const zs::Bytes& data, const GostParamsMap& params,
                               std::string_view cryptoType, bool defaultAlgorithm)
    : KeyRecord({}, {}, {}, {}, X509())
{
    read(id, data, data.size(), params, cryptoType, defaultAlgorithm);
}

TokenKeyRecord::TokenKeyRecord(const zs::Bytes& data, const GostParamsMap& params,
                               std::string_view cryptoType)
    : KeyRecord({}, {}, {}, {}, X509())
{
    // Format 2 needs the 12-byte minimum plus the index byte, so 13 bytes.
    if (data.size() < MIN_FORMAT1_SIZE + 1) {
        throw std::invalid_argument(DATA_TOO_SHORT);
    }
    // Passing true makes read set GOST_R_3410_2001 as a placeholder, which the index byte then
    // replaces; this format always gets id 255.
    read(255, data, data.size() - 1, params, cryptoType, true);
    const uint8_t index = data.back();
    if (index >= QUORRA_SIGN_ALGORITHMS.size()) {
        throw UnknownAlgorithm();
    }
    setSignAlgorithm(QUORRA_SIGN_ALGORITHMS[index]);
}

void TokenKeyRecord::read(uint8_t id, const zs::Bytes& data, size_t aliasEnd, const GostParamsMap& params,
                          std::string_view cryptoType, bool defaultAlgorithm)
{
    if (aliasEnd < MIN_FORMAT1_SIZE) {
        throw std::invalid_argument(DATA_TOO_SHORT);
    }
    // The alias runs from byte 11 up to aliasEnd; for a 20-byte format-2 record aliasEnd is 19,
    // which leaves the index byte out.
    std::string alias(data.begin() + HEADER_SIZE, data.begin() + static_cast<ptrdiff_t>(aliasEnd));
    decodeAlias(alias);
    setAlias(encoding::cp1251_to_utf8(alias));

    uint16_t systemId = 0;
    // Example: bytes 01 02 give system id 0x0102 = 258.
    for (size_t i = 0; i < 2; ++i) {
        systemId = static_cast<uint16_t>((systemId << 8) | data[i]);
    }
    uint64_t externalId = 0;
    for (size_t i = 2; i < 10; ++i) {
        externalId = (externalId << 8) | data[i];
    }
    setSystemId(systemId);
    setExternalId(externalId);
    setId(id);

    // A code missing from the map skips setting the OID, so the lookup below works from whatever
    // OID the record already holds.
    m_paramsCode = data[10];
    const auto param = params.find(m_paramsCode);
    if (param != params.end()) {
        setAlgParamsOid(param->second);
    }
    if (defaultAlgorithm) {
        setSignAlgorithm(GOST_R_3410_2001);
    } else {
        // The algorithm is derived from the parameter-set OID, and the lookup's
        // UnsupportedAlgorithm reaches callers as UnknownAlgorithm.
        try {
            setSignAlgorithm(findSignAlgorithmIdByParamsId(algParamsOid()));
        } catch (const UnsupportedAlgorithm&) {
            throw UnknownAlgorithm();
        }
    }
    setCryptoType(cryptoType);
}

zs::Bytes TokenKeyRecord::data(FORMAT_VERSION format) const
{
    // Checked first, so no bytes are built for an unknown format value.
    if (format != PKCS11 && format != QUORRA) {
        throw std::invalid_argument("unknown token key record format");
    }
    zs::Bytes bytes;
    // The ids are written big-endian in the same positions read takes them from: system id 258
    // gives 01 02.
    for (int shift = 8; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(systemId() >> shift));
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(externalId() >> shift));
    }
    bytes.push_back(m_paramsCode);
    // The alias is converted and packed the way read unpacks it.
    std::string alias = encoding::utf8_to_cp1251(this->alias());
    encodeAlias(alias);
    bytes.insert(bytes.end(), alias.begin(), alias.end());
    if (format == QUORRA) {
        const AlgorithmId algorithm = signAlgorithm();
        size_t index = 0;
        // Linear search by equality. An algorithm outside the three-entry table throws here
        // instead of writing an index that the format-2 constructor would reject.
        while (index < QUORRA_SIGN_ALGORITHMS.size() && !(QUORRA_SIGN_ALGORITHMS[index] == algorithm)) {
            ++index;
        }
        if (index == QUORRA_SIGN_ALGORITHMS.size()) {
            throw UnsupportedAlgorithm(algorithm.name());
        }
        bytes.push_back(static_cast<uint8_t>(index));
    }
    return bytes;
}
