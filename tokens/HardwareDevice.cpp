#include "tokens/HardwareDevice.h"

#include "common/CryptoProviderErrors.h"
#include "provider/CryptoEngine.h"
#include "tokens/SCardProvider.h"

HardwareDevice::HardwareDevice(std::string reader, std::string cryptoType, std::string chipType,
                               PACKAGE package)
    : m_reader(std::move(reader)), m_cryptoType(std::move(cryptoType)), m_chipType(std::move(chipType)),
      m_package(package)
{
}

bool HardwareDevice::isPinSet()
{
    try {
        const SCardProvider presence(m_reader);
    } catch (...) {
        clearCache();
        throw;
    }
    if (!hasPinCode()) {
        return true;
    }
    try {
        std::wstring pin = getCachedPin();
        zs::secureZero(&pin);
        return true;
    } catch (const PinRequired&) {
        return false;
    }
}

bool HardwareDevice::verifyRsaSign(const zs::Bytes&, const zs::Bytes&, const RsaPublicKey&,
                                   const AlgorithmId&)
{
    throw FunctionNotImplemented();
}

std::string HardwareDevice::shortName() const
{
    return crypto::getShortName(m_cryptoType);
}
