#pragma once
// The PKI half of CMS signing: client attributes from text, the signed-attribute set of each
// document (digests through the key store), and the finished messages once the store has signed.

#include <memory>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Pkcs9.h"
#include "pki/X509.h"
#include "provider/DataForSign.h"

class KeyStore;
class Pkcs7;

// Each record's value converted by its ASN.1 tag; records with the same OID make one multi-valued
// attribute. contentType, messageDigest and unsupported tags throw IncorrectPKCS9Attribute.
pkcs9::Attributes parseSignedAttributes(const std::vector<Pkcs9Attribute>& attributes);

// One attribute set per document, in order. The certificate is hashed once, and only when some
// document asks for a signing-certificate attribute.
std::vector<pkcs9::Attributes> generateSignedAttributes(const std::shared_ptr<KeyStore>& keyStore,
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
