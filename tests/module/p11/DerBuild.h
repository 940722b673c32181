#pragma once
// DER encodings built by hand for test inputs: TLVs with definite lengths in their shortest form.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/module/oracle/Oracle.h"

namespace vardo_test {

inline oracle::Bytes derCat(std::initializer_list<oracle::Bytes> parts)
{
    oracle::Bytes out;
    for (const oracle::Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline oracle::Bytes derTlv(uint8_t tag, const oracle::Bytes& content)
{
    oracle::Bytes out = {tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    return derCat({out, content});
}

inline oracle::Bytes derSeq(std::initializer_list<oracle::Bytes> parts) { return derTlv(0x30, derCat(parts)); }
inline oracle::Bytes derSet(std::initializer_list<oracle::Bytes> parts) { return derTlv(0x31, derCat(parts)); }
// An OBJECT IDENTIFIER from the hex of its contents (blanks ignored).
inline oracle::Bytes derOid(const std::string& hex) { return derTlv(0x06, oracle::unhex(hex)); }

// DER of the GOST R 34.10 parameter-set OIDs.
inline const oracle::Bytes CPRO_A = oracle::unhex("06072a850302022301");
inline const oracle::Bytes CPRO_B = oracle::unhex("06072a850302022302");
inline const oracle::Bytes CPRO_C = oracle::unhex("06072a850302022303");
inline const oracle::Bytes TC26_256_A = oracle::unhex("06092a8503070102010101");
inline const oracle::Bytes TC26_512_A = oracle::unhex("06092a8503070102010201");
inline const oracle::Bytes TC26_512_B = oracle::unhex("06092a8503070102010202");
inline const oracle::Bytes TC26_512_C = oracle::unhex("06092a8503070102010203");

} // namespace vardo_test
