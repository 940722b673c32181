#pragma once
// Reading a module fuzzer's input as length-prefixed fields, checking a return value against the
// ones a fuzzer allows, and starting the module with a session on its software slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "module/cryptoki.h"
#include "module/function.h"

namespace p11_fuzz {

// The next field: a length byte (times scale) and up to that many bytes, fewer at the input's end.
inline std::vector<uint8_t> take(const uint8_t*& at, const uint8_t* end, size_t scale = 1)
{
    std::vector<uint8_t> out;
    out.reserve(1); // an empty field still has an address
    if (at >= end) {
        return out;
    }
    const size_t n = *at++ * scale;
    const size_t k = n < static_cast<size_t>(end - at) ? n : static_cast<size_t>(end - at);
    out.assign(at, at + k);
    at += k;
    return out;
}

inline bool oneOf(CK_RV rv, std::initializer_list<CK_RV> allowed)
{
    for (CK_RV a : allowed) {
        if (rv == a) {
            return true;
        }
    }
    return false;
}

// C_Initialize, the slot list and a session on slot 0 (the software token); any failure aborts.
// The caller's PC/SC transport stands in for the service while the module runs.
inline CK_SESSION_HANDLE startWithSoftwareSession()
{
    CK_ULONG count = 0;
    CK_SESSION_HANDLE session = 0;
    if (C_Initialize(nullptr) != CKR_OK || C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK ||
        C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        std::abort();
    }
    return session;
}

} // namespace p11_fuzz
