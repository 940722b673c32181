#pragma once
// Replaces the global operator delete of the test binary: while armed, every block released is
// searched for a byte pattern before it goes back to malloc.

#include <cstddef>
#include <vector>

namespace wipetest {

// Starts searching released blocks for the pattern; clears the hit count.
void arm(const std::vector<unsigned char>& pattern);
// Stops searching; returns how many released blocks held the pattern.
size_t disarm();

} // namespace wipetest
