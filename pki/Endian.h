#pragma once
// Byte order of a finished digest or of a GOST public key handed on.

#include <cstdint>

// LITTLE: as stored, least significant byte first; BIG: reversed (for public keys: each half reversed).
enum class Endian : int32_t { LITTLE = 0, BIG = 1 };
