#pragma once
// Certificate extensions a certification request asks for (the PKCS#9 extensionRequest attribute),
// and the key-usage bit mask.

#include <cstdint>
#include <string>
#include <vector>

#include "common/StringUtils.h"
#include "pki/ObjectIdentifier.h"

struct Extension
{
    ObjectIdentifier oid;
    zs::Bytes value; // the DER that extnValue's OCTET STRING holds
    bool critical = false;

    bool operator==(const Extension&) const = default;
};

// Key-usage mask bits: bit n stands for bit n of the KeyUsage BIT STRING.
namespace key_usage {
constexpr int32_t DIGITAL_SIGNATURE = 1;
constexpr int32_t NON_REPUDIATION = 2;
constexpr int32_t KEY_ENCIPHERMENT = 4;
constexpr int32_t DATA_ENCIPHERMENT = 8;
constexpr int32_t KEY_AGREEMENT = 16;
constexpr int32_t KEY_CERT_SIGN = 32;
constexpr int32_t CRL_SIGN = 64;
constexpr int32_t ENCIPHER_ONLY = 128;
constexpr int32_t DECIPHER_ONLY = 256;
} // namespace key_usage

class Extensions
{
public:
    int32_t keyUsage = 0; // 0: no keyUsage extension
    bool keyUsageCritical = false;
    std::vector<ObjectIdentifier> extendedKeyUsage;
    bool extendedKeyUsageCritical = false;
    std::vector<ObjectIdentifier> certificatePolicies; // policy ids without qualifiers
    bool certificatePoliciesCritical = false;
    bool hasBasicConstraints = false;
    bool isCA = false; // no path length is ever written
    bool basicConstraintsCritical = false;
    bool hasSubjectSignTool = false;
    std::string subjectSignTool;
    std::vector<Extension> otherExtensions; // written after the named ones, in list order

    bool operator==(const Extensions&) const = default;
};

namespace der {

// SEQUENCE { extnID, BOOLEAN TRUE when critical, OCTET STRING { value } }.
zs::Bytes encode(const Extension& extension);
// The reverse; a present criticality BOOLEAN is read for its value.
Extension getExtension(const zs::Bytes& encoding);

// The [0] attributes element of a CertificationRequestInfo: one extensionRequest attribute holding
// the named extensions in fixed order (keyUsage, extKeyUsage, certificatePolicies, basicConstraints,
// subjectSignTool), then the others. Without any extension the Extensions SEQUENCE is empty.
zs::Bytes encode(const Extensions& extensions);

// KeyUsage BIT STRING of a mask in 1..511 (DER named-bit list); other masks throw
// std::invalid_argument with the text of "X509-001001".
zs::Bytes encodeKeyUsage(int32_t mask);
// Mask of a KeyUsage BIT STRING; anything but a non-empty BIT STRING throws Asn1DecodingError.
int32_t getKeyUsage(const zs::Bytes& encoding);

// Extensions requested by the contents of a CertificationRequestInfo attributes element. No
// extensionRequest attribute, or an empty Extensions SEQUENCE in it, gives a default Extensions.
Extensions getRequestedExtensions(const zs::Bytes& attributes);

} // namespace der
