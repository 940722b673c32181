#pragma once
// The status records of the Quorra token: flat (tag, one-byte length, value) records, of which
// 95 holds the serial, 96 the PIN state and 97 the remaining PIN tries.

#include <cstdint>
#include <string>

#include "common/StringUtils.h"

namespace quorra {

struct Status
{
    // The first 4 bytes of tag 95 as the token stores them; empty when the tag holds fewer.
    zs::Bytes serial;
    // Tag 96 first byte 0, or tag 96 absent or empty: the user has set a PIN.
    bool userPinSet = true;
    // Tag 97 first byte; 16 when absent or empty.
    uint8_t pinTries = 16;
};

// Never throws for malformed records: a record running past the end counts as absent.
Status parseStatus(const zs::Bytes& records);

// The stored serial read as a little-endian number, in eight digits written as four pairs joined
// by "-"; above 99 999 999 the text is "--------". Needs 4 bytes.
std::string serialText(const zs::Bytes& serial);

} // namespace quorra
