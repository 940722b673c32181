#pragma once
// Recognises the device in a PC/SC reader and builds its key store: Rutoken ECP models by reader
// name and a GET DATA query, ZO_VED K and JaCarta GOST by their exact ATR, the Quorra token by a
// masked ATR and the state byte of its ATR.

#include <memory>
#include <string>
#include <string_view>

#include "common/StringUtils.h"

class HardwareDevice;
class Quorra;

namespace detection {

// The Quorra ATR pattern: 16 bytes, fixed ones at 0..7, 9..11 and 13, byte 12 masked with FC.
bool isZarmoQuorra(const zs::Bytes& atr);
// The crypto type of the Rutoken ECP model that a GET DATA 01 89 answer describes (byte 1 the
// model, bytes 4 and 5 the family); UnknownDevice for any other answer.
std::string_view rutokenCryptoType(const zs::Bytes& answer);
// The device of a Rutoken reader (by GET DATA) or of a card with a known ATR; UnknownDevice for
// anything else. Card errors of the query pass on.
std::shared_ptr<HardwareDevice> getHardwareDevice(const std::string& reader, const zs::Bytes& atr);
// The Quorra token by the state byte of its ATR (the second to last byte): 4 PinBlocked,
// 3 DeviceNotInitialized, 6 activates the token and throws NeedReconnectQuorra; else the store.
std::shared_ptr<HardwareDevice> getQuorra(const std::string& reader, const zs::Bytes& atr);

// The activation command a waiting Quorra token takes (tag 01 code, tag 02 400 random bytes).
zs::Bytes quorraActivationData();

} // namespace detection

// Registers the token layer's device detection with the provider core. Runs when the library is
// loaded; tests call it themselves.
void installTokenDetection();
