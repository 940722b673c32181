#pragma once
// Signature verification on the software slot 0 of the system's own module, for stores whose
// token refuses to verify.

#include <string_view>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"

namespace software_slot {

// FunctionNotImplemented while this build has no slot-0 verification.
bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo);

} // namespace software_slot
