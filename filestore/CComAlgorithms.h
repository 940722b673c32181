#pragma once
// The CryptoCom library's numeric ids of algorithms and parameter sets, its private-key formats,
// and what the binding hands it along with a key.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"

namespace ccom {

// Library parameter id -> parameter-set OID.
inline const std::map<uint8_t, std::string_view> GOST3410_ALG_PARAMG{
    {11, "1.2.840.10045.3.1.7"}, // P-256
    {12, "1.2.643.2.2.35.1"},    // CryptoPro A
    {13, "1.2.643.2.2.35.2"},    // CryptoPro B
    {14, "1.2.643.2.2.35.3"},    // CryptoPro C
    {15, "1.2.643.2.2.36.0"},    // CryptoPro XchA
    {16, "1.2.643.2.2.36.1"},    // CryptoPro XchB
    {42, "1.2.643.7.1.2.1.2.1"}, // 2012-512 A
    {43, "1.2.643.7.1.2.1.2.2"}, // 2012-512 B
    {44, "1.2.643.7.1.2.1.2.3"}, // 2012-512 C
    {51, "1.2.643.7.1.2.1.1.1"}, // 2012-256 A
    {52, "1.2.643.7.1.2.1.1.2"}, // 2012-256 B
    {53, "1.2.643.7.1.2.1.1.3"}, // 2012-256 C
    {54, "1.2.643.7.1.2.1.1.4"}, // 2012-256 D
};

// Format argument of CCOM_PrivateKeyGetEncoded; public keys are exported with format 2.
enum PRIVATE_KEY_FORMAT : int { WITH_PASSWORD = 0, WITHOUT_PASSWORD = 1 };
inline constexpr int PUBLIC_KEY_FORMAT = 2;

// 0x20001, 0x20004, 0x20005 for the three GOST R 34.11 digests; UnsupportedAlgorithm otherwise.
int getDigestAlgId(const AlgorithmId& algorithm);
// 0x40002 (GOST R 34.10-2001), 0x40003 (2012-256), 0x40004 (2012-512); UnsupportedAlgorithm otherwise.
int getSignAlgId(const AlgorithmId& algorithm);
// Library parameter id of the OID; Gost3410ECParamsUnsupported when it has none.
int getParamId(std::string_view oid);

// Sets the password on a library private-key handle, converted to Windows-1251.
void setPassword(void* privateKey, std::wstring_view password);

} // namespace ccom

// A key as the file key stores hand it over: library-encoded (type 0, opened with a password) or
// raw (any other type, the password unused).
class PrivateKeyInfo
{
public:
    PrivateKeyInfo() = default;
    PrivateKeyInfo(const PrivateKeyInfo&) = default;
    PrivateKeyInfo& operator=(const PrivateKeyInfo&) = default;
    ~PrivateKeyInfo() { clear(); }

    void clear() { zs::secureZero(&key); }

    zs::Bytes key;
    AlgorithmId algorithm;
    std::string algParamsOid;
    int type = 0;
};
