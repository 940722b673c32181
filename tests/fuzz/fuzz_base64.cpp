// Base64 and hexadecimal decoders over arbitrary text: refusal is std::invalid_argument only,
// and whatever decodes must encode back to the canonical form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Base64.h"
#include "common/Hex.h"

namespace {

std::string withoutLineBreaks(std::string_view text)
{
    std::string result;
    for (const char c : text.substr(0, std::min(text.size(), text.find('\0')))) {
        if (c != '\n' && c != '\r') {
            result.push_back(c);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const zs::Bytes bytes = conv::base64_to_binary(text);
        if (conv::binary_to_base64(bytes) != withoutLineBreaks(text)) {
            abort();
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        const zs::Bytes bytes = conv::base64UrlSafe_to_binary(text);
        if (conv::binary_to_base64UrlSafe(bytes) != withoutLineBreaks(text)) {
            abort();
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        const zs::Bytes bytes = conv::hex_to_bytes(text);
        if (bytes.size() * 2 != size) {
            abort();
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
