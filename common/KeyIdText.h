#pragma once
// The external id of a key as the client types it.

#include <cstdint>
#include <string_view>

// Decimal digits, optionally surrounded by blanks. Anything else (a sign, other characters, no
// digit) throws std::invalid_argument and a value above 2^64-1 std::out_of_range, both with the
// text "stoull". The id is written once on the token, so nothing is guessed from a partial text.
uint64_t parseKeyId(std::string_view text);
