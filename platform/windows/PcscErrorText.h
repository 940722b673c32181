#pragma once
// WinSCard has no text for its result codes: the Windows build takes the system's message texts.

#include <cstdint>
#include <string>

// The message text of a PC/SC result code in UTF-8, trailing line break kept; "" when neither
// WinSCard nor the system has one.
std::string pcsc_stringify_error(uint32_t code);
