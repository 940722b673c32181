#pragma once
// Conversions between UTF-8, wide text, Windows-1251, CP866 and the system's narrow encoding.
// Wide text is the platform's wchar_t string (code points on Linux and macOS, UTF-16 units on
// Windows); the functions call it "utf16" on every platform.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace encoding {

// Unicode value of each Windows-1251 byte 0x80..0xFF; the undefined byte 0x98 maps to U+0098,
// so all 128 values differ and the table inverts.
extern const std::array<uint16_t, 128> CP1251_UNICODE;

std::wstring cp1251_to_utf16(std::string_view text);
std::wstring utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::wstring_view text);
// Characters without a Windows-1251 byte become '?', one per character.
std::string utf16_to_cp1251(std::wstring_view text);
std::string utf8_to_cp1251(std::string_view text);
std::string cp1251_to_utf8(std::string_view text);

// Letters (Ё and ё included) move between the code pages up to the first zero byte; everything
// else, and everything after a zero byte, is copied as it is.
std::string cp866_to_cp1251(std::string_view text);
std::string cp1251_to_cp866(std::string_view text);
std::string utf8_to_cp866(std::string_view text);
std::string cp866_to_utf8(std::string_view text);

// The operating system's narrow encoding: UTF-8 on Linux and macOS, Windows-1251 on Windows.
std::string utf8_to_sys(std::string_view text);
std::string sys_to_utf8(std::string_view text);
std::wstring sys_to_utf16(std::string_view text);
std::string utf16_to_sys(std::wstring_view text);

// Accepts ASCII and two-byte sequences only: a text with any three- or four-byte sequence is
// refused, as the callers use this to refuse key aliases and to tell Windows-1251 from UTF-8.
bool isValidUTF8(std::string_view text);

} // namespace encoding
