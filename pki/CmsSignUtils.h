#pragma once
// The PKI half of CMS signing: client attributes from text, the signed-attribute set of each
// document (digests through the given function), and the finished messages once the key has signed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/DataForSign.h"
#include "pki/Endian.h"
#include "pki/Pkcs9.h"
#include "pki/X509.h"

class Pkcs7;

// Digest of data with the algorithm, in the byte order, with the GOST R 34.11-94 parameter set OID.
using CmsDigestFunction = std::function<zs::Bytes(const zs::Bytes& data, const AlgorithmId& algorithm,
                                                  Endian endian, const std::string& paramSet)>;

// Each record's value converted by its ASN.1 tag; records with the same OID make one multi-valued
// attribute. contentType, messageDigest and unsupported tags throw IncorrectPKCS9Attribute.
pkcs9::Attributes parseSignedAttributes(const std::vector<Pkcs9Attribute>& attributes);

// One attribute set per document, in order. The certificate is hashed once, and only when some
// document asks for a signing-certificate attribute.
std::vector<pkcs9::Attributes> generateSignedAttributes(const CmsDigestFunction& digest,
                                                        const std::vector<DataForSign>& documents,
                                                        const X509& certificate,
                                                        const AlgorithmId& digestAlgorithm,
                                                        const zs::Bytes& signerId, bool velmoMode);

// One DER ContentInfo per signed object: a new message (content attached when asked for and the
// document is not a digest) or the document's existing message with the new signer added.
std::vector<zs::Bytes> formCms(const std::vector<Pkcs7>& signedObjects,
                               const std::vector<DataForSign>& documents, bool velmoMode);

namespace conv {

// True only for "true" in any case, blanks around it ignored.
bool str_to_bool(std::string_view text);

} // namespace conv
