#include "tokens/RuToken2.h"

#include <algorithm>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "provider/DigestEngine.h"
#include "tokens/ModulePaths.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/RutokenExtendedInfo.h"
#include "tokens/TokenDigestEngines.h"
#include "tokens/TokenPinTries.h"
#include "tokens/TokenSerial.h"

namespace {

constexpr std::string_view RSA_PARAMS = "1.2.840.113549.1.1.1";
constexpr uint16_t RSA_MIN_BITS = 512;
constexpr uint16_t RSA_MAX_BITS = 4096;
constexpr CK_MECHANISM_TYPE GOST_2012_512_SIGN = 0xD4321006UL;

// clang-format off
const GostParamsMap PARAMS{
    {0x10, RSA_PARAMS},
    {0x20, "1.2.643.2.2.35.1"},
    {0x30, "1.2.643.2.2.35.2"},
    {0x40, "1.2.643.2.2.35.3"},
    {0x50, "1.2.643.7.1.2.1.2.1"},
    {0x60, "1.2.643.7.1.2.1.2.2"},
};
// clang-format on

} // namespace

RuToken2::RuToken2(std::string_view readerName)
    : RuToken2(readerName, "rutoken_2", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2)
{
}

RuToken2::RuToken2(std::string_view readerName, std::string_view cryptoType, std::string_view chipType,
                   PACKAGE package)
    : Pkcs11Token(std::string(readerName), std::string(cryptoType), std::string(chipType), package,
                  pkcs11Rutoken())
{
    const CK_TOKEN_INFO info = tokenInfo();
    const zs::Bytes serial = rutoken::serialData(info);
    setId(rutoken::storeId(serial));
    setHasPinCode(true);
    setIsUserPinBlocked((info.flags & CKF_USER_PIN_LOCKED) != 0);
    setIsAdminPinBlocked((info.flags & CKF_SO_PIN_LOCKED) != 0);

    // The extended records carry the serial's first four bytes at their end; each slot whose
    // record matches sets the default-PIN mark.
    const auto module = Pkcs11::instance(modulePath(), true);
    const rutoken::ExtendedInfoReader reader(*module);
    for (const CK_SLOT_ID slot : module->slotList(true)) {
        const rutoken::ExtendedInfo extended = reader.read(slot);
        if (serial.size() == 4 && std::equal(serial.begin(), serial.end(), extended.serial.begin() + 4)) {
            setIsUserPinDefault(!extended.userPinChanged());
        }
    }
}

RuToken2::~RuToken2() = default;

int32_t RuToken2::pinTries()
{
    return rutoken::pinTries(name());
}

std::string RuToken2::pkcs11Serial() const
{
    return rutoken::pkcs11Serial(id());
}

zs::Bytes RuToken2::makePasswordHash(const std::wstring& password)
{
    const std::string text = encoding::utf16_to_cp1251(password);
    return zs::Bytes(text.begin(), text.end());
}

GostParamsMap RuToken2::getGost3410AlgParams()
{
    return PARAMS;
}

CK_MECHANISM_TYPE RuToken2::signAlgorithm(const AlgorithmId& algorithm)
{
    if (isGost34102012_256(algorithm)) {
        return CKM_GOSTR3410;
    }
    if (isGost34102012_512(algorithm)) {
        return GOST_2012_512_SIGN;
    }
    if (algorithm == RSA_ENCRYPTION) {
        return CKM_RSA_PKCS;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

std::shared_ptr<DigestEngine> RuToken2::digestEngine()
{
    try {
        return token_digest::softwareSlotEngine();
    } catch (...) {
        const CK_SLOT_ID slot = Pkcs11::instance(modulePath(), true)->findtSlot(pkcs11Serial());
        return token_digest::moduleEngine(modulePath(), slot, pkcs11::PUBLIC);
    }
}

std::shared_ptr<TokenKeyRecord> RuToken2::generateRsaKeyPair(std::string_view alias, uint16_t systemId,
                                                             const std::wstring& password,
                                                             uint16_t modulusBits)
{
    if (modulusBits < RSA_MIN_BITS || modulusBits > RSA_MAX_BITS || (modulusBits & 0xFF) != 0) {
        throw std::invalid_argument("Некорректные параметры модуля для RSA");
    }
    const zs::Bytes id = getNextKeyId();
    const auto pair = pkcs11Helper()->generateRSAKeyPair(id, RSA_ENCRYPTION, modulusBits);
    changePassword(pair.second, password);
    setCachedPassword(alias, password);
    return std::make_shared<pkcs11::KeyRecord>(alias, systemId, RSA_ENCRYPTION, RSA_PARAMS,
                                               getGost3410AlgParams(), cryptoType(), id);
}

void RuToken2::createNewRsaKey(std::string_view alias, uint16_t systemId, const std::wstring& password,
                               uint16_t keyLength)
{
    const TokenSession session(this);
    const auto record = generateRsaKeyPair(alias, systemId, password, keyLength);
    writeKeyRecord(record);
    updateKeysInfoImpl();
}

RsaPublicKey RuToken2::getRsaPublicKey(const KeyPtr& key)
{
    const TokenSession session(this);
    // Required to have been given; checking it is left to the signing operations.
    std::wstring password = getCachedPassword(key->alias());
    zs::secureZero(&password);
    return getRsaPublicKeyImpl(key);
}

std::vector<zs::Bytes> RuToken2::rsaSign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                         const std::vector<AlgorithmId>& digestAlgorithms)
{
    std::vector<zs::Bytes> digests;
    digests.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        digests.push_back(digest(messages[i], digestAlgorithms.at(i), Endian::LITTLE, {}));
    }
    const TokenSession session(this);
    std::wstring password = getCachedPassword(key->alias());
    zs::secureZero(&password);
    std::vector<zs::Bytes> signatures;
    signatures.reserve(digests.size());
    for (const auto& value : digests) {
        // CKM_RSA_PKCS over the bare digest, without DigestInfo: the form the bank's peers expect.
        signatures.push_back(signHash(key, value, key->signAlgorithm()));
    }
    return signatures;
}

bool RuToken2::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                          const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    const zs::Bytes value =
        digest(data, getDigestAlgorithm(signAlgorithm), Endian::LITTLE, gost3411::paramSet(velmo));
    const pkcs11::Helper helper(Pkcs11::instance(modulePath(), true), pkcs11Serial(), pkcs11::PUBLIC, {});
    return helper.verifySign(value, signature, publicKey, ObjectIdentifier(paramsOid), {});
}

bool RuToken2::verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                             const AlgorithmId& digestAlgorithm)
{
    if (data.empty() || signature.empty()) {
        throw std::runtime_error(cp::localization.text("CP-008060"));
    }
    if (key.empty()) {
        throw PublicKeyEmpty();
    }
    const zs::Bytes value = digest(data, digestAlgorithm, Endian::LITTLE, {});
    const pkcs11::Helper helper(Pkcs11::instance(modulePath(), true), pkcs11Serial(), pkcs11::PUBLIC, {});
    const zs::Bytes exponent = key.exponentData();
    const pkcs11::Template publicKey{
        pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE),
        pkcs11::attribute(CKA_VERIFY, pkcs11::TRUE_VALUE),
        pkcs11::attribute(CKA_MODULUS, key.modulus),
        pkcs11::attribute(CKA_PUBLIC_EXPONENT, exponent),
    };
    return helper.verifyRsaSign(value, signature, publicKey, CK_MECHANISM{CKM_RSA_PKCS, nullptr, 0});
}

CK_SLOT_ID findRutokenEcp()
{
    const auto module = Pkcs11::instance(pkcs11Rutoken(), true);
    const rutoken::ExtendedInfoReader reader(*module);
    for (const CK_SLOT_ID slot : module->slotList(true)) {
        if (reader.read(slot).tokenClass == rutoken::TOKEN_CLASS_ECP) {
            return slot;
        }
    }
    throw DeviceNotFound();
}
