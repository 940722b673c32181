#include "csp/CryptoApiError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>

#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Tlv.h"

namespace csp_cryptoapierror_test {

namespace {

class English
{
public:
    English() { capi::localization.setLanguage(Language::ENGLISH); }
    ~English() { capi::localization.setLanguage(Language::RUSSIAN); }
};

struct Thrown
{
    std::string type; // "Error", the subclass name, "Asn1DecodingError" or "UnknownAlgorithm"
    uint32_t code = 0;
    std::string text;
};

Thrown thrownFor(uint32_t code)
{
    try {
        capi::throwError(code);
    } catch (const capi::WrongSign& e) {
        return {"WrongSign", e.code(), e.what()};
    } catch (const capi::NoKey& e) {
        return {"NoKey", e.code(), e.what()};
    } catch (const capi::NoObject& e) {
        return {"NoObject", e.code(), e.what()};
    } catch (const capi::ProvTypeNotDef& e) {
        return {"ProvTypeNotDef", e.code(), e.what()};
    } catch (const capi::NoContainer& e) {
        return {"NoContainer", e.code(), e.what()};
    } catch (const capi::SilentContext& e) {
        return {"SilentContext", e.code(), e.what()};
    } catch (const capi::NoCertificate& e) {
        return {"NoCertificate", e.code(), e.what()};
    } catch (const capi::Error& e) {
        EXPECT_EQ(typeid(e), typeid(capi::Error));
        return {"Error", e.code(), e.what()};
    } catch (const Asn1DecodingError&) {
        return {"Asn1DecodingError", 0, {}};
    } catch (const UnknownAlgorithm&) {
        return {"UnknownAlgorithm", 0, {}};
    }
    return {};
}

struct Row
{
    uint32_t code;
    const char* type;
    const char* text;
};

// Every row of the mapping, the ends of its ASN.1 ranges and a few codes outside it.
const Row ROWS[] = {
    {0x80090005, "Error", "Bad Data"},
    {0x80090006, "WrongSign", "Invalid Signature"},
    {0x8009000A, "Error", "Invalid type specified"},
    {0x8009000D, "NoKey", "Key does not exist"},
    {0x8009000F, "Error", "Object already exists"},
    {0x80090010, "Error", "Access denied"},
    {0x80090011, "NoObject", "Object not found"},
    {0x80090016, "Error", "Keyset does not exist or access denied"},
    {0x80090017, "ProvTypeNotDef", "Provider type not defined"},
    {0x80090019, "NoContainer", "The keyset is not defined"},
    {0x8009001A, "Error", "Registered keyset is invalid"},
    {0x8009001D, "Error", "Failed to correctly initialize Provider's DLL"},
    {0x8009001F, "Error", "The Keyset parameter is invalid"},
    {0x80090022, "SilentContext",
     "Provider could not perform the action since the context was acquired as silent"},
    {0x80090023, "Error", "Not enough free space to create a new key on the hardware device"},
    {0x80091002, "UnknownAlgorithm", ""},
    {0x8009100B, "Error", "The enveloped-data message does not contain the specified recipient"},
    {0x80092004, "Error", "Cannot find object or property"},
    {0x8009200B, "Error", "Cannot find the certificate and private key for decryption"},
    {0x8009200C, "Error", "Cannot find the certificate and private key for encryption"},
    {0x80093100, "Asn1DecodingError", ""},
    {0x80093107, "Asn1DecodingError", ""},
    {0x8009310E, "Asn1DecodingError", ""},
    {0x80093133, "Asn1DecodingError", ""},
    {0x80093134, "Asn1DecodingError", ""},
    {0x80093201, "Asn1DecodingError", ""},
    {0x80093202, "Asn1DecodingError", ""},
    {0x8010002C, "NoCertificate", "The requested certificate does not exist"},
    {0x8010006B, "Error", "Incorrect password"},
    {0x8010006C, "Error", "PIN-code attempts have expired"},
    {0x8010006E, "Error", "User canceled operation"},
    {2, "Error", "Cannot find specified file (Install newer version of cryptoprovider)"},
    {5, "Error", "Access denied"},
    {87, "Error", "Parameter is incorrect (decryption error). Install newer version of cryptoprovider"},
    {126, "Error", "Cannot find specified module (request creating error)"},
    {1223, "Error", "User canceled operation"},
    // No row of their own.
    {0x80090020, "Error", "Internal error"},
    {0x80090009, "Error", "Internal error"},
    {0x8009310F, "Error", "Internal error"},
    {0x80093135, "Error", "Internal error"},
    {0x80093200, "Error", "Internal error"},
    {0x800930FF, "Error", "Internal error"},
    {0, "Error", "Internal error"},
    {0x00090005, "Error", "Internal error"},
};

TEST(CapiErrorMapping, EachCodeGivesItsClassTextAndKeepsItsCode)
{
    const English english;
    for (const Row& row : ROWS) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        const Thrown thrown = thrownFor(row.code);
        EXPECT_EQ(thrown.type, row.type);
        if (thrown.type != "Asn1DecodingError" && thrown.type != "UnknownAlgorithm") {
            EXPECT_EQ(thrown.code, row.code);
            EXPECT_EQ(thrown.text, row.text);
        }
    }
}

TEST(CapiErrorMapping, TextsFollowTheLanguageAtConstruction)
{
    capi::localization.setLanguage(Language::RUSSIAN);
    const Thrown russian = thrownFor(0x80090010);
    EXPECT_EQ(russian.text, capi::localization.get("CAPI-000031"));
    EXPECT_NE(russian.text, "Access denied");
    const English english;
    EXPECT_EQ(capi::NoKey().what(), std::string("Key does not exist"));
}

TEST(CapiErrorMapping, SubclassesCarryFixedCodes)
{
    EXPECT_EQ(capi::ProvTypeNotDef().code(), 0x80090017u);
    EXPECT_EQ(capi::WrongSign().code(), 0x80090006u);
    EXPECT_EQ(capi::NoKey().code(), 0x8009000Du);
    EXPECT_EQ(capi::NoContainer().code(), 0x80090019u);
    EXPECT_EQ(capi::SilentContext().code(), 0x80090022u);
    EXPECT_EQ(capi::NoCertificate().code(), 0x8010002Cu);
    EXPECT_EQ(capi::NoObject().code(), 0x80090011u);
}

TEST(CapiErrorName, NamesOfTheKnownRangesAndUnknownAroundThem)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0x80090020, "NTE_FAIL"},
        {0x80090009, "NTE_BAD_FLAGS"},
        {0x80090001, "NTE_BAD_UID"},
        {0x80090025, "NTE_FIXEDPARAMETER"},
        {0x80090027, "NTE_INVALID_PARAMETER"},
        {0x80090029, "NTE_NOT_SUPPORTED"},
        {0x80091001, "CRYPT_E_MSG_ERROR"},
        {0x80091011, "CRYPT_E_STREAM_INSUFFICIENT_DATA"},
        {0x80092004, "CRYPT_E_NOT_FOUND"},
        {0x80092014, "CRYPT_E_NOT_IN_REVOCATION_DATABASE"},
        {0x80092020, "CRYPT_E_INVALID_NUMERIC_STRING"},
        {0x8009202C, "CRYPT_E_MISSING_PUBKEY_PARA"},
        {0x80093000, "CRYPT_E_OSS_ERROR"},
        {0x80093100, "CRYPT_E_ASN1_ERROR"},
        {0x8009310B, "CRYPT_E_ASN1_BADTAG"},
        {0x8009310E, "CRYPT_E_ASN1_UTF8"},
        {0x80093133, "CRYPT_E_ASN1_PDU_TYPE"},
        {0x80093202, "CRYPT_E_ASN1_NOEOD"},
        {0x80100001, "SCARD_F_INTERNAL_ERROR"},
        {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE"},
        {0x8010002F, "SCARD_E_COMM_DATA_LOST"},
        {0x80100065, "SCARD_W_UNSUPPORTED_CARD"},
        {0x8010006E, "SCARD_W_CANCELLED_BY_USER"},
        // Gaps and the ends just outside each range.
        {0, "UNKNOWN"},
        {2, "UNKNOWN"},
        {1223, "UNKNOWN"},
        {0x80090000, "UNKNOWN"},
        {0x80090026, "UNKNOWN"},
        {0x80090028, "UNKNOWN"},
        {0x8009002A, "UNKNOWN"},
        {0x80091000, "UNKNOWN"},
        {0x80091012, "UNKNOWN"},
        {0x80092015, "UNKNOWN"},
        {0x8009201F, "UNKNOWN"},
        {0x8009202D, "UNKNOWN"},
        {0x80093001, "UNKNOWN"},
        {0x8009310F, "UNKNOWN"},
        {0x80093135, "UNKNOWN"},
        {0x80093200, "UNKNOWN"},
        {0x80093203, "UNKNOWN"},
        {0x80100000, "UNKNOWN"},
        {0x80100030, "UNKNOWN"},
        {0x80100064, "UNKNOWN"},
        {0x8010006F, "UNKNOWN"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_STREQ(capi::Error(code, "x").name(), name) << std::hex << code;
    }
}

TEST(CapiErrorName, EveryCodeOfTheRangesIsNamedAndNothingElse)
{
    int named = 0;
    for (uint32_t code = 0x80090000; code < 0x80110000; ++code) {
        named += std::string(capi::errorName(code)) != "UNKNOWN";
    }
    EXPECT_EQ(named, 166);
}

} // namespace

} // namespace csp_cryptoapierror_test
