#include "common/Hex.h"

#include <algorithm>
#include <stdexcept>

#include "common/Messages.h"

namespace conv {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

int nibbleOf(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

[[noreturn]] void notHex()
{
    throw std::invalid_argument(zs::localization.text("ZS-0005"));
}

} // namespace

std::string bytes_to_hex(const zs::Bytes& bytes)
{
    std::string result;
    result.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        result.push_back(HEX_DIGITS[byte >> 4]);
        result.push_back(HEX_DIGITS[byte & 0x0F]);
    }
    return result;
}

zs::Bytes hex_to_bytes(std::string_view text)
{
    if (text.size() % 2 != 0) {
        notHex();
    }
    zs::Bytes result;
    result.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibbleOf(text[i]);
        const int low = nibbleOf(text[i + 1]);
        if (high < 0 || low < 0) {
            notHex();
        }
        result.push_back(static_cast<uint8_t>((high << 4) | low));
    }
    return result;
}

std::string int_to_hex(uint64_t value, uint8_t n, bool keep)
{
    // A 64-bit value has 8 bytes; more would read past it.
    const unsigned count = std::min<unsigned>(n, 8);
    std::string result;
    result.reserve(count * 2);
    bool written = keep;
    for (unsigned i = count; i-- > 0;) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        if (!written) {
            if ((byte >> 4) == 0) {
                if ((byte & 0x0F) != 0) {
                    result.push_back(HEX_DIGITS[byte & 0x0F]);
                    written = true;
                }
                continue;
            }
            written = true;
        }
        result.push_back(HEX_DIGITS[byte >> 4]);
        result.push_back(HEX_DIGITS[byte & 0x0F]);
    }
    return result;
}

} // namespace conv
