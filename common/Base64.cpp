#include "common/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "common/Messages.h"

namespace conv {

namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char BASE64_URL_SAFE_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int32_t SKIP = -2;
constexpr int32_t STOP = -1;

using DecodeTable = std::array<int32_t, 256>;

constexpr DecodeTable makeDecodeTable(const char* alphabet)
{
    DecodeTable table{};
    for (auto& entry : table) {
        entry = STOP;
    }
    for (int32_t value = 0; value < 64; ++value) {
        table[static_cast<uint8_t>(alphabet[value])] = value;
    }
    table['\n'] = SKIP;
    table['\r'] = SKIP;
    return table;
}

constexpr DecodeTable DECODE64_TABLE = makeDecodeTable(BASE64_ALPHABET);
constexpr DecodeTable DECODE64_URL_SAFE_TABLE = makeDecodeTable(BASE64_URL_SAFE_ALPHABET);

std::string encodeBase64(const uint8_t* data, size_t size, const char* alphabet)
{
    std::string result;
    result.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        result.push_back(alphabet[(group >> 18) & 0x3F]);
        result.push_back(alphabet[(group >> 12) & 0x3F]);
        result.push_back(alphabet[(group >> 6) & 0x3F]);
        result.push_back(alphabet[group & 0x3F]);
    }
    const size_t rest = size - i;
    if (rest == 1) {
        const uint32_t group = uint32_t{data[i]} << 16;
        result.push_back(alphabet[(group >> 18) & 0x3F]);
        result.push_back(alphabet[(group >> 12) & 0x3F]);
        result.append("==");
    } else if (rest == 2) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        result.push_back(alphabet[(group >> 18) & 0x3F]);
        result.push_back(alphabet[(group >> 12) & 0x3F]);
        result.push_back(alphabet[(group >> 6) & 0x3F]);
        result.push_back('=');
    }
    return result;
}

[[noreturn]] void notBase64()
{
    throw std::invalid_argument(zs::localization.text("ZS-0001"));
}

zs::Bytes decodeBase64(std::string_view text, const DecodeTable& table)
{
    const size_t end = std::min(text.size(), text.find('\0'));
    zs::Bytes result;
    result.reserve(end / 4 * 3);

    uint32_t pending = 0; // the bits not yet moved into a byte, right-aligned
    int bits = 0;
    size_t counted = 0;
    size_t i = 0;
    for (; i < end; ++i) {
        const int32_t value = table[static_cast<uint8_t>(text[i])];
        if (value == SKIP) {
            continue;
        }
        if (value == STOP) {
            break;
        }
        pending = (pending << 6) | static_cast<uint32_t>(value);
        bits += 6;
        ++counted;
        if (bits >= 8) {
            bits -= 8;
            result.push_back(static_cast<uint8_t>(pending >> bits));
            pending &= (1u << bits) - 1;
        }
    }
    if (bits >= 6 || pending != 0) {
        notBase64();
    }
    size_t padding = 0;
    for (; i < end; ++i) {
        if (text[i] != '=') {
            notBase64();
        }
        ++padding;
    }
    counted += padding;
    if (counted % 4 != 0 || padding > 3) {
        notBase64();
    }
    return result;
}

} // namespace

std::string binary_to_base64(const zs::Bytes& bytes)
{
    return encodeBase64(bytes.data(), bytes.size(), BASE64_ALPHABET);
}

std::string string_to_base64(std::string_view text)
{
    return encodeBase64(reinterpret_cast<const uint8_t*>(text.data()), text.size(), BASE64_ALPHABET);
}

std::string binary_to_base64UrlSafe(const zs::Bytes& bytes)
{
    return encodeBase64(bytes.data(), bytes.size(), BASE64_URL_SAFE_ALPHABET);
}

zs::Bytes base64_to_binary(std::string_view text)
{
    return decodeBase64(text, DECODE64_TABLE);
}

std::string base64_to_string(std::string_view text)
{
    const zs::Bytes bytes = decodeBase64(text, DECODE64_TABLE);
    return std::string(bytes.begin(), bytes.end());
}

zs::Bytes base64UrlSafe_to_binary(std::string_view text)
{
    return decodeBase64(text, DECODE64_URL_SAFE_TABLE);
}

} // namespace conv
