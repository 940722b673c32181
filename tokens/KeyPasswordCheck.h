#pragma once
// The decision of a key-password check against the meta-information block kept in a private-key
// label: accept, refuse, or count a failure, and what to write back first.

#include <cstdint>
#include <optional>

#include "common/StringUtils.h"

namespace pkcs11 {

struct KeyPasswordVerdict
{
    enum Outcome { ACCEPTED, BLOCKED, WRONG };

    Outcome outcome = ACCEPTED;
    // Label to store before the outcome is reported.
    std::optional<zs::Bytes> newLabel;
    // Tries left after a wrong password (0: the key is now blocked).
    int32_t triesLeft = 0;
};

// Any label bytes are accepted: a label that is no block (plain text, not Base64) stands for a key
// without a password of its own and accepts every hash.
KeyPasswordVerdict checkKeyPassword(const zs::Bytes& label, const zs::Bytes& hash, bool countFailure);

// Throws KeyBlocked or InvalidPassword for a verdict that refuses.
void raise(const KeyPasswordVerdict& verdict);

} // namespace pkcs11
