// Quorra status records over arbitrary answer data: parsing never throws. The serial is empty or
// exactly 4 bytes, and its text is "--------" or eight digits in four pairs joined by "-".
#include <cstddef>
#include <cstdint>
#include <string>

#include "tokens/QuorraStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes records(data, data + size);
    const quorra::Status status = quorra::parseStatus(records);
    if (status.serial.empty()) {
        return 0;
    }
    if (status.serial.size() != 4) {
        __builtin_trap();
    }
    const std::string text = quorra::serialText(status.serial);
    if (text == "--------") {
        return 0;
    }
    if (text.size() != 11) {
        __builtin_trap();
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i % 3 == 2;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) {
            __builtin_trap();
        }
    }
    return 0;
}
