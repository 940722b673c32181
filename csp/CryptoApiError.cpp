#include "csp/CryptoApiError.h"

#include <array>

#include "common/Messages.h"
#include "csp/CryptoApiWrapper.h"
#include "pki/AlgorithmIds.h"
#include "pki/Tlv.h"

namespace capi {

Error makeError(uint32_t code, const char* key)
{
    return Error(code, localization.get(key));
}

#define MORVANE_CAPI_ERROR(Name, code, key)                                                                  \
    Name::Name() : Error(code, localization.get(key)) {}

MORVANE_CAPI_ERROR(ProvTypeNotDef, 0x80090017, "CAPI-000001")
MORVANE_CAPI_ERROR(WrongSign, 0x80090006, "CAPI-000002")
MORVANE_CAPI_ERROR(NoKey, 0x8009000D, "CAPI-000003")
MORVANE_CAPI_ERROR(NoContainer, 0x80090019, "CAPI-000004")
MORVANE_CAPI_ERROR(SilentContext, 0x80090022, "CAPI-000005")
MORVANE_CAPI_ERROR(NoCertificate, 0x8010002C, "CAPI-000006")
MORVANE_CAPI_ERROR(NoObject, 0x80090011, "CAPI-000007")

#undef MORVANE_CAPI_ERROR

const char* Error::name() const
{
    return errorName(m_code);
}

namespace {

struct KeyRow
{
    uint32_t code;
    const char* key;
};

// Codes thrown as a plain Error with their own text.
constexpr std::array KEY_ROWS{
    KeyRow{0x80090005, "CAPI-000008"}, KeyRow{0x8009000A, "CAPI-000009"}, KeyRow{0x8009000F, "CAPI-000025"},
    KeyRow{0x80090010, "CAPI-000031"}, KeyRow{0x80090016, "CAPI-000021"}, KeyRow{0x8009001A, "CAPI-000010"},
    KeyRow{0x8009001D, "CAPI-000011"}, KeyRow{0x8009001F, "CAPI-000012"}, KeyRow{0x80090023, "CAPI-000026"},
    KeyRow{0x8009100B, "CAPI-000015"}, KeyRow{0x80092004, "CAPI-000013"}, KeyRow{0x8009200B, "CAPI-000027"},
    KeyRow{0x8009200C, "CAPI-000014"}, KeyRow{0x8010006B, "CAPI-000028"}, KeyRow{0x8010006C, "CAPI-000029"},
    KeyRow{0x8010006E, "CAPI-000030"}, KeyRow{2, "CAPI-000016"},          KeyRow{5, "CAPI-000031"},
    KeyRow{87, "CAPI-000018"},         KeyRow{126, "CAPI-000019"},        KeyRow{1223, "CAPI-000030"},
};

bool isAsn1Code(uint32_t code)
{
    return (code >= 0x80093100 && code <= 0x8009310E) || code == 0x80093133 || code == 0x80093134 ||
           code == 0x80093201 || code == 0x80093202;
}

} // namespace

void throwError(uint32_t code)
{
    switch (code) {
    case 0x80090006:
        throw WrongSign();
    case 0x8009000D:
        throw NoKey();
    case 0x80090011:
        throw NoObject();
    case 0x80090017:
        throw ProvTypeNotDef();
    case 0x80090019:
        throw NoContainer();
    case 0x80090022:
        throw SilentContext();
    case 0x8010002C:
        throw NoCertificate();
    case 0x80091002:
        throw UnknownAlgorithm();
    default:
        break;
    }
    if (isAsn1Code(code)) {
        throw Asn1DecodingError();
    }
    for (const KeyRow& row : KEY_ROWS) {
        if (row.code == code) {
            throw makeError(code, row.key);
        }
    }
    throw makeError(code, "CAPI-000017");
}

void handleError()
{
    const uint32_t code = Wrapper::instance()->GetLastError();
    throwError(code);
}

} // namespace capi
