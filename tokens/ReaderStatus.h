#pragma once
// State of one PC/SC reader and the texts of its state bits.

#include <string>

#include "common/StringUtils.h"

// A card is in the reader when the bit 0x20 of state is set.
struct ReaderStatus
{
    unsigned long state = 0;
    zs::Bytes atr;
};

// Texts of the set state bits in ascending bit order, joined by ", "; bits without a text are skipped.
std::string stringifyState(unsigned long state);
