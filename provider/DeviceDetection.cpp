#include "provider/DeviceDetection.h"

#include <atomic>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "provider/KeyStore.h"

namespace crypto {

namespace {

// No token layer linked in: no reader holds a known device.
class NoDevices : public DeviceDetection
{
public:
    std::vector<std::shared_ptr<KeyStore>> listDevices(KeyStoreType) override { return {}; }
    std::vector<std::string> presentCryptoTypes() override { return {}; }
    std::shared_ptr<HardwareDevice> asHardwareDevice(const std::shared_ptr<KeyStore>&) override { return {}; }
    std::optional<DeviceFacts> deviceFacts(KeyStore&) override { return std::nullopt; }
};

std::atomic<std::shared_ptr<DeviceDetection>>& installed()
{
    static std::atomic<std::shared_ptr<DeviceDetection>> detection{std::make_shared<NoDevices>()};
    return detection;
}

} // namespace

void setDeviceDetection(std::shared_ptr<DeviceDetection> detection)
{
    installed().store(detection ? std::move(detection) : std::make_shared<NoDevices>());
}

std::shared_ptr<DeviceDetection> deviceDetection()
{
    return installed().load();
}

bool hasDeviceDetection()
{
    return dynamic_cast<const NoDevices*>(deviceDetection().get()) == nullptr;
}

std::shared_ptr<HardwareDevice> findHwDeviceByCryptoType(std::string_view cryptoType,
                                                         const KeyStoreMap& stores)
{
    const std::shared_ptr<DeviceDetection> detection = deviceDetection();
    for (const auto& [id, store] : stores) {
        if (store == nullptr || store->cryptoType() != cryptoType) {
            continue;
        }
        if (std::shared_ptr<HardwareDevice> device = detection->asHardwareDevice(store)) {
            return device;
        }
    }
    throw DeviceNotFound();
}

} // namespace crypto
