#include "tokens/CryptoTokenEP2.h"

#include <cstring>
#include <exception>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Pkcs11Exception.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "provider/CryptoEngine.h"
#include "provider/DigestEngine.h"
#include "tokens/ModulePaths.h"
#include "tokens/SoftwareSlotVerify.h"
#include "tokens/TokenDigestEngines.h"
#include "tokens/TokenPinTries.h"
#include "tokens/TokenSerial.h"

#if defined(__APPLE__)
#include "platform/macos/Jckt2Path.h"
#endif

namespace {

constexpr std::string_view CRYPTO_TYPE = "jacarta_2";
constexpr std::string_view MODEL = "JaCarta GOST 2.0"; // compared over its 16 bytes
constexpr size_t CHIP_SERIAL_AT = 24;

CK_TOKEN_INFO tokenInfoOf(const Pkcs11& module, CK_SLOT_ID slot)
{
    CK_TOKEN_INFO info;
    std::memset(&info, 0, sizeof(info));
    pkcs11::ENSURE_SUCCESS(module.get()->C_GetTokenInfo(slot, &info));
    return info;
}

bool isJacartaGost2(const CK_TOKEN_INFO& info)
{
    static_assert(sizeof(info.model) >= MODEL.size());
    return std::memcmp(info.model, MODEL.data(), MODEL.size()) == 0;
}

bool describesReader(const Pkcs11& module, CK_SLOT_ID slot, std::string_view reader)
{
    CK_SLOT_INFO info;
    std::memset(&info, 0, sizeof(info));
    pkcs11::ENSURE_SUCCESS(module.get()->C_GetSlotInfo(slot, &info));
    const std::string_view description(reinterpret_cast<const char*>(info.slotDescription),
                                       sizeof(info.slotDescription));
    return description.find(reader) != std::string_view::npos;
}

} // namespace

HelperLibrary& CryptoTokenEP2::helperLibrary()
{
    static HelperLibrary library;
    return library;
}

CryptoTokenEP2::CryptoTokenEP2(std::string_view readerName)
    : Pkcs11Token(std::string(readerName), std::string(CRYPTO_TYPE), "JACARTA_GOST", PACKAGE_JACARTA_GOST_2,
                  pkcs11jcPKCS11())
{
#if defined(__APPLE__)
    helperLibrary().load(jckt2libPath(dll::makeLibraryName("jckt2")));
#else
    helperLibrary().load(dll::makeLibraryName("jckt2"));
#endif

    const auto module = Pkcs11::instance(modulePath(), true);
    for (const CK_SLOT_ID slot : module->slotList(true)) {
        if (!describesReader(*module, slot, name())) {
            continue;
        }
        const CK_TOKEN_INFO info = tokenInfoOf(*module, slot);
        if (!isJacartaGost2(info)) {
            continue;
        }
        setId(jacarta::storeId(info));
        setHasPinCode((info.flags & CKF_USER_PIN_INITIALIZED) != 0);
        setIsUserPinBlocked((info.flags & CKF_USER_PIN_LOCKED) != 0);
        setIsAdminPinBlocked((info.flags & CKF_SO_PIN_LOCKED) != 0);
        break;
    }
    if (id().empty()) {
        throw DeviceNotFound();
    }
}

CryptoTokenEP2::~CryptoTokenEP2() = default;

std::shared_ptr<DigestEngine> CryptoTokenEP2::digestEngine()
{
    const CK_SLOT_ID slot = Pkcs11::instance(modulePath(), true)->findtSlot(pkcs11Serial());
    return token_digest::moduleEngine(modulePath(), slot, pkcs11::PUBLIC);
}

bool CryptoTokenEP2::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    if (!crypto::isSignAlgorithmSupported(CRYPTO_TYPE, {signAlgorithm, paramsOid})) {
        throw UnsupportedAlgorithm(signAlgorithm.name());
    }
    const zs::Bytes value =
        digest(data, getDigestAlgorithm(signAlgorithm), Endian::LITTLE, gost3411::paramSet(velmo));
    // No administrator login and no object left on the card: a session key in a public session.
    const zs::Bytes digestParams = der::encode(getDigestAlgorithmParams(signAlgorithm));
    const pkcs11::Template extra{
        pkcs11::attribute(CKA_TOKEN, pkcs11::FALSE_VALUE),
        pkcs11::attribute(CKA_PRIVATE, pkcs11::FALSE_VALUE),
        pkcs11::attribute(CKA_GOSTR3411_PARAMS, digestParams),
    };
    try {
        const pkcs11::Helper helper(Pkcs11::instance(modulePath(), true), pkcs11Serial(), pkcs11::PUBLIC, {});
        return helper.verifySign(value, signature, publicKey, ObjectIdentifier(paramsOid), extra);
    } catch (const pkcs11::Exception&) {
        const std::exception_ptr refusal = std::current_exception();
        try {
            return software_slot::verifySign(data, signature, publicKey, signAlgorithm, paramsOid, velmo);
        } catch (const FunctionNotImplemented&) {
            // The software slot cannot check this pair: the module's own answer is the one to report.
            std::rethrow_exception(refusal);
        } catch (const Pkcs11LoadError&) {
            // No system module to fall back on.
            std::rethrow_exception(refusal);
        }
    }
}

int32_t CryptoTokenEP2::pinTries()
{
    return jacarta::pinTries(name());
}

zs::Bytes CryptoTokenEP2::makePasswordHash(const std::wstring& password)
{
    const std::string text = encoding::utf16_to_utf8(password);
    return zs::Bytes(text.begin(), text.end());
}

GostParamsMap CryptoTokenEP2::getGost3410AlgParams()
{
    return {{0x20, "1.2.643.2.2.35.1"}};
}

CK_MECHANISM_TYPE CryptoTokenEP2::signAlgorithm(const AlgorithmId& algorithm)
{
    if (isGost34102012_256(algorithm)) {
        return CKM_GOSTR3410;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

zs::Bytes CryptoTokenEP2::getChipData()
{
    return jacarta::getChipData(name());
}

zs::Bytes CryptoTokenEP2::serialData()
{
    const zs::Bytes chipData = getChipData();
    return zs::Bytes(chipData.begin() + CHIP_SERIAL_AT, chipData.end());
}

CK_SLOT_ID findCryptoTokenEP2()
{
    const auto module = Pkcs11::instance(pkcs11jcPKCS11(), true);
    for (const CK_SLOT_ID slot : module->slotList(true)) {
        if (isJacartaGost2(tokenInfoOf(*module, slot))) {
            return slot;
        }
    }
    throw DeviceNotFound();
}
