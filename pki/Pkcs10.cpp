#include "pki/Pkcs10.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/Base64.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Pem.h"
#include "pki/PublicKey.h"

namespace {

constexpr std::string_view REQUEST_BEGIN = "-----BEGIN CERTIFICATE REQUEST-----";
constexpr std::string_view REQUEST_END = "-----END CERTIFICATE REQUEST-----";
constexpr std::string_view NEW_REQUEST_BEGIN = "-----BEGIN NEW CERTIFICATE REQUEST-----";
constexpr std::string_view NEW_REQUEST_END = "-----END NEW CERTIFICATE REQUEST-----";

constexpr size_t REQUEST_ELEMENTS = 3;
constexpr size_t INFO_ELEMENTS = 4;
constexpr size_t KEY_INFO_ELEMENTS = 2;

enum InfoElement : size_t { VERSION = 0, SUBJECT = 1, KEY_INFO = 2, ATTRIBUTES = 3 };

void requireCount(const std::vector<zs::Bytes>& items, size_t count)
{
    if (items.size() != count) {
        zs::Logger("Pkcs10").error("Incorrect cert req number info");
        throw ParsePkcs10Error();
    }
}

bool contains(const zs::Bytes& bytes, std::string_view marker)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(marker) !=
           std::string_view::npos;
}

} // namespace

zs::Bytes Pkcs10::Info::derEncoding() const
{
    return der::encode(std::vector<zs::Bytes>{der::encode(version), SubjectDNParser(subject).encode(),
                                              publicKeyInfo.derEncoding(), der::encode(extensions)});
}

Pkcs10::Pkcs10(const zs::Bytes& der)
{
    const std::vector<zs::Bytes> request = der::getSequense(der, false);
    requireCount(request, REQUEST_ELEMENTS);
    std::vector<zs::Bytes> info = der::getSequense(request[0], false);
    requireCount(info, INFO_ELEMENTS);
    // The AlgorithmIdentifier's parameters are not examined.
    const std::vector<zs::Bytes> algorithm = der::getSequense(request[1], false);
    m_signAlgorithmOid = findSignAlgorithmId(algorithm[0]).oid();
    m_signature = der::getBitString(request[2]);
    m_infoElements = std::move(info);
}

Pkcs10::Pkcs10(const AlgorithmId& signAlgorithm, const zs::Bytes& certRequestInfo, const zs::Bytes& signature)
    : m_infoElements(der::getSequense(certRequestInfo, false)), m_signAlgorithmOid(signAlgorithm.oid()),
      m_signature(signature)
{
    requireCount(m_infoElements, INFO_ELEMENTS);
}

zs::Bytes Pkcs10::derEncoding() const
{
    // NULL parameters are written for every algorithm, GOST ones included.
    const zs::Bytes algorithm =
        der::encode(std::vector<zs::Bytes>{der::encode(m_signAlgorithmOid), der::encode()});
    return der::encode(std::vector<zs::Bytes>{certRequestInfo(), algorithm, der::encode(m_signature, 0)});
}

zs::Bytes Pkcs10::certRequestInfo() const
{
    return der::encode(m_infoElements);
}

SubjectPublicKeyInfo Pkcs10::publicKeyInfo() const
{
    const std::vector<zs::Bytes> keyInfo = der::getSequense(m_infoElements[KEY_INFO], false);
    requireCount(keyInfo, KEY_INFO_ELEMENTS);
    const std::vector<zs::Bytes> algorithmId = der::getSequense(keyInfo[0], false);

    SubjectPublicKeyInfo result;
    result.algorithm = findSignAlgorithmId(algorithmId[0]);
    // Derived from the algorithm, not read from the request.
    result.digestParamSet = getDigestAlgorithmParams(result.algorithm);
    const zs::Bytes keyBits = der::getBitString(keyInfo[1]);
    if (result.algorithm.isGost()) {
        // Parameters SEQUENCE { publicKeyParamSet, ... }: further OIDs are ignored.
        const std::vector<zs::Bytes> params = der::getSequense(algorithmId.back(), false);
        result.publicKeyParamSet = der::getObjectIdentifier(params[0]);
        result.key = PublicKey(der::getOctetString(keyBits));
    } else if (result.algorithm.isRsa()) {
        const std::vector<zs::Bytes> rsaKey = der::getSequense(keyBits, false);
        if (rsaKey.size() < 2) {
            throw Asn1DecodingError();
        }
        RsaPublicKey key;
        key.modulus = zs::deleteLeadingZeros(der::getBinaryInt(rsaKey[0]));
        key.exponent = conv::binary_to_int(der::getBinaryInt(rsaKey[1]));
        result.key = PublicKey(std::move(key));
    } else {
        throw UnknownPublicKeyType();
    }
    return result;
}

SubjectDN Pkcs10::subject() const
{
    return SubjectDNParser(SubjectDN{}).parse(m_infoElements[SUBJECT]);
}

Extensions Pkcs10::extensions() const
{
    // The attributes element's tag is not examined.
    return der::getRequestedExtensions(Tlv(m_infoElements[ATTRIBUTES]).value());
}

namespace pkcs10 {

bool isPemFormat(const zs::Bytes& bytes)
{
    return contains(bytes, REQUEST_BEGIN) || contains(bytes, NEW_REQUEST_BEGIN);
}

zs::Bytes pem_to_der(const zs::Bytes& bytes)
{
    std::optional<zs::Bytes> der;
    if (contains(bytes, REQUEST_BEGIN)) {
        der = pem::decode(bytes, REQUEST_BEGIN, REQUEST_END);
    } else if (contains(bytes, NEW_REQUEST_BEGIN)) {
        der = pem::decode(bytes, NEW_REQUEST_BEGIN, NEW_REQUEST_END);
    }
    if (!der) {
        zs::Logger("pkcs10::pem_to_der").error("Certificate request data format is not PEM");
        throw std::invalid_argument(x509::localization.text("X509-001002"));
    }
    return std::move(*der);
}

zs::Bytes der_to_pem(const zs::Bytes& der)
{
    constexpr size_t LINE_LENGTH = 64;
    const std::string body = conv::binary_to_base64(der);
    std::string text(REQUEST_BEGIN);
    text += '\n';
    for (size_t pos = 0; pos < body.size(); pos += LINE_LENGTH) {
        text.append(body, pos, LINE_LENGTH);
        text += '\n';
    }
    text += REQUEST_END;
    return zs::Bytes(text.begin(), text.end());
}

} // namespace pkcs10
