#pragma once
// GOST R 34.11-94 hash with a chosen S-box set and start vector; failures throw icrypto::Gost3411Error.

#include <cstdint>
#include <vector>

#include "pki/Endian.h"
#include "pki/Gost28147Cipher.h"
#include "pki/gost3411.h"

class Gost3411 {
public:
    // Start vector of at least 32 bytes (the first 32 are used), else icrypto::Gost3411Error.
    Gost3411(const Gost28147Params& params, const std::vector<uint8_t>& startVector);
    ~Gost3411();
    Gost3411(const Gost3411&) = delete;
    Gost3411& operator=(const Gost3411&) = delete;

    void update(const std::vector<uint8_t>& data);
    void update(const uint8_t* data, size_t size);
    // The 32-byte digest: LITTLE gives H as stored, BIG reversed. Starts a new message.
    std::vector<uint8_t> dofinal(DigestByteOrder order);

private:
    gost3411_ctx* m_ctx;
};

// Digest with the hash test parameter set and a zero start vector, most significant byte first.
std::vector<uint8_t> gost3411Digest(const std::vector<uint8_t>& data);
