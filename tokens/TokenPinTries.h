#pragma once
// User-PIN attempts left, asked of the card in the reader over a PC/SC connection of its own.

#include <cstdint>
#include <string>

#include "common/StringUtils.h"

namespace rutoken {

// VERIFY without data: 9000 gives 16, a wrong-PIN status its count; a blocked PIN throws
// PinBlocked, other errors pass on.
int32_t pinTries(const std::string& reader);

} // namespace rutoken

namespace jacarta {

inline constexpr size_t CHIP_DATA_SIZE = 32;

// The 32 chip-data bytes (80 38 20 00); another length throws apdu::CardNotFormatted.
zs::Bytes getChipData(const std::string& reader);
// Byte 12 minus byte 13 of the chip data, 16 from a card that does not know the command; fewer
// than one left throws PinBlocked.
int32_t pinTries(const std::string& reader);
// The count of the chip data alone.
int32_t pinTries(const zs::Bytes& chipData);

} // namespace jacarta
