#pragma once
// Signature verification on the software slot 0 of the system's own module, for stores whose
// token refuses to verify.

#include <string_view>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"

namespace software_slot {

// The digest is made on slot 0 as well; in Velmo mode with the hash test parameter set, which the
// module refuses for GOST R 34.11-94 (FunctionNotImplemented).
bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo);

} // namespace software_slot
