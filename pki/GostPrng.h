#pragma once
// GOST random generator seeded from the operating system; failures throw icrypto::PrngError.

#include <cstdint>
#include <vector>

#include "pki/gost28147prng.h"

class Prng {
public:
    // Seeds from zs::getRandomBytes, up to five seeds; zs::GetRandomError propagates.
    Prng();
    ~Prng();
    Prng(const Prng&) = delete;
    Prng& operator=(const Prng&) = delete;

    // n bytes (none for n <= 0); no partial result. After five failed blocks in a row the
    // generator stays disabled and every call throws.
    std::vector<uint8_t> nextBytes(int n);

    prng_ctx* get() const { return m_ctx; }

private:
    prng_ctx* m_ctx;
};
