#pragma once
// Tables tying digest, signature, public-key and encryption algorithms together, and the
// lookups over them. Every lookup scans its table from the first row; the first match wins.

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pki/Constants.h"
#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/ObjectIdentifier.h"

// An algorithm given by name or OID that no table holds; the text is fixed at construction.
class UnsupportedAlgorithm : public std::exception
{
public:
    explicit UnsupportedAlgorithm(std::string_view algorithm);
    const char* what() const noexcept override { return m_message.c_str(); }
    std::string algorithm() const { return m_algorithm; }

private:
    std::string m_algorithm;
    std::string m_message;
};

// An algorithm identifier (DER, or a digest length) that no table holds.
class UnknownAlgorithm : public std::exception
{
public:
    const char* what() const noexcept override;
};

using AlgorithmPair = std::pair<AlgorithmId, AlgorithmId>;
using GostParamsRow = std::pair<AlgorithmId, std::string_view>;

// (digest, signature); for GOST R 34.11-94 the bare key algorithm comes first, for the 2012
// digests the combined signature id: getSignAlgorithm returns the first row of each.
inline constexpr std::array<AlgorithmPair, 17> SUPPORTED_ALGORITHMS{{
    {GOST_R_3411_1994, GOST_R_3410_2001},
    {GOST_R_3411_1994, GOST_R_3410_2001_GOST_R_3411_1994},
    {GOST_R_3411_1994, ECR_3410_2001},
    {GOST_R_3411_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
    {GOST_R_3411_2012_256, GOST_R_3410_2012_256},
    {GOST_R_3411_2012_512, GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
    {GOST_R_3411_2012_512, GOST_R_3410_2012_512},
    {SHA_1, SHA1_WITH_RSA_ENCRYPTION},
    {SHA_1, RSA_ENCRYPTION},
    {SHA_224, SHA224_WITH_RSA_ENCRYPTION},
    {SHA_224, RSA_ENCRYPTION},
    {SHA_256, SHA256_WITH_RSA_ENCRYPTION},
    {SHA_256, RSA_ENCRYPTION},
    {SHA_384, SHA384_WITH_RSA_ENCRYPTION},
    {SHA_384, RSA_ENCRYPTION},
    {SHA_512, SHA512_WITH_RSA_ENCRYPTION},
    {SHA_512, RSA_ENCRYPTION},
}};

// (public-key algorithm, signature)
inline constexpr std::array<AlgorithmPair, 13> PUBLIC_KEY_SIGN_ALGORITHMS{{
    {GOST_R_3410_2001, GOST_R_3410_2001},
    {GOST_R_3410_2001, GOST_R_3410_2001_GOST_R_3411_1994},
    {GOST_R_3410_2001, ECR_3410_2001},
    {GOST_R_3410_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
    {GOST_R_3410_2012_256, GOST_R_3410_2012_256},
    {GOST_R_3410_2012_512, GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
    {GOST_R_3410_2012_512, GOST_R_3410_2012_512},
    {RSA_ENCRYPTION, SHA1_WITH_RSA_ENCRYPTION},
    {RSA_ENCRYPTION, SHA224_WITH_RSA_ENCRYPTION},
    {RSA_ENCRYPTION, SHA256_WITH_RSA_ENCRYPTION},
    {RSA_ENCRYPTION, SHA384_WITH_RSA_ENCRYPTION},
    {RSA_ENCRYPTION, SHA512_WITH_RSA_ENCRYPTION},
    {RSA_ENCRYPTION, RSA_ENCRYPTION},
}};

inline constexpr std::array ENCRYPTION_ALGORITHMS{GOST_28147, GOST_R3412_2015_M, GOST_R3412_2015_K, RSA_ENCRYPTION};

namespace detail {
// Every algorithm with every parameter set, algorithm by algorithm.
template <size_t A, size_t P>
constexpr std::array<GostParamsRow, A * P> gostParamsRows(const std::array<AlgorithmId, A>& algorithms,
                                                          const std::array<std::string_view, P>& paramSets)
{
    std::array<GostParamsRow, A * P> rows{};
    for (size_t a = 0; a < A; ++a) {
        for (size_t p = 0; p < P; ++p) {
            rows[a * P + p] = {algorithms[a], paramSets[p]};
        }
    }
    return rows;
}
} // namespace detail

// (signature, parameter-set OID) pairs a GOST key may combine.
inline constexpr auto GOST3410_2001_COMPATIBLE_TABLE = detail::gostParamsRows(
    std::array{ECR_3410_2001, GOST_R_3410_2001, GOST_R_3410_2001_GOST_R_3411_1994},
    std::array{crypto_pro_param::TEST, crypto_pro_param::A, crypto_pro_param::B, crypto_pro_param::C,
               crypto_pro_param::SECP256R1, crypto_pro_param::XchA, crypto_pro_param::XchB});

inline constexpr auto GOST3410_2012_256_COMPATIBLE_TABLE = detail::gostParamsRows(
    std::array{GOST_R_3410_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
    std::array{crypto_pro_param::A, crypto_pro_param::B, crypto_pro_param::C, crypto_pro_param::XchA,
               crypto_pro_param::XchB, tc26_gost_3410::paramSetA_256, tc26_gost_3410::paramSetB_256,
               tc26_gost_3410::paramSetC_256, tc26_gost_3410::paramSetD_256});

inline constexpr auto GOST3410_2012_512_COMPATIBLE_TABLE = detail::gostParamsRows(
    std::array{GOST_R_3410_2012_512, GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
    std::array{tc26_gost_3410::paramSetA_512, tc26_gost_3410::paramSetB_512, tc26_gost_3410::paramSetC_512});

AlgorithmId findDigestAlgorithmId(const zs::Bytes& der);
AlgorithmId findDigestAlgorithmId(const ObjectIdentifier& oid);
AlgorithmId findSignAlgorithmId(const zs::Bytes& der);
AlgorithmId findSignAlgorithmId(std::string_view name);
AlgorithmId findSignAlgorithmId(const ObjectIdentifier& oid);
AlgorithmId findEncryptAlgorithmId(const ObjectIdentifier& oid);
AlgorithmId getDigestAlgorithm(const AlgorithmId& signAlgorithm);
AlgorithmId getSignAlgorithm(const AlgorithmId& digestAlgorithm);
AlgorithmId getPublicKeyAlgorithmBySign(const AlgorithmId& signAlgorithm);
ObjectIdentifier getDigestAlgorithmParams(const AlgorithmId& signAlgorithm);
// By the digest's length only.
AlgorithmId getShaAlgorithmByDigest(const zs::Bytes& digest);

bool isSignAlgorithm(const AlgorithmId& algorithm);
bool isDigestAlgorithm(const AlgorithmId& algorithm);
bool isGost34102001(const AlgorithmId& algorithm);
bool isGost34102012_256(const AlgorithmId& algorithm);
bool isGost34102012_512(const AlgorithmId& algorithm);
bool isGost2001(const AlgorithmId& algorithm);
bool isGost2012_256(const AlgorithmId& algorithm);
bool isGost2012_512(const AlgorithmId& algorithm);

namespace gost3411 {
std::string paramSet(bool test);
} // namespace gost3411
