#pragma once
// Threads that add and remove keys and contexts at once, and the checks run after they join.

#include <string>
#include <vector>

namespace vardo_test {

// Runs `threads` workers for `rounds` steps each, then checks that every id given out was unique,
// that the lists hold exactly the survivors and that link counts match the linking contexts.
// Leaves the lists empty. Returns the failures found, none when all holds.
std::vector<std::string> runListStress(int threads, int rounds);

} // namespace vardo_test
