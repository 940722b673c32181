#pragma once
// Free operations of the CryptoAPI layer: signature and message verification through the CSP,
// the current user's "MY" store, the CSP's readers and version.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "csp/CryptoApiAlgorithms.h"
#include "pki/AlgorithmId.h"
#include "pki/PublicKey.h"

namespace capi {

// GOST signature (each half most significant byte first) of the data under the public key (X
// then Y, the same order), checked in a type-75 context whatever the GOST variant. False for a
// bad signature; an empty key ("Public key is empty") or empty data or signature ("Empty data")
// throw std::invalid_argument, other CSP failures their capi::Error.
bool verifySign(const zs::Bytes& data, const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                std::string_view paramSetOid, const zs::Bytes& signature);

// PKCS#1 v1.5 signature (most significant byte first) under an RSA key (modulus most significant
// byte first), in a type-24 context; results and errors as verifySign.
bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                   const AlgorithmId& digest);

// CMS message with attached content, signer's certificate taken from the message. Any CSP
// failure is false; a CSP that cannot be loaded throws.
bool verifyMessageSignature(const zs::Bytes& message);
// The same for a detached signature of the content.
bool verifyDetachedMessageSignature(const zs::Bytes& content, const zs::Bytes& signature);

// Adds the certificate to the current user's "MY" store, tied to the container's key; a
// certificate already there counts as added.
void installCertificateToSystemStore(PROV_TYPE type, std::string_view container, uint32_t keySpec,
                                     const zs::Bytes& certificate);

// Names (UTF-8) of the readers the CSP reports, in its order; never throws: any failure, a
// missing CSP included, ends the list where it is.
std::vector<std::string> availableReaders() noexcept;
// The reader name (UTF-8) of one entry of the CSP's reader list: the second of its two
// zero-terminated texts, cut at the entry's end; empty when the entry holds no first text.
std::string readerNameOfEntry(const zs::Bytes& entry);

// The CSP's version for the provider type ("5.0"); CSP failures propagate.
std::string version(PROV_TYPE type);
// Version bytes as text: written last first, joined by ".", zero bytes dropped except a leading
// one that stands alone (00 05 00 00 gives "5.0").
std::string formatVersion(const zs::Bytes& bytes);

} // namespace capi
