#include "tokens/DeviceDetector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "common/Random.h"
#include "common/Settings.h"
#include "provider/CryptoEngine.h"
#include "provider/DeviceDetection.h"
#include "provider/KeyStore.h"
#include "tokens/ApduTlv.h"
#include "tokens/CommandAPDU.h"
#include "tokens/CryptoTokenEP2.h"
#include "tokens/DeviceErrors.h"
#include "tokens/HardwareDevice.h"
#include "tokens/Quorra.h"
#include "tokens/QuorraStores.h"
#include "tokens/RuToken2.h"
#include "tokens/RutokenModels.h"
#include "tokens/SCardProvider.h"
#include "tokens/ZOVedKVizizo.h"

namespace {

[[maybe_unused]] const bool installed = (installTokenDetection(), true);

constexpr std::array<uint8_t, 18> ZOVED_K_ATR{0x3B, 0x9E, 0x96, 0x00, 0x80, 0x31, 0xC0, 0x65, 0x4D,
                                              0x53, 0x00, 0x00, 0x00, 0x72, 0xF7, 0x41, 0x81, 0x07};
constexpr std::array<uint8_t, 22> JACARTA_ATR{0x3B, 0xDC, 0x18, 0xFF, 0x81, 0x91, 0xFE, 0x1F,
                                              0xC3, 0x80, 0x73, 0xC8, 0x21, 0x13, 0x66, 0x01,
                                              0x06, 0x11, 0x59, 0x00, 0x01, 0x28};

constexpr size_t QUORRA_ATR_SIZE = 16;
constexpr std::array<uint8_t, 8> QUORRA_ATR_HEAD{0x3B, 0x9B, 0x96, 0x01, 0x80, 0x31, 0x01, 0x61};

constexpr uint8_t QUORRA_PIN_BLOCKED = 0x04;
constexpr uint8_t QUORRA_NOT_INITIALIZED = 0x03;
constexpr uint8_t QUORRA_WAITS_FOR_ACTIVATION = 0x06;

constexpr unsigned int QUORRA_ACTIVATION_RANDOM = 400;

constexpr std::string_view RUTOKEN_READER = "aktiv rutoken ecp";

template <size_t N> bool equals(const zs::Bytes& atr, const std::array<uint8_t, N>& expected)
{
    return atr.size() == N && std::equal(expected.begin(), expected.end(), atr.begin());
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The Rutoken ECP model in the reader, by GET DATA 01 89.
std::shared_ptr<HardwareDevice> rutokenModel(const std::string& reader)
{
    zs::Bytes answer;
    {
        SCardProvider card(reader);
        answer = card.executeCommand(apdu::Command(0x00, 0xCA, 0x01, 0x89, 0x0C), false).getData();
    }
    const std::string_view cryptoType = detection::rutokenCryptoType(answer);
    if (cryptoType == crypto::RUTOKEN_3) {
        return std::make_shared<RuToken3>(reader);
    }
    if (cryptoType == crypto::RUTOKEN_3220) {
        return std::make_shared<RuToken3220>(reader);
    }
    if (cryptoType == crypto::RUTOKEN_3000) {
        return std::make_shared<RuToken3000>(reader);
    }
    if (cryptoType == crypto::RUTOKEN_2100) {
        return std::make_shared<RuToken2100>(reader);
    }
    return std::make_shared<RuToken2>(reader);
}

class TokenDeviceDetection : public crypto::DeviceDetection
{
public:
    std::vector<std::shared_ptr<KeyStore>> listDevices(KeyStoreType type) override
    {
        std::vector<std::shared_ptr<KeyStore>> devices;
        if (type != KEY_STORE_TOKEN && type != KEY_STORE_QUORRA) {
            return devices;
        }
        SCardProvider pcsc;
        for (const std::string& reader : pcsc.listReaders()) {
            const ReaderStatus status = pcsc.getStatus(reader);
            if ((status.state & SCARD_STATE_PRESENT) == 0) {
                continue;
            }
            std::shared_ptr<HardwareDevice> device;
            if (type == KEY_STORE_TOKEN) {
                try {
                    device = detection::getHardwareDevice(reader, status.atr);
                } catch (const std::exception& e) {
                    zs::Logger("listDevices").debug(std::string("skipped reader: ") + e.what());
                    continue;
                }
            } else {
                if (!detection::isZarmoQuorra(status.atr)) {
                    continue;
                }
                device = detection::getQuorra(reader, status.atr);
            }
            if (device != nullptr) {
                devices.push_back(std::move(device));
            }
        }
        return devices;
    }

    std::vector<std::string> presentCryptoTypes() override
    {
        std::vector<std::string> types;
        try {
            SCardProvider pcsc;
            for (const std::string& reader : pcsc.listReaders()) {
                try {
                    const ReaderStatus status = pcsc.getStatus(reader);
                    if ((status.state & SCARD_STATE_PRESENT) == 0) {
                        continue;
                    }
                    const std::shared_ptr<HardwareDevice> device =
                        detection::isZarmoQuorra(status.atr)
                            ? detection::getQuorra(reader, status.atr)
                            : detection::getHardwareDevice(reader, status.atr);
                    types.push_back(device->cryptoType());
                } catch (const std::exception&) {
                    // This reader only.
                }
            }
        } catch (const std::exception&) {
            // No service or no readers: no tokens.
        }
        return types;
    }

    std::shared_ptr<HardwareDevice> asHardwareDevice(const std::shared_ptr<KeyStore>& store) override
    {
        return std::dynamic_pointer_cast<HardwareDevice>(store);
    }

    std::optional<crypto::DeviceFacts> deviceFacts(KeyStore& store) override
    {
        auto* device = dynamic_cast<HardwareDevice*>(&store);
        if (device == nullptr) {
            return std::nullopt;
        }
        return crypto::DeviceFacts{device->chipType(), device->package(), device->shortName(),
                                   device->isUserPinBlocked(), device->isAdminPinBlocked()};
    }
};

} // namespace

namespace detection {

bool isZarmoQuorra(const zs::Bytes& atr)
{
    return atr.size() == QUORRA_ATR_SIZE &&
           std::equal(QUORRA_ATR_HEAD.begin(), QUORRA_ATR_HEAD.end(), atr.begin()) && atr[9] == 0x73 &&
           atr[10] == 0x00 && atr[11] == 0x21 && (atr[12] & 0xFC) == 0x50 && atr[13] == 0x81;
}

std::shared_ptr<HardwareDevice> getHardwareDevice(const std::string& reader, const zs::Bytes& atr)
{
    // The reader name decides first: a Rutoken reader is never matched by ATR.
    if (lowerCase(reader).find(RUTOKEN_READER) != std::string::npos) {
        return rutokenModel(reader);
    }
    if (equals(atr, ZOVED_K_ATR)) {
        return std::make_shared<ZOVedKVizizo>(reader);
    }
    if (equals(atr, JACARTA_ATR)) {
        return std::make_shared<CryptoTokenEP2>(reader);
    }
    throw UnknownDevice();
}

std::string_view rutokenCryptoType(const zs::Bytes& answer)
{
    if (answer.size() <= 5) {
        throw UnknownDevice();
    }
    const uint8_t family = answer[4];
    if ((family != 0x17 && family != 0x18 && family != 0x1B && family != 0x1E) || answer[5] != 0x02) {
        throw UnknownDevice();
    }
    switch (answer[1]) {
    case 0x3C:
        return crypto::RUTOKEN_3;
    case 0x41:
        return crypto::RUTOKEN_3220;
    case 0x3B:
        return crypto::RUTOKEN_3000;
    case 0x36:
        return crypto::RUTOKEN_2100;
    default:
        return crypto::RUTOKEN_2;
    }
}

zs::Bytes quorraActivationData()
{
    const std::string_view code = QUORRA_ACTIVATION_CODE;
    zs::Bytes data = apdu::Tlv(0x01, zs::Bytes(code.begin(), code.end())).data();
    const zs::Bytes random = apdu::Tlv(0x02, zs::getRandomBytes(QUORRA_ACTIVATION_RANDOM)).data();
    data.insert(data.end(), random.begin(), random.end());
    return data;
}

std::shared_ptr<HardwareDevice> getQuorra(const std::string& reader, const zs::Bytes& atr)
{
    const uint8_t state = atr.size() >= 2 ? atr[atr.size() - 2] : 0;
    switch (state) {
    case QUORRA_PIN_BLOCKED:
        throw PinBlocked();
    case QUORRA_NOT_INITIALIZED:
        throw DeviceNotInitialized();
    case QUORRA_WAITS_FOR_ACTIVATION: {
        {
            SCardProvider card(reader);
            (void)card.executeCommand(apdu::Command(0x00, 0xF0, 0x01, 0x00, quorraActivationData()), false);
        }
        throw NeedReconnectQuorra();
    }
    default:
        // With the key library's layer loaded, the token's store also serves its keys.
        return quorra::makeStore(reader);
    }
}

} // namespace detection

void installTokenDetection()
{
    crypto::setDeviceDetection(std::make_shared<TokenDeviceDetection>());
}
