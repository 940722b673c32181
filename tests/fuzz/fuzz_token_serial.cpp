// Token identities over arbitrary module answers: the first 16 bytes are the CK_TOKEN_INFO serial
// field, the rest is JaCarta chip data. Allowed errors: std::invalid_argument from a serial that is
// not hexadecimal, DeviceNotInitialized from a serial of 1 to 3 bytes, PinBlocked from chip data
// with no attempt left. A Rutoken id is always 10 digits whose module serial is 8 hexadecimal
// digits; a JaCarta id carries no surrounding blank; a PIN count lies between 1 and 255.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "tokens/DeviceErrors.h"
#include "tokens/TokenPinTries.h"
#include "tokens/TokenSerial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CK_TOKEN_INFO info{};
    const size_t serialSize = size < sizeof(info.serialNumber) ? size : sizeof(info.serialNumber);
    std::memset(info.serialNumber, ' ', sizeof(info.serialNumber));
    if (serialSize > 0) {
        std::memcpy(info.serialNumber, data, serialSize);
    }

    try {
        const std::string id = rutoken::storeId(rutoken::serialData(info));
        if (id.size() != 10 || rutoken::pkcs11Serial(id).size() != 8) {
            __builtin_trap();
        }
    } catch (const std::invalid_argument&) {
    } catch (const DeviceNotInitialized&) {
    }

    const std::string jacartaId = jacarta::storeId(info);
    if (!jacartaId.empty() && (std::isspace(static_cast<unsigned char>(jacartaId.front())) ||
                               std::isspace(static_cast<unsigned char>(jacartaId.back())))) {
        __builtin_trap();
    }

    if (size - serialSize == jacarta::CHIP_DATA_SIZE) {
        try {
            const int32_t tries = jacarta::pinTries(zs::Bytes(data + serialSize, data + size));
            if (tries < 1 || tries > 255) {
                __builtin_trap();
            }
        } catch (const PinBlocked&) {
        }
    }
    return 0;
}
