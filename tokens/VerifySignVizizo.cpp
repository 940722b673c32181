/*
 * Verifies signatures on the software slot of the system's module. GOST verification is handed to
 * software_slot::verifySign. RSA verification first checks its inputs and sizes the modulus, then
 * builds a session-only public-key template, hashes the data with the base class's digest engine
 * and asks a new slot helper to verify with CKM_RSA_PKCS.
 */
#include "tokens/VerifySignVizizo.h"

#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "provider/DigestEngineFactory.h"
#include "tokens/DigestVizizo.h"
#include "tokens/ModulePaths.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/SoftwareSlotVerify.h"

namespace {

// A new helper is opened for each verification, so the engine keeps no session between calls.
pkcs11::Helper softwareSlot()
{
    return pkcs11::Helper(Pkcs11::instance(pkcs11Zoved(), true), DigestVizizo::SOFTWARE_SLOT,
                          pkcs11::PUBLIC_RESCAN, {});
}

} // namespace

// The digest engine used for RSA hashing comes from the factory under the name "vizizo".
VerifySignVizizo::VerifySignVizizo() : VerifySignEngine(getDigestEngine("vizizo")) {}

bool VerifySignVizizo::verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature,
                                      const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                      std::string_view paramsOid, bool velmo)
{
    return software_slot::verifySign(data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

bool VerifySignVizizo::verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature,
                                     const RsaPublicKey& key, const AlgorithmId& digestAlgorithm)
{
    if (data.empty() || signature.empty()) {
        throw std::runtime_error(cp::localization.text("CP-008060"));
    }
    if (key.empty()) {
        throw PublicKeyEmpty();
    }
    // A modulus may come as the content of a DER INTEGER, with a leading zero byte: it is not
    // part of the key size, nor of the value the module gets.
    size_t start = 0;
    // Example: a 257-byte DER modulus 00 C3 … loses its zero byte and leaves 256 bytes, which is
    // 2048 bits.
    while (start < key.modulus.size() && key.modulus[start] == 0) {
        ++start;
    }
    const zs::Bytes modulus(key.modulus.begin() + static_cast<std::ptrdiff_t>(start), key.modulus.end());
    // The size is counted in whole bytes times eight.
    const CK_ULONG bits = static_cast<CK_ULONG>(modulus.size()) * 8;
    if (bits != 1024 && bits != 2048) {
        throw FunctionNotImplemented();
    }
    const zs::Bytes keyType = pkcs11::ulongValue(CKK_RSA);
    const zs::Bytes exponent = key.exponentData();
    const zs::Bytes bitCount = pkcs11::ulongValue(bits);
    // The module reads an RSA verification key's modulus from CKA_VALUE.
    const pkcs11::Template publicKey{
        pkcs11::attribute(CKA_KEY_TYPE, keyType),
        pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE),
        pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
        pkcs11::attribute(CKA_PRIVATE, pkcs11::FALSE_VALUE),
        pkcs11::attribute(CKA_VERIFY, pkcs11::TRUE_VALUE),
        pkcs11::attribute(CKA_PUBLIC_EXPONENT, exponent),
        pkcs11::attribute(CKA_MODULUS_BITS, bitCount),
        pkcs11::attribute(CKA_VALUE_BITS, bitCount),
        pkcs11::attribute(CKA_VALUE, modulus),
    };
    // CKM_RSA_PKCS does no hashing of its own, so the digest is made here and the hash, not the
    // data, goes to the module.
    const zs::Bytes hash = digest(data, digestAlgorithm, DigestByteOrder::LITTLE, {});
    const pkcs11::Helper helper = softwareSlot();
    return helper.verifyRsaSign(hash, signature, publicKey, CK_MECHANISM{CKM_RSA_PKCS, nullptr, 0});
}
