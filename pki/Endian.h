#pragma once
// The two byte orders the library hands values out in. Both are 0 or 1 towards the callers, but
// they mean different things and are kept as two types.

#include <cstdint>

// Order of a finished digest: LITTLE (0) as the engine computes it, BIG (1) reversed.
enum class DigestByteOrder : int32_t { LITTLE = 0, BIG = 1 };
// The digest order under its older name.
using Endian = DigestByteOrder;

// Order of a GOST public key's two halves (X, Y): X509 (0) as X.509 structures carry them, STORE (1)
// each half byte-reversed, as the key stores hold and deliver them. RSA keys have one order only.
enum class KeyByteOrder : int32_t { X509 = 0, STORE = 1 };
