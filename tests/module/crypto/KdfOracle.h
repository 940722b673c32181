#pragma once
// Key derivations composed from the independent references, shared by the KDF and key-wrap tests.

#include <gcrypt.h>

#include <initializer_list>

#include "tests/module/oracle/Oracle.h"

namespace vardo_test {

using oracle::Bytes;

inline const Bytes kLabel = oracle::unhex("26bdb878");

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

inline Bytes hmacStreebog(const Bytes& key, const Bytes& data)
{
    return oracle::evpMac("HMAC", "md_gost12_256", key, data);
}

// KDF_GOSTR3411_2012_256 of RFC 7836 (one block, 1-byte counter).
inline Bytes kdf256(const Bytes& key, const Bytes& seed)
{
    return hmacStreebog(key, cat({{1}, kLabel, {0}, seed, {0x01, 0x00}}));
}

// RFC 4357 section 6.5 from libgcrypt's GOST 28147-89 CFB.
inline Bytes diversified(Bytes key, const Bytes& ukm, const char* oid)
{
    for (int i = 0; i < 8; ++i) {
        uint32_t s1 = 0, s2 = 0;
        for (int j = 0; j < 8; ++j) {
            uint32_t word =
                key[4 * j] | key[4 * j + 1] << 8 | key[4 * j + 2] << 16 | uint32_t(key[4 * j + 3]) << 24;
            ((ukm[i] >> j) & 1 ? s1 : s2) += word;
        }
        Bytes iv(8);
        for (int b = 0; b < 4; ++b) {
            iv[b] = uint8_t(s1 >> (8 * b));
            iv[4 + b] = uint8_t(s2 >> (8 * b));
        }
        key = oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, key, iv, key, true, oid);
    }
    return key;
}

} // namespace vardo_test
