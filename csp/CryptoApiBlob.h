#pragma once
// Reading the public-key blob (type 6) a CSP exports.
//   GOST: header(8) magic(4) bit length(4) DER parameters (SEQUENCE, short-form length) X_le Y_le
//   RSA:  header(8) magic(4) bit length(4) exponent(4) modulus_le

#include "common/StringUtils.h"
#include "pki/PublicKey.h"

namespace capi {

// X then Y, each most significant byte first; empty for a bit length under 8. A blob too short for
// the lengths it declares, or with parameters that are no short-form SEQUENCE, throws capi::Error
// with NTE_BAD_DATA.
zs::Bytes gostPublicKeyFromBlob(const zs::Bytes& blob);

// Modulus in the blob's order (least significant byte first, empty for a bit length under 8) and
// the exponent; a blob too short for its bit length throws capi::Error with NTE_BAD_DATA.
RsaPublicKey rsaPublicKeyFromBlob(const zs::Bytes& blob);

} // namespace capi
