#include "tokens/QuorraStatus.h"

#include <stdexcept>

#include "pki/Tlv.h"

namespace quorra {

Status parseStatus(const zs::Bytes& records)
{
    Status status;
    const zs::Bytes serial = findTagValue(0x95, records, 0);
    if (serial.size() >= 4) {
        status.serial.assign(serial.begin(), serial.begin() + 4);
    }
    const zs::Bytes pinState = findTagValue(0x96, records, 0);
    if (!pinState.empty()) {
        status.userPinSet = pinState[0] == 0;
    }
    const zs::Bytes tries = findTagValue(0x97, records, 0);
    if (!tries.empty()) {
        status.pinTries = tries[0];
    }
    return status;
}

std::string serialText(const zs::Bytes& serial)
{
    if (serial.size() < 4) {
        throw std::invalid_argument("serial of 4 bytes expected");
    }
    const uint32_t number = static_cast<uint32_t>(serial[0]) | static_cast<uint32_t>(serial[1]) << 8 |
                            static_cast<uint32_t>(serial[2]) << 16 | static_cast<uint32_t>(serial[3]) << 24;
    if (number > 99999999u) {
        return "--------";
    }
    const std::string digits = zs::addLeadingZeros(std::to_string(number), 8);
    return digits.substr(0, 2) + "-" + digits.substr(2, 2) + "-" + digits.substr(4, 2) + "-" +
           digits.substr(6, 2);
}

} // namespace quorra
