#pragma once
// The steps both module digest engines share: the parameter-set check, and one multi-part digest
// on a session of a PKCS#11 module.

#include <string_view>

#include "common/StringUtils.h"
#include "pki/Endian.h"
#include "tokens/Pkcs11.h"

class AlgorithmId;

namespace pkcs11 {

// FunctionNotImplemented for GOST R 34.11-94 (or a GOST R 34.10-2001 algorithm) with the hash test
// parameter set: the modules digest only with their own set. Other names pass unexamined.
void refuseTestParamSet(const AlgorithmId& algorithm, std::string_view paramSet);

// C_DigestInit with the algorithm's mechanism and no parameter (UnsupportedAlgorithm for an
// algorithm without one).
void digestInit(const Pkcs11& module, CK_SESSION_HANDLE session, const AlgorithmId& algorithm);
void digestUpdate(const Pkcs11& module, CK_SESSION_HANDLE session, const zs::Bytes& data);
// Two-call C_DigestFinal; BIG reverses the module's bytes.
zs::Bytes digestFinal(const Pkcs11& module, CK_SESSION_HANDLE session, DigestByteOrder order);

} // namespace pkcs11
