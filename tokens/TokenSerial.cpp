/*
 * Derives store ids from the fixed-width serial field of CK_TOKEN_INFO. PKCS#11 pads that field
 * with blanks and does not terminate it, so it is read at its full size and then trimmed. In one
 * namespace the text is decoded as hexadecimal and its first four bytes become a ten-digit decimal
 * id, which pkcs11Serial turns back into hexadecimal text. In the other, the trimmed, upper-cased
 * text itself is the id.
 */
#include "tokens/TokenSerial.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "common/Hex.h"
#include "tokens/DeviceErrors.h"

namespace {

std::string upperSerialText(const CK_TOKEN_INFO& info)
{
    const std::string_view field(reinterpret_cast<const char*>(info.serialNumber), sizeof(info.serialNumber));
    std::string text = zs::trim(field);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

constexpr size_t ID_BYTES = 4;
constexpr uint64_t ID_DIGITS = 10;

} // namespace

namespace rutoken {

zs::Bytes serialData(const CK_TOKEN_INFO& info)
{
    std::string text = upperSerialText(info);
    if (text.size() % 2 != 0) {
        // Example: "ABC" becomes "0ABC", which decodes to bytes 0A BC.
        text.insert(text.begin(), '0');
    }
    return conv::hex_to_bytes(text);
}

std::string storeId(const zs::Bytes& serial)
{
    if (!serial.empty() && serial.size() < ID_BYTES) {
        throw DeviceNotInitialized();
    }
    uint32_t number = 0;
    // Example: bytes 00 00 30 39 AA give 12345, returned as "0000012345"; bytes after the fourth
    // are ignored.
    for (size_t i = 0; i < ID_BYTES && i < serial.size(); ++i) {
        number = (number << 8) | serial[i];
    }
    return zs::addLeadingZeros(std::to_string(number), ID_DIGITS);
}

std::string pkcs11Serial(std::string_view storeId)
{
    const uint64_t number = std::stoull(std::string(storeId));
    // Example: "0000012345" gives 12345 = 0x3039, returned as "00003039".
    return conv::int_to_hex(number & 0xFFFFFFFFu, ID_BYTES, true);
}

} // namespace rutoken

namespace jacarta {

std::string storeId(const CK_TOKEN_INFO& info)
{
    return upperSerialText(info);
}

} // namespace jacarta
