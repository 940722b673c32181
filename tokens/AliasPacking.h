#pragma once
// Packing of Windows-1251 key aliases: frequent Russian letter groups become single code bytes.

#include <cstdint>
#include <string>

namespace alias_packing {

// Replaces each letter group (UTF-8, matched as its Windows-1251 bytes) by its code byte, entries
// in order, every occurrence from the start of the text. A count below 1 does nothing.
void encode(std::string& text, const uint8_t* codes, const char* const* groups, int count);
// The reverse step: each code byte becomes the Windows-1251 bytes of its letter group.
void decode(std::string& text, const uint8_t* codes, const char* const* groups, int count);

} // namespace alias_packing

// Both work in place on Windows-1251 bytes, over the word, four-, three- and two-letter tables in
// that order. A code byte already in the alias is unpacked as its letter group.
void encodeAlias(std::string& text);
void decodeAlias(std::string& text);
