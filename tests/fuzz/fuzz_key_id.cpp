// The external key id text from Java. Allowed errors: std::invalid_argument and std::out_of_range,
// both with the text "stoull". An accepted text is decimal digits with blanks around, and its value
// prints back as those digits without leading zeros.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/KeyIdText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint64_t value = 0;
    try {
        value = parseKeyId(text);
    } catch (const std::logic_error& e) {
        // invalid_argument and out_of_range
        if (std::strcmp(e.what(), "stoull") != 0) {
            std::abort();
        }
        return 0;
    }
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    const size_t last = text.find_last_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) {
        std::abort();
    }
    std::string digits = text.substr(first, last - first + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        std::abort();
    }
    const size_t nonZero = digits.find_first_not_of('0');
    digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
    if (std::to_string(value) != digits) {
        std::abort();
    }
    return 0;
}
