// Device detection over arbitrary card data: the Quorra ATR pattern never throws and accepts only
// 16-byte ATRs with its fixed bytes; a Rutoken GET DATA answer gives one of the five Rutoken crypto
// types or UnknownDevice, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokens/DeviceDetector.h"
#include "tokens/DeviceErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes bytes(data, data + size);
    if (detection::isZarmoQuorra(bytes) && (size != 16 || bytes[0] != 0x3B || bytes[13] != 0x81)) {
        __builtin_trap();
    }
    try {
        const std::string_view type = detection::rutokenCryptoType(bytes);
        if (type != "rutoken_2" && type != "rutoken_2100" && type != "rutoken_3000" && type != "rutoken_3" &&
            type != "rutoken_3220") {
            __builtin_trap();
        }
        if (size <= 5 || bytes[5] != 0x02) {
            __builtin_trap();
        }
    } catch (const UnknownDevice&) {
    }
    return 0;
}
