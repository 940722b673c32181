#pragma once
// What the provider core needs of the token layer (tokens/), which is built above it: the devices
// in the PC/SC readers and the device facts of a store. The layer hands its implementation in with
// setDeviceDetection when the library is loaded; until then no reader holds a known device.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/KeyStoreType.h"

class KeyStore;
class HardwareDevice;

namespace crypto {

// The device facts that the store information shows.
struct DeviceFacts
{
    std::string chipType;
    uint32_t package = 0;
    std::string shortName;
    bool userPinBlocked = false;
    bool adminPinBlocked = false;
};

class DeviceDetection
{
public:
    virtual ~DeviceDetection() = default;

    // The stores of the cards present for the type, in reader order. KEY_STORE_TOKEN: every card
    // the detection knows, the others skipped silently. KEY_STORE_QUORRA: every Quorra token; one
    // that cannot be used (PIN blocked, not initialised, just activated) fails the listing. PC/SC
    // failures (no service, a vanishing reader) pass on. Other types: empty.
    virtual std::vector<std::shared_ptr<KeyStore>> listDevices(KeyStoreType type) = 0;
    // Crypto types of the cards present, in reader order, duplicates kept; a card that cannot be
    // identified or opened is left out. Never throws.
    virtual std::vector<std::string> presentCryptoTypes() = 0;
    // The store as a hardware device, sharing its ownership; empty when it is none.
    virtual std::shared_ptr<HardwareDevice> asHardwareDevice(const std::shared_ptr<KeyStore>& store) = 0;
    // The facts of a hardware device; nullopt for any other store.
    virtual std::optional<DeviceFacts> deviceFacts(KeyStore& store) = 0;
};

// Installs the layer's implementation; a null pointer goes back to "no devices".
void setDeviceDetection(std::shared_ptr<DeviceDetection> detection);
// The installed implementation, never null.
std::shared_ptr<DeviceDetection> deviceDetection();
// Whether a layer installed its detection.
bool hasDeviceDetection();

using KeyStoreMap = std::map<std::string, std::shared_ptr<KeyStore>, std::less<>>;

// The first store of the map (key order) that is a hardware device of the crypto type;
// DeviceNotFound with an empty serial when none.
std::shared_ptr<HardwareDevice> findHwDeviceByCryptoType(std::string_view cryptoType,
                                                         const KeyStoreMap& stores);

} // namespace crypto
