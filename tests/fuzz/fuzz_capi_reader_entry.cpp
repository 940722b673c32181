// One entry of the CSP's reader list, over arbitrary bytes: no error may come out, and the name
// holds no zero byte and is at most three UTF-8 bytes for each byte after the first text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "csp/CryptoApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes entry(data, data + size);
    const std::string name = capi::readerNameOfEntry(entry);
    if (name.find('\0') != std::string::npos || name.size() > 3 * size) {
        __builtin_trap();
    }
    return 0;
}
