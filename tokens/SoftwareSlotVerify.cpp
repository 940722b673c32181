/*
 * Verifies a GOST signature in two steps on the same software slot. A DigestVizizo engine first
 * hashes the data with the signature algorithm's digest and the hash parameter set that velmo
 * selects. A helper session on that slot then checks the digest against the signature and the
 * public key.
 */
#include "tokens/SoftwareSlotVerify.h"

#include "pki/AlgorithmIds.h"
#include "pki/Gost3411Hash.h"
#include "tokens/DigestVizizo.h"
#include "tokens/ModulePaths.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"

namespace software_slot {

bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    DigestVizizo engine;
    const zs::Bytes digest = engine.digest(data, getDigestAlgorithm(signAlgorithm), DigestByteOrder::LITTLE,
                                           gost3411::paramSet(velmo));
    const pkcs11::Helper helper(Pkcs11::instance(pkcs11Zoved(), true), DigestVizizo::SOFTWARE_SLOT,
                                pkcs11::PUBLIC_RESCAN, {});
    return helper.verifySign(digest, signature, publicKey, ObjectIdentifier(std::string(paramsOid)));
}

} // namespace software_slot
