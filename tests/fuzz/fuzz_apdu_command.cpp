// Command APDUs from hexadecimal text, and the encoding of commands and TLV elements built from
// arbitrary bytes: only std::invalid_argument (bad hex, wrong lengths) may come out of the parser.
// A parsed command with data encodes back to the bytes of its text; encodings have the lengths
// their header fields announce.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/Hex.h"
#include "tokens/ApduTlv.h"
#include "tokens/CommandAPDU.h"

namespace {

void parse(const std::string& text)
{
    try {
        const apdu::Command command(text);
        std::string upper(text);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!command.getData().empty() && command.getRequest() != conv::hex_to_bytes(upper)) {
            __builtin_trap();
        }
    } catch (const std::invalid_argument&) {
    }
}

void build(const uint8_t* data, size_t size)
{
    if (size < 6) {
        return;
    }
    const zs::Bytes body(data + 6, data + size);
    const auto le = static_cast<int16_t>(data[4] << 8 | data[5]);
    const apdu::Command command(data[0], data[1], data[2], data[3], body, le);
    const zs::Bytes request = command.getRequest();
    const size_t n = body.size();
    const size_t lc = n == 0 ? 0 : (n > 255 ? 3 : 1);
    const size_t leBytes = le < 0 ? 0 : (n > 255 ? 2 : 1);
    if (request.size() != 4 + lc + n + leBytes ||
        !std::equal(body.begin(), body.end(), request.begin() + 4 + lc)) {
        __builtin_trap();
    }
    const apdu::Tlv tlv(data[0], body);
    const zs::Bytes encoded = tlv.data();
    const size_t header = n > 255 ? 4 : 2;
    if (encoded.size() != header + n || encoded[0] != data[0] ||
        !std::equal(body.begin(), body.end(), encoded.begin() + static_cast<std::ptrdiff_t>(header))) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    parse(std::string(reinterpret_cast<const char*>(data), size));
    build(data, size);
    return 0;
}
