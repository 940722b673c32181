#pragma once
// SHA compression over whole 64- or 128-byte blocks: portable forms and, where the processor has
// them, forms on the x86 SHA extensions. Both give identical results.

#include <cstddef>
#include <cstdint>

namespace shablocks {

using Sha1Blocks = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);
using Sha256Blocks = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);
using Sha512Blocks = void (*)(uint64_t* state, const uint8_t* data, size_t blocks);

extern const uint32_t K256[64];
extern const uint64_t K512[80];

void sha1Portable(uint32_t* state, const uint8_t* data, size_t blocks);
void sha256Portable(uint32_t* state, const uint8_t* data, size_t blocks);
void sha512Portable(uint64_t* state, const uint8_t* data, size_t blocks);

// True when the processor runs the SHA extensions (with SSSE3 and SSE4.1).
bool extensionsAvailable();
// Only to be called when extensionsAvailable() is true.
void sha1Extensions(uint32_t* state, const uint8_t* data, size_t blocks);
void sha256Extensions(uint32_t* state, const uint8_t* data, size_t blocks);

// The fastest form this processor runs, chosen once.
Sha1Blocks sha1Blocks();
Sha256Blocks sha256Blocks();
Sha512Blocks sha512Blocks();

} // namespace shablocks
