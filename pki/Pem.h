#pragma once
// PEM text of X.509 certificates and CRLs: recognition and conversion to and from DER.

#include <optional>
#include <string_view>

#include "common/StringUtils.h"

namespace pem {

// Base64 body between the first begin marker and the first end marker after it, line breaks
// removed, decoded. Nothing when either marker is missing; a bad body throws as
// conv::base64_to_binary does.
std::optional<zs::Bytes> decode(const zs::Bytes& text, std::string_view beginMarker,
                                std::string_view endMarker);

} // namespace pem

namespace cert {
// True when the bytes hold the certificate begin marker anywhere.
bool isPemFormat(const zs::Bytes& bytes);
} // namespace cert

namespace crl {
bool isPemFormat(const zs::Bytes& bytes);
// DER of the first CRL in the text; anything but CRL PEM throws std::invalid_argument with the text
// of "X509-002002".
zs::Bytes pem_to_x509(const zs::Bytes& bytes);
} // namespace crl

namespace conv {
// Certificate PEM (64-character lines, LF line ends); input that is PEM already is returned as is.
zs::Bytes x509_to_pem(const zs::Bytes& der);
// DER of the first certificate in the text; anything but certificate PEM throws
// std::invalid_argument with the text of "X509-002002".
zs::Bytes pem_to_x509(const zs::Bytes& bytes);
} // namespace conv
