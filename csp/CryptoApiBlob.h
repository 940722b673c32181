#pragma once
// The public-key blob (type 6) a CSP exports and imports, and the byte order of GOST values at the
// CSP boundary.
//   GOST: header(8) magic(4) bit length(4) DER parameters (SEQUENCE, short-form length) X_le Y_le
//   RSA:  header(8) magic(4) bit length(4) exponent(4) modulus_le

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/ObjectIdentifier.h"
#include "pki/PublicKey.h"

namespace capi {

// X then Y, each most significant byte first; empty for a bit length under 8. A blob too short for
// the lengths it declares, or with parameters that are no short-form SEQUENCE, throws capi::Error
// with NTE_BAD_DATA.
zs::Bytes gostPublicKeyFromBlob(const zs::Bytes& blob);

// Modulus in the blob's order (least significant byte first, empty for a bit length under 8) and
// the exponent; a blob too short for its bit length throws capi::Error with NTE_BAD_DATA.
RsaPublicKey rsaPublicKeyFromBlob(const zs::Bytes& blob);

// The first half (size / 2 bytes) and the rest, each reversed: GOST keys and signatures move
// between the system's order (each half most significant byte first) and the CSP's.
zs::Bytes reverseHalves(const zs::Bytes& value);

// GOST blob of a public key (X then Y, each most significant byte first) for the signature
// algorithm and parameter set: bit length 2 x the set's size, DER (parameter set, digest
// parameters), then each half reversed. UnsupportedAlgorithm for a non-GOST algorithm,
// Gost3410ECParamsUnsupported for an unknown set.
zs::Bytes makePublicKeyBlob(const AlgorithmId& signAlgorithm, const ObjectIdentifier& paramSet,
                            const zs::Bytes& publicKey);

// RSA blob: the modulus (most significant byte first, leading zeros dropped) least significant
// byte first, as the CryptoAPI contract has it, and the exponent's low 32 bits.
zs::Bytes makeRsaPublicKeyBlob(const RsaPublicKey& key);

} // namespace capi
