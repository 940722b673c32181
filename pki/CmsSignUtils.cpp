#include "pki/CmsSignUtils.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Asn1Time.h"
#include "pki/CmsErrors.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/GostErrors.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9Builders.h"

namespace conv {

bool str_to_bool(std::string_view text)
{
    std::string value = zs::trim(text);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return value == "true";
}

} // namespace conv

namespace {

bool isBlank(char c)
{
    return c >= 1 && c <= 32;
}

// Decimal digits after optional leading blanks and nothing else; a sign or any other character
// would make the signed value differ from what the client wrote.
uint64_t parseUnsigned(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    if (pos == text.size()) {
        throw IncorrectPKCS9Attribute();
    }
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            throw IncorrectPKCS9Attribute();
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            throw std::out_of_range("stoull");
        }
        value = value * 10 + digit;
    }
    return value;
}

// The empty identifier encodes to nothing, which is no value at all.
zs::Bytes encodeOid(std::string_view text)
{
    zs::Bytes encoding = der::encode(ObjectIdentifier(text));
    if (encoding.empty()) {
        throw Asn1DecodingError();
    }
    return encoding;
}

zs::Bytes encodeTime(std::string_view text)
{
    const Asn1Time time(text);
    if (time.empty()) {
        // An empty time has no DER form.
        throw std::invalid_argument(asn1::localization.text("ASN1-001002"));
    }
    return time.derEncoding();
}

zs::Bytes encodeValue(uint8_t tag, const std::string& value)
{
    switch (tag) {
    case ASN1_BOOLEAN:
        return der::encode(der::Boolean(conv::str_to_bool(value)));
    case ASN1_INTEGER:
        return der::encode(parseUnsigned(value));
    case ASN1_OCTET_STRING:
        return der::encode(conv::hex_to_bytes(value));
    case ASN1_NULL:
        return der::encode();
    case ASN1_OBJECT_IDENTIFIER:
        return encodeOid(value);
    case ASN1_UTF8_STRING:
    case ASN1_NUMERIC_STRING:
    case ASN1_PRINTABLE_STRING:
    case ASN1_T61_STRING:
    case ASN1_VIDEOTEX_STRING:
    case ASN1_IA5_STRING:
    case ASN1_VISIBLE_STRING:
        return der::encodeString(static_cast<Asn1Tag>(tag), value);
    case ASN1_UTC_TIME:
    case ASN1_GENERALIZED_TIME:
        // The form follows the text's length, not the tag.
        return encodeTime(value);
    default:
        throw IncorrectPKCS9Attribute();
    }
}

// The digest algorithm of a document's content: the key's, or the document's own for SHA keys.
AlgorithmId contentDigestAlgorithm(const AlgorithmId& keyDigest, const DataForSign& document)
{
    return keyDigest.isSha() ? document.digestAlgorithm : keyDigest;
}

// Length in bytes of the digests of a SHA or GOST R 34.11 algorithm; 0 for any other algorithm.
size_t digestSize(const AlgorithmId& digestAlgorithm)
{
    static const std::pair<const AlgorithmId*, size_t> SIZES[] = {
        {&SHA_1, 20},
        {&SHA_224, 28},
        {&SHA_256, 32},
        {&SHA_384, 48},
        {&SHA_512, 64},
        {&GOST_R_3411_1994, 32},
        {&GOST_R_3411_2012_256, 32},
        {&GOST_R_3411_2012_512, 64},
    };
    for (const auto& [algorithm, size] : SIZES) {
        if (*algorithm == digestAlgorithm) {
            return size;
        }
    }
    return 0;
}

// A digest the caller gives in place of the document; one of another length could never verify.
const zs::Bytes& givenDigest(const zs::Bytes& value, const AlgorithmId& algorithm)
{
    const size_t size = digestSize(algorithm);
    if (size != 0 && value.size() != size) {
        throw icrypto::Gost3411Error();
    }
    return value;
}

} // namespace

pkcs9::Attributes parseSignedAttributes(const std::vector<Pkcs9Attribute>& attributes)
{
    pkcs9::Attributes result;
    for (const auto& attribute : attributes) {
        const ObjectIdentifier oid(attribute.oid);
        // A malformed type fails here rather than when the store encodes the set; an empty one
        // would encode to nothing.
        if (der::encode(oid).empty()) {
            throw IncorrectPKCS9Attribute();
        }
        if (oid == pkcs9::oid::CONTENT_TYPE || oid == pkcs9::oid::MESSAGE_DIGEST) {
            throw IncorrectPKCS9Attribute();
        }
        result.insert(oid, encodeValue(attribute.tag, attribute.value));
    }
    return result;
}

std::vector<pkcs9::Attributes> generateSignedAttributes(const CmsDigestFunction& digest,
                                                        const std::vector<DataForSign>& documents,
                                                        const X509& certificate,
                                                        const AlgorithmId& digestAlgorithm,
                                                        const zs::Bytes& signerId, bool velmoMode)
{
    const pkcs7::Format format = pkcs7::formatOf(velmoMode);
    const Endian endian = velmoMode ? Endian::BIG : Endian::LITTLE;
    const std::string paramSet = gost3411::paramSet(velmoMode);

    zs::Bytes certificateHash;
    const bool wantsCertificate = std::any_of(documents.begin(), documents.end(),
                                              [](const DataForSign& d) { return d.addSigningCertificate; });
    if (!certificate.empty() && wantsCertificate) {
        certificateHash = digest(certificate.data(), getDigestAlgorithm(certificate.algorithm()),
                                 Endian::LITTLE, gost3411::CRYPTOPRO_PARAM_SET.toString());
    }

    std::vector<pkcs9::Attributes> result;
    result.reserve(documents.size());
    for (const auto& document : documents) {
        const AlgorithmId contentDigest = contentDigestAlgorithm(digestAlgorithm, document);

        if (!document.existingCms.empty()) {
            // The new signer must have signed what the given message carries.
            const zs::Bytes content = Pkcs7(document.existingCms, format).content();
            bool same = false;
            if (!content.empty()) {
                same = document.computeDigest
                           ? content == document.data
                           : digest(content, contentDigest, endian, paramSet) == document.data;
            } else {
                same = !document.attached || document.data.empty();
            }
            if (!same) {
                throw std::invalid_argument(cp::localization.text("CP-011003"));
            }
        }

        const DerSet references = pkcs9::contentReference(document.contentReferences, velmoMode);
        const zs::Bytes contentId =
            document.addContentIdentifier ? pkcs9::contentIdentifier(signerId) : zs::Bytes();
        const pkcs9::EssCertIdV2 signingCertificate =
            document.addSigningCertificate && !certificateHash.empty()
                ? pkcs9::signingCertificateV2(certificate, certificateHash)
                : pkcs9::EssCertIdV2();
        const pkcs9::Attributes callerAttributes = parseSignedAttributes(document.signedAttributes);
        const zs::Bytes messageDigest = document.computeDigest
                                            ? digest(document.data, contentDigest, endian, paramSet)
                                            : givenDigest(document.data, contentDigest);
        result.push_back(pkcs9::generateSignedAttributes(messageDigest, callerAttributes,
                                                         document.addSigningTime, signingCertificate,
                                                         contentId, references));
    }
    return result;
}

std::vector<zs::Bytes> formCms(const std::vector<Pkcs7>& signedObjects,
                               const std::vector<DataForSign>& documents, bool velmoMode)
{
    std::vector<zs::Bytes> result;
    result.reserve(signedObjects.size());
    for (size_t i = 0; i < signedObjects.size(); ++i) {
        const DataForSign& document = documents.at(i);
        const Pkcs7& signedObject = signedObjects[i];
        if (document.existingCms.empty()) {
            // A document given as its digest is never attached. An attached one is copied once,
            // into the message.
            result.push_back(document.computeDigest && document.attached
                                 ? signedObject.derEncoding(document.includeCertificates, document.data)
                                 : signedObject.derEncoding(document.includeCertificates));
            continue;
        }
        const std::vector<SignerInfo> signers = signedObject.signerInfos();
        if (signers.empty()) {
            throw ParseCmsContainerError(pkcs::localization.text("PKCS-001002"));
        }
        Pkcs7 existing(document.existingCms, pkcs7::formatOf(velmoMode));
        existing.addSignerInfo(signers.front());
        result.push_back(existing.derEncoding(document.includeCertificates));
    }
    return result;
}
