#pragma once
// Random bytes from the operating system; no state, every call asks the system afresh.

#include <exception>

#include "common/StringUtils.h"

namespace zs {

class GetRandomError : public std::exception
{
public:
    const char* what() const noexcept override;
};

// Exactly n random bytes, or GetRandomError. Safe to call from any number of threads.
Bytes getRandomBytes(unsigned int n);

namespace detail {

// getRandomBytes reading the given device; tests use it to point at other files.
Bytes readRandomBytes(const char* devicePath, unsigned int n);

} // namespace detail

} // namespace zs
