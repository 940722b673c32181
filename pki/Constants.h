#pragma once
// Object identifiers and algorithm identifiers shared by the whole library: constants built with
// the program, none initialised at load.

#include <array>
#include <string_view>

#include "pki/AlgorithmId.h"
#include "pki/ObjectIdentifier.h"

namespace gost3411 {
inline constexpr OidLiteral TEST_PARAM_SET{"1.2.643.2.2.30.0"};
inline constexpr OidLiteral CRYPTOPRO_PARAM_SET{"1.2.643.2.2.30.1"};
} // namespace gost3411

inline constexpr std::string_view RSA_ENCRYPTION_OID = "1.2.840.113549.1.1.1";

// Display names are compared exactly by the name lookups: keep them as they are.
inline constexpr AlgorithmId GOST_R_3411_1994{"GOST R 34.11-1994", "1.2.643.2.2.9"};
inline constexpr AlgorithmId GOST_R_3411_2012_256{"GOST R 34.11-2012-256", "1.2.643.7.1.1.2.2"};
inline constexpr AlgorithmId GOST_R_3411_2012_512{"GOST R 34.11-2012-512", "1.2.643.7.1.1.2.3"};
inline constexpr AlgorithmId SHA_1{"SHA1", "1.3.14.3.2.26"};
inline constexpr AlgorithmId SHA_256{"SHA256", "2.16.840.1.101.3.4.2.1"};
inline constexpr AlgorithmId SHA_384{"SHA384", "2.16.840.1.101.3.4.2.2"};
inline constexpr AlgorithmId SHA_512{"SHA512", "2.16.840.1.101.3.4.2.3"};
inline constexpr AlgorithmId SHA_224{"SHA224", "2.16.840.1.101.3.4.2.4"};
inline constexpr AlgorithmId ECR_3410_2001{"GOST ECR 3410", "1.3.6.1.4.1.5849.1.6.2"};
inline constexpr AlgorithmId GOST_R_3410_2001{"GOST R 34.10-2001", "1.2.643.2.2.19"};
inline constexpr AlgorithmId GOST_R_3410_2001_GOST_R_3411_1994{"GOST R 34.10-2001/GOST R 34.11-94",
                                                           "1.2.643.2.2.3"};
inline constexpr AlgorithmId GOST_R_3410_2012_256{"GOST R 34.10-2012-256", "1.2.643.7.1.1.1.1"};
inline constexpr AlgorithmId GOST_R_3410_2012_512{"GOST R 34.10-2012-512", "1.2.643.7.1.1.1.2"};
inline constexpr AlgorithmId GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN{
    "GOST R 34.10-2012-256/GOST R 34.11-2012-256", "1.2.643.7.1.1.3.2"};
inline constexpr AlgorithmId GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN{
    "GOST R 34.10-2012-512/GOST R 34.11-2012-512", "1.2.643.7.1.1.3.3"};
inline constexpr AlgorithmId RSA_ENCRYPTION{"RSA encryption", RSA_ENCRYPTION_OID};
inline constexpr AlgorithmId SHA1_WITH_RSA_ENCRYPTION{"SHA-1 with RSA Encryption", "1.2.840.113549.1.1.5"};
inline constexpr AlgorithmId SHA224_WITH_RSA_ENCRYPTION{"SHA-224 with RSA Encryption", "1.2.840.113549.1.1.14"};
inline constexpr AlgorithmId SHA256_WITH_RSA_ENCRYPTION{"SHA-256 with RSA Encryption", "1.2.840.113549.1.1.11"};
inline constexpr AlgorithmId SHA384_WITH_RSA_ENCRYPTION{"SHA-384 with RSA Encryption", "1.2.840.113549.1.1.12"};
inline constexpr AlgorithmId SHA512_WITH_RSA_ENCRYPTION{"SHA-512 with RSA Encryption", "1.2.840.113549.1.1.13"};
inline constexpr AlgorithmId GOST_28147{"GOST 28147-89", "1.2.643.2.2.21"};
inline constexpr AlgorithmId GOST_R3412_2015_M{"GOST R 34.12-2015 M", "1.2.643.7.1.1.5.1"};
inline constexpr AlgorithmId GOST_R3412_2015_K{"GOST R 34.12-2015 K", "1.2.643.7.1.1.5.2"};

inline constexpr std::array DIGEST_ALGORITHMS{
    GOST_R_3411_1994, GOST_R_3411_2012_256, GOST_R_3411_2012_512, SHA_1, SHA_224, SHA_256, SHA_384, SHA_512};

inline constexpr std::array SIGN_ALGORITHMS{
    GOST_R_3410_2001,
    GOST_R_3410_2001_GOST_R_3411_1994,
    ECR_3410_2001,
    GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
    GOST_R_3410_2012_256,
    GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
    GOST_R_3410_2012_512,
    SHA1_WITH_RSA_ENCRYPTION,
    SHA224_WITH_RSA_ENCRYPTION,
    SHA256_WITH_RSA_ENCRYPTION,
    SHA384_WITH_RSA_ENCRYPTION,
    SHA512_WITH_RSA_ENCRYPTION,
    RSA_ENCRYPTION,
};

namespace cert {
inline constexpr OidLiteral SUBJECT_KEY_IDENTIFIER{"2.5.29.14"};
inline constexpr OidLiteral ISSUER_KEY_IDENTIFIER{"2.5.29.35"}; // authority key identifier
inline constexpr OidLiteral COMMON_NAME_OID{"2.5.4.3"};
inline constexpr OidLiteral SURNAME_OID{"2.5.4.4"};
inline constexpr OidLiteral SERIAL_NUMBER_OID{"2.5.4.5"};
inline constexpr OidLiteral COUNTRY_NAME_OID{"2.5.4.6"};
inline constexpr OidLiteral LOCALITY_NAME_OID{"2.5.4.7"};
inline constexpr OidLiteral STATE_OR_PROVINCE_NAME_OID{"2.5.4.8"};
inline constexpr OidLiteral STREET_ADDRESS_OID{"2.5.4.9"};
inline constexpr OidLiteral ORGANIZATION_NAME_OID{"2.5.4.10"};
inline constexpr OidLiteral ORGANIZATIONAL_UNIT_NAME_OID{"2.5.4.11"};
inline constexpr OidLiteral TITLE_OID{"2.5.4.12"};
inline constexpr OidLiteral POSTAL_ADDRESS_OID{"2.5.4.16"};
inline constexpr OidLiteral GIVENNAME_OID{"2.5.4.42"};
inline constexpr OidLiteral PSEUDONYM_OID{"2.5.4.65"};
inline constexpr OidLiteral EMAIL_ADDRESS_OID{"1.2.840.113549.1.9.1"};
inline constexpr OidLiteral UNSTRUCTURED_NAME_OID{"1.2.840.113549.1.9.2"};
inline constexpr OidLiteral INN_OID{"1.2.643.3.131.1.1"};
inline constexpr OidLiteral RNS_FSS_OID{"1.2.643.3.141.1.1"};
inline constexpr OidLiteral KP_FSS_OID{"1.2.643.3.141.1.2"};
inline constexpr OidLiteral OGRN_OID{"1.2.643.100.1"};
inline constexpr OidLiteral SNILS_OID{"1.2.643.100.3"};
inline constexpr OidLiteral OGRNIP_OID{"1.2.643.100.5"};
} // namespace cert

namespace pkcs9::oid {
inline constexpr OidLiteral DATA{"1.2.840.113549.1.7.1"};
inline constexpr OidLiteral ENVELOPED_DATA{"1.2.840.113549.1.7.3"};
inline constexpr OidLiteral MESSAGE_DIGEST{"1.2.840.113549.1.9.4"};
inline constexpr OidLiteral CONTENT_TYPE{"1.2.840.113549.1.9.3"};
inline constexpr OidLiteral SIGNING_TIME{"1.2.840.113549.1.9.5"};
inline constexpr OidLiteral SIGNING_CERTIFICATE_V2{"1.2.840.113549.1.9.16.2.47"};
inline constexpr OidLiteral CONTENT_IDENTIFIER{"1.2.840.113549.1.9.16.2.7"};
inline constexpr OidLiteral CONTENT_REFERENCE{"1.2.840.113549.1.9.16.2.10"};
} // namespace pkcs9::oid

namespace pkcs7 {
inline constexpr OidLiteral SUBJECT_SIGN_TOOL_OID{"1.2.643.100.111"};
} // namespace pkcs7

namespace crypto_pro_param {
inline constexpr std::string_view TEST = "1.2.643.2.2.35.0";
inline constexpr std::string_view A = "1.2.643.2.2.35.1";
inline constexpr std::string_view B = "1.2.643.2.2.35.2";
inline constexpr std::string_view C = "1.2.643.2.2.35.3";
inline constexpr std::string_view XchA = "1.2.643.2.2.36.0";
inline constexpr std::string_view XchB = "1.2.643.2.2.36.1";
inline constexpr std::string_view SECP256R1 = "1.2.840.10045.3.1.7";
} // namespace crypto_pro_param

namespace tc26_gost_3410 {
inline constexpr std::string_view paramSetA_256 = "1.2.643.7.1.2.1.1.1";
inline constexpr std::string_view paramSetB_256 = "1.2.643.7.1.2.1.1.2";
inline constexpr std::string_view paramSetC_256 = "1.2.643.7.1.2.1.1.3";
inline constexpr std::string_view paramSetD_256 = "1.2.643.7.1.2.1.1.4";
inline constexpr std::string_view paramSetA_512 = "1.2.643.7.1.2.1.2.1";
inline constexpr std::string_view paramSetB_512 = "1.2.643.7.1.2.1.2.2";
inline constexpr std::string_view paramSetC_512 = "1.2.643.7.1.2.1.2.3";
} // namespace tc26_gost_3410
