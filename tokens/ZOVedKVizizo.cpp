/*
 * Adapts one token model to the generic Pkcs11Token. The constructor reads CK_TOKEN_INFO once to
 * fix the serial, the id and the PIN flags. The overrides supply the model-specific answers the
 * base store asks for. Password checks try the UTF-8 bytes first and may retry with Windows-1251
 * bytes, each time hashing with GOST R 34.11 before the helper compares.
 */
#include "tokens/ZOVedKVizizo.h"

#include <algorithm>
#include <cctype>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3411Hash.h"
#include "provider/CryptoEngine.h"
#include "tokens/DeviceErrors.h"
#include "tokens/DigestVizizo.h"
#include "tokens/ModulePaths.h"
#include "tokens/SoftwareSlotVerify.h"
#include "tokens/Pkcs11Helper.h"

namespace {

// The token's factory PIN, used only while the token reports it unchanged.
constexpr std::wstring_view ZOVED_DEFAULT_USER_PIN = L"70718090";
constexpr std::string_view CHIP_TYPE = "ZOVED_K";
// A shorter serial means an uninitialised token. Since the id is the last ID_LENGTH characters,
// this minimum also keeps the substr below in range.
constexpr size_t MIN_SERIAL_LENGTH = 6;
constexpr size_t ID_LENGTH = 6;
constexpr CK_FLAGS USER_TRIES_SHIFT = 12;
constexpr CK_FLAGS TRIES_MASK = 0xF;
constexpr CK_MECHANISM_TYPE GOST_2012_512_SIGN = 0xD4321006UL;

std::string serialOf(const CK_TOKEN_INFO& info)
{
    const std::string_view field(reinterpret_cast<const char*>(info.serialNumber), sizeof(info.serialNumber));
    // The text stops at the first NUL before trimming. When there is no NUL, find returns npos and
    // min keeps the whole field.
    std::string serial = zs::trim(field.substr(0, std::min(field.size(), field.find('\0'))));
    std::transform(serial.begin(), serial.end(), serial.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return serial;
}

zs::Bytes bytesOf(const std::string& text)
{
    // Copies the characters byte for byte, without a terminator.
    return zs::Bytes(text.begin(), text.end());
}

} // namespace

ZOVedKVizizo::ZOVedKVizizo(std::string_view readerName)
    : Pkcs11Token(std::string(readerName), std::string(crypto::ZOVED_VIZIZO), std::string(CHIP_TYPE),
                  PACKAGE_ZOVED_K, pkcs11Zoved())
{
    setHasPinCode(true);
    const CK_TOKEN_INFO info = tokenInfo();
    m_serial = serialOf(info);
    // A token without a proper serial has not been initialised.
    if (m_serial.size() < MIN_SERIAL_LENGTH) {
        throw DeviceNotInitialized();
    }
    // Example: serial "AB12345678" gives the id "345678".
    setId(std::string_view(m_serial).substr(m_serial.size() - ID_LENGTH));
    setIsUserPinDefault((info.flags & CKF_USER_PIN_TO_BE_CHANGED) != 0);
    setIsUserPinBlocked((info.flags & CKF_USER_PIN_LOCKED) != 0);
    setIsAdminPinBlocked((info.flags & CKF_SO_PIN_LOCKED) != 0);
}

std::shared_ptr<DigestEngine> ZOVedKVizizo::digestEngine()
{
    return std::make_shared<DigestVizizo>();
}

bool ZOVedKVizizo::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                              const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    return software_slot::verifySign(data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

std::wstring ZOVedKVizizo::defaultUserPin() const
{
    return std::wstring(ZOVED_DEFAULT_USER_PIN);
}

std::string ZOVedKVizizo::pkcs11Serial() const
{
    return m_serial;
}

void ZOVedKVizizo::verifyPassword(const KeyPtr& key, const std::wstring& password)
{
    const CK_OBJECT_HANDLE handle = privateKeyHandle(key);
    const std::shared_ptr<pkcs11::Helper> helper = pkcs11Helper();
    // Cyrillic is tested on the UTF-8 form; only a Cyrillic password can lead to the second,
    // cp1251 attempt.
    const bool cyrillic = zs::isContainCyrillic(encoding::utf16_to_utf8(password));
    try {
        // The third argument is true for a Latin password and false for a Cyrillic one; a refused
        // Cyrillic password then gets the retry below, which passes true.
        helper->verifyKeyPassword(handle, gost3411Digest(makePasswordHash(password)), !cyrillic);
    } catch (const InvalidPassword&) {
        if (!cyrillic) {
            throw;
        }
        // A refusal here, or any other error, goes on to the caller.
        helper->verifyKeyPassword(handle, gost3411Digest(bytesOf(encoding::utf16_to_cp1251(password))), true);
    }
}

int32_t ZOVedKVizizo::pinTries()
{
    // Example: flags 0x5000 give (0x5000 >> 12) & 0xF = 5 tries.
    return static_cast<int32_t>((tokenInfo().flags >> USER_TRIES_SHIFT) & TRIES_MASK);
}

zs::Bytes ZOVedKVizizo::makePasswordHash(const std::wstring& password)
{
    return bytesOf(encoding::utf16_to_utf8(password));
}

GostParamsMap ZOVedKVizizo::getGost3410AlgParams()
{
    // A new map is built at each call; a record's parameter-set byte is looked up in a map of this
    // shape to find its OID.
    return {
        {0x20, "1.2.643.2.2.35.1"},    {0x30, "1.2.643.2.2.35.2"},    {0x40, "1.2.643.2.2.35.3"},
        {0x50, "1.2.643.7.1.2.1.2.1"}, {0x60, "1.2.643.7.1.2.1.2.2"}, {0x70, "1.2.643.7.1.2.1.1.1"},
        {0x80, "1.2.643.7.1.2.1.2.3"},
    };
}

CK_MECHANISM_TYPE ZOVedKVizizo::signAlgorithm(const AlgorithmId& algorithm)
{
    if (isGost34102012_256(algorithm)) {
        return CKM_GOSTR3410;
    }
    if (isGost34102012_512(algorithm)) {
        return GOST_2012_512_SIGN;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}
