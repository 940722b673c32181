#pragma once
// The global operator new of the binary counts, while armed, the buffers of at least a given size.

#include <cstddef>

namespace largebuffers {

void arm(size_t threshold);
// Stops counting; the count since arm.
int disarm();

} // namespace largebuffers
