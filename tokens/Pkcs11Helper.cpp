#include "tokens/Pkcs11Helper.h"

#include <algorithm>
#include <stdexcept>

#include "pki/Constants.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Pkcs11Exception.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pem.h"
#include "provider/MetaInfoContainer.h"
#include "tokens/KeyPasswordCheck.h"

namespace pkcs11 {

namespace {

constexpr CK_MECHANISM_TYPE GOST_2012_512_KEY_PAIR_GEN = 0xD4321005UL;
constexpr CK_MECHANISM_TYPE GOST_2012_512_SIGN = 0xD4321006UL;
constexpr CK_KEY_TYPE GOST_2012_512_KEY = 0xD4321003UL;
constexpr CK_MECHANISM_TYPE GOST_3411_2012_256 = 0xD4321012UL;
constexpr CK_MECHANISM_TYPE GOST_3411_2012_512 = 0xD4321013UL;
constexpr CK_ATTRIBUTE_TYPE VENDOR_ATTRIBUTE = 0x80000000UL;
// Answers of a module that has no room for a new object.
constexpr CK_RV VENDOR_CARD_FULL = 0x80009108UL;

// Destroys a temporary object on every way out.
class TempObject
{
public:
    TempObject(const Pkcs11& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
        : m_module(module), m_session(session), m_object(object)
    {
    }
    ~TempObject() { m_module.get()->C_DestroyObject(m_session, m_object); }
    TempObject(const TempObject&) = delete;
    TempObject& operator=(const TempObject&) = delete;

private:
    const Pkcs11& m_module;
    CK_SESSION_HANDLE m_session;
    CK_OBJECT_HANDLE m_object;
};

CK_MECHANISM_TYPE keyPairGenAlgorithm(const AlgorithmId& algorithm)
{
    if (isGost34102001(algorithm) || algorithm == GOST_R_3410_2012_256 ||
        algorithm == GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN) {
        return CKM_GOSTR3410_KEY_PAIR_GEN;
    }
    if (algorithm == GOST_R_3410_2012_512 || algorithm == GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN) {
        return GOST_2012_512_KEY_PAIR_GEN;
    }
    if (algorithm.isSha() || algorithm.isRsa()) {
        return CKM_RSA_PKCS_KEY_PAIR_GEN;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

// The last half (the shorter one for an odd size) first: the module's and the library's orders of
// the two signature halves differ.
zs::Bytes swapHalves(const zs::Bytes& value)
{
    zs::Bytes swapped(value);
    std::rotate(swapped.begin(),
                swapped.begin() + static_cast<std::ptrdiff_t>(value.size() - value.size() / 2),
                swapped.end());
    return swapped;
}

// Each coordinate of a GOST public key in the other byte order.
zs::Bytes reverseHalves(const zs::Bytes& value)
{
    zs::Bytes reversed(value);
    const auto middle = reversed.begin() + static_cast<std::ptrdiff_t>(reversed.size() / 2);
    std::reverse(reversed.begin(), middle);
    std::reverse(middle, reversed.end());
    return reversed;
}

bool isCardFull(const Exception& error)
{
    return error.code() == CKR_DEVICE_MEMORY || error.code() == VENDOR_CARD_FULL;
}

} // namespace

CK_MECHANISM_TYPE digestAlgorithm(const AlgorithmId& algorithm)
{
    static const std::pair<const AlgorithmId*, CK_MECHANISM_TYPE> ROWS[] = {
        {&GOST_R_3411_1994, CKM_GOSTR3411},
        {&GOST_R_3411_2012_256, GOST_3411_2012_256},
        {&GOST_R_3411_2012_512, GOST_3411_2012_512},
        {&SHA_1, CKM_SHA_1},
        {&SHA_256, CKM_SHA256},
        {&SHA_384, CKM_SHA384},
        {&SHA_512, CKM_SHA512},
        {&SHA_224, CKM_SHA224},
    };
    for (const auto& [known, mechanism] : ROWS) {
        if (*known == algorithm) {
            return mechanism;
        }
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

std::string keyLabel(uint8_t id)
{
    std::string label = conv::int_to_hex(id, 1, false);
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return label;
}

bool isObjectAttributeError(CK_RV rv)
{
    return rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE;
}

Helper::Helper(std::shared_ptr<Pkcs11> module, CK_SLOT_ID slot, SessionMode mode, const zs::Bytes& pin)
    : m_module(std::move(module)), m_slot(slot), m_session{mode, 0}
{
    open(pin);
}

Helper::Helper(std::shared_ptr<Pkcs11> module, std::string_view serial, SessionMode mode,
               const zs::Bytes& pin)
    : m_module(std::move(module)), m_slot(0), m_session{mode, 0}
{
    m_slot = m_module->findtSlot(serial);
    open(pin);
}

void Helper::open(const zs::Bytes& pin)
{
    if (m_session.mode == PUBLIC_RESCAN) {
        // Some modules find newly inserted tokens only when the full list is read.
        (void)m_module->slotList(false);
    }
    const CK_SESSION_HANDLE handle = m_module->openSession(m_slot, CKF_RW_SESSION | CKF_SERIAL_SESSION);
    if (!pin.empty() && (m_session.mode == SECURITY_OFFICER || m_session.mode == USER)) {
        try {
            if (m_session.mode == SECURITY_OFFICER) {
                m_module->loginAdmin(m_slot, handle, pin);
            } else {
                m_module->loginUser(m_slot, handle, pin);
            }
        } catch (...) {
            m_module->get()->C_CloseSession(handle);
            throw;
        }
    }
    m_session.handle = handle;
}

Helper::~Helper()
{
    if (m_session.handle == 0) {
        return;
    }
    if (m_session.mode != PUBLIC && m_session.mode != PUBLIC_RESCAN) {
        m_module->logout(m_session.handle);
    }
    // A session that cannot be closed is left to the module's finalisation.
    m_module->get()->C_CloseSession(m_session.handle);
}

void Helper::changePin(const zs::Bytes& oldPin, const zs::Bytes& newPin) const
{
    ENSURE_SUCCESS(m_module->get()->C_SetPIN(
        m_session.handle, const_cast<uint8_t*>(oldPin.data()), static_cast<CK_ULONG>(oldPin.size()),
        const_cast<uint8_t*>(newPin.data()), static_cast<CK_ULONG>(newPin.size())));
}

CK_OBJECT_HANDLE Helper::createObject(const Template& attributes) const
{
    return m_module->createObject(m_session.handle, attributes);
}

void Helper::deleteObject(CK_OBJECT_HANDLE object) const
{
    m_module->deleteObject(m_session.handle, object);
}

std::vector<CK_OBJECT_HANDLE> Helper::findObjects(const Template& attributes) const
{
    return m_module->findObjects(m_session.handle, attributes);
}

zs::Bytes Helper::readAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
{
    return m_module->getAttribute(m_session.handle, object, type);
}

void Helper::writeAttribute(CK_OBJECT_HANDLE object, const zs::Bytes& value, CK_ATTRIBUTE_TYPE type) const
{
    m_module->setAttribute(m_session.handle, object, value, type);
}

std::string Helper::readStringAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const noexcept
{
    try {
        const zs::Bytes value = readAttribute(object, type);
        return std::string(value.begin(), value.end());
    } catch (...) {
        return {};
    }
}

Helper::KeyPair Helper::generateKeyPair(const zs::Bytes& id, const AlgorithmId& algorithm,
                                        const ObjectIdentifier& paramSet, bool derive) const
{
    if (!algorithm.isGost()) {
        throw UnsupportedAlgorithm(algorithm.name());
    }
    const CK_MECHANISM_TYPE mechanism = keyPairGenAlgorithm(algorithm);
    const zs::Bytes paramDer = der::encode(paramSet);
    const zs::Bytes digestDer = isGost34102001(algorithm) ? der::encode(gost3411::CRYPTOPRO_PARAM_SET)
                                                          : der::encode(getDigestAlgorithm(algorithm).oid());
    const Template publicKey{
        attribute(CKA_TOKEN, TRUE_VALUE),          attribute(CKA_ID, id),
        attribute(CKA_CLASS, PUBLIC_KEY_VALUE),    attribute(CKA_VERIFY, TRUE_VALUE),
        attribute(CKA_GOSTR3410_PARAMS, paramDer), attribute(CKA_GOSTR3411_PARAMS, digestDer),
    };
    Template privateKey{
        attribute(CKA_TOKEN, TRUE_VALUE),        attribute(CKA_ID, id),
        attribute(CKA_CLASS, PRIVATE_KEY_VALUE), attribute(CKA_PRIVATE, TRUE_VALUE),
        attribute(CKA_SIGN, TRUE_VALUE),         attribute(CKA_GOSTR3410_PARAMS, paramDer),
    };
    if (derive) {
        privateKey.push_back(attribute(CKA_DERIVE, TRUE_VALUE));
    }
    return m_module->generateKeyPair(m_session.handle, mechanism, privateKey, publicKey);
}

Helper::KeyPair Helper::generateRSAKeyPair(const zs::Bytes& id, const AlgorithmId& algorithm,
                                           CK_ULONG modulusBits) const
{
    const CK_MECHANISM_TYPE mechanism = keyPairGenAlgorithm(algorithm);
    const zs::Bytes rsa = ulongValue(CKK_RSA);
    const zs::Bytes bits = ulongValue(modulusBits);
    const Template publicKey{
        attribute(CKA_TOKEN, TRUE_VALUE),       attribute(CKA_ID, id),
        attribute(CKA_CLASS, PUBLIC_KEY_VALUE), attribute(CKA_KEY_TYPE, rsa),
        attribute(CKA_ENCRYPT, TRUE_VALUE),     attribute(CKA_PRIVATE, FALSE_VALUE),
        attribute(CKA_MODULUS_BITS, bits),
    };
    const Template privateKey{
        attribute(CKA_TOKEN, TRUE_VALUE),        attribute(CKA_ID, id),
        attribute(CKA_CLASS, PRIVATE_KEY_VALUE), attribute(CKA_KEY_TYPE, rsa),
        attribute(CKA_DECRYPT, TRUE_VALUE),      attribute(CKA_PRIVATE, TRUE_VALUE),
    };
    return m_module->generateKeyPair(m_session.handle, mechanism, privateKey, publicKey);
}

CK_OBJECT_HANDLE Helper::findKeyObject(const zs::Bytes& id, const zs::Bytes& classValue)
{
    const auto key = std::make_pair(id, classValue);
    if (const auto cached = m_keyCache.find(key); cached != m_keyCache.end()) {
        return cached->second;
    }
    const auto found = findObjects(
        {attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_ID, id), attribute(CKA_CLASS, classValue)});
    if (!found.empty()) {
        m_keyCache.emplace(key, found.front());
        return found.front();
    }
    if (id.size() > 1 && id.front() == 0) {
        return findKeyObject(zs::deleteLeadingZeros(id), classValue);
    }
    throw KeyNotFound();
}

Helper::KeyPair Helper::findKeyByParams(const AlgorithmId& /*algorithm*/, const ObjectIdentifier& paramSet,
                                        bool derive)
{
    const zs::Bytes paramDer = der::encode(paramSet);
    Template query{attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, PRIVATE_KEY_VALUE),
                   attribute(CKA_PRIVATE, TRUE_VALUE), attribute(CKA_GOSTR3410_PARAMS, paramDer)};
    if (derive) {
        query.push_back(attribute(CKA_DERIVE, TRUE_VALUE));
    }
    const auto found = findObjects(query);
    if (found.empty()) {
        throw KeyNotFound();
    }
    const zs::Bytes id = readAttribute(found.front(), CKA_ID);
    return {findKeyObject(id, PUBLIC_KEY_VALUE), found.front()};
}

CK_OBJECT_HANDLE Helper::findPrivateKey(const PublicKey& publicKey)
{
    Template query{attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, PUBLIC_KEY_VALUE)};
    zs::Bytes gostKey;
    zs::Bytes modulus;
    zs::Bytes exponent;
    if (publicKey.isGost()) {
        gostKey = publicKey.gostKey();
        query.push_back(attribute(CKA_VALUE, gostKey));
    } else {
        const RsaPublicKey rsa = publicKey.rsaKey();
        modulus = rsa.modulus;
        exponent = rsa.exponentData();
        query.push_back(attribute(CKA_MODULUS, modulus));
        query.push_back(attribute(CKA_PUBLIC_EXPONENT, exponent));
    }
    const auto found = findObjects(query);
    if (found.empty()) {
        throw KeyNotFound();
    }
    return findKeyObject(readAttribute(found.front(), CKA_ID), PRIVATE_KEY_VALUE);
}

CK_OBJECT_HANDLE Helper::findPrivateKey(const zs::Bytes& issuer, const zs::Bytes& serial)
{
    const zs::Bytes category = ulongValue(CERT_USER);
    const auto found = findObjects({attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, CERTIFICATE_VALUE),
                                    attribute(CKA_CERTIFICATE_CATEGORY, category)});
    for (const CK_OBJECT_HANDLE object : found) {
        const X509 certificate(readAttribute(object, CKA_VALUE));
        if (certificate.issuer() == issuer && certificate.serial() == serial) {
            return findPrivateKey(certificate.publicKey(KeyByteOrder::X509));
        }
    }
    throw KeyNotFound();
}

CK_OBJECT_HANDLE Helper::findPrivateKey(const X509& certificate)
{
    try {
        return findKeyObject(certificate.id(), PRIVATE_KEY_VALUE);
    } catch (const KeyNotFound&) {
        return findPrivateKey(certificate.publicKey(KeyByteOrder::X509));
    }
}

zs::Bytes Helper::sign(CK_OBJECT_HANDLE key, const zs::Bytes& data, CK_MECHANISM_TYPE mechanism) const
{
    const zs::Bytes signature = m_module->sign(m_session.handle, mechanism, key, data);
    return mechanism == CKM_RSA_PKCS ? signature : swapHalves(signature);
}

bool Helper::verifySign(const zs::Bytes& digest, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const ObjectIdentifier& paramSet, const Template& extraAttributes) const
{
    const bool is512 = getKeyParamBits(paramSet) == 512;
    const zs::Bytes keyType = ulongValue(is512 ? GOST_2012_512_KEY : CKK_GOSTR3410);
    const CK_MECHANISM_TYPE mechanismType = is512 ? GOST_2012_512_SIGN : CKM_GOSTR3410;
    const zs::Bytes paramDer = der::encode(paramSet);
    const zs::Bytes keyValue = reverseHalves(publicKey);
    Template keyTemplate{attribute(CKA_CLASS, PUBLIC_KEY_VALUE), attribute(CKA_VERIFY, TRUE_VALUE),
                         attribute(CKA_KEY_TYPE, keyType), attribute(CKA_GOSTR3410_PARAMS, paramDer),
                         attribute(CKA_VALUE, keyValue)};
    keyTemplate.insert(keyTemplate.end(), extraAttributes.begin(), extraAttributes.end());
    CK_MECHANISM mechanism{mechanismType, nullptr, 0};
    return verifyRsaSign(digest, swapHalves(signature), keyTemplate, mechanism);
}

bool Helper::verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const Template& publicKey,
                           CK_MECHANISM mechanism) const
{
    const CK_OBJECT_HANDLE key = createObject(publicKey);
    const TempObject guard(*m_module, m_session.handle, key);
    CK_FUNCTION_LIST* functions = m_module->get();
    ENSURE_SUCCESS(functions->C_VerifyInit(m_session.handle, &mechanism, key));
    const CK_RV rv = functions->C_Verify(
        m_session.handle, const_cast<uint8_t*>(data.data()), static_cast<CK_ULONG>(data.size()),
        const_cast<uint8_t*>(signature.data()), static_cast<CK_ULONG>(signature.size()));
    if (rv == CKR_SIGNATURE_INVALID) {
        return false;
    }
    ENSURE_SUCCESS(rv);
    return true;
}

void Helper::verifyKeyPassword(CK_OBJECT_HANDLE object, const zs::Bytes& hash, bool countFailure) const
{
    // A label that cannot be read fails: a passing module error must not open the key.
    const KeyPasswordVerdict verdict = checkKeyPassword(readAttribute(object, CKA_LABEL), hash, countFailure);
    if (verdict.newLabel) {
        writeAttribute(object, *verdict.newLabel, CKA_LABEL);
    }
    raise(verdict);
}

void Helper::changeKeyPassword(CK_OBJECT_HANDLE object, const zs::Bytes& hash, uint8_t maxTries) const
{
    // Read errors end the change: a label that was not read is not overwritten.
    const zs::Bytes label = readAttribute(object, CKA_LABEL);
    MetaInfoContainer block;
    try {
        block = MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                                  true);
    } catch (const std::invalid_argument&) {
        // A plain key name that is not Base64 gets a fresh block as well.
    }
    block.setPassHash(hash);
    block.setMaxTries(maxTries);
    block.setFailedTries(0);
    writeAttribute(object, block.base64(), CKA_LABEL);
}

CK_OBJECT_HANDLE Helper::createMetaInfo(std::string_view name, bool velmo) const
{
    const zs::Bytes value = MetaInfoContainer().data();
    const zs::Bytes label(name.begin(), name.end());
    Template attributes{attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_MODIFIABLE, TRUE_VALUE),
                        attribute(CKA_VALUE, value),      attribute(CKA_LABEL, label),
                        attribute(CKA_CLASS, DATA_VALUE), attribute(CKA_PRIVATE, TRUE_VALUE)};
    if (velmo) {
        attributes.push_back(attribute(CKA_APPLICATION, VELMO2_VALUE));
        attributes.push_back(attribute(VENDOR_ATTRIBUTE, FALSE_VALUE));
    }
    return createObject(attributes);
}

CK_OBJECT_HANDLE Helper::metaObjectId(std::string_view name, bool velmo) const
{
    const zs::Bytes label(name.begin(), name.end());
    Template query{attribute(CKA_CLASS, DATA_VALUE), attribute(CKA_LABEL, label),
                   attribute(CKA_MODIFIABLE, TRUE_VALUE)};
    if (velmo) {
        query.push_back(attribute(CKA_APPLICATION, VELMO2_VALUE));
        query.push_back(attribute(VENDOR_ATTRIBUTE, FALSE_VALUE));
    }
    const auto found = findObjects(query);
    if (found.empty()) {
        throw KeyNotFound();
    }
    return found.front();
}

void Helper::deleteMetaInfo(std::string_view name, bool velmo) const
{
    deleteObject(metaObjectId(name, velmo));
}

CK_OBJECT_HANDLE Helper::importCertificate(const zs::Bytes& id, std::string_view label, const zs::Bytes& der,
                                           CertType type, bool onToken) const
{
    const X509 certificate(id, der);
    const zs::Bytes serial = certificate.serial();
    const zs::Bytes subject = certificate.subject();
    const zs::Bytes labelBytes(label.begin(), label.end());
    const zs::Bytes x509Type = ulongValue(CKC_X_509);
    const zs::Bytes category = ulongValue(static_cast<CK_ULONG>(type));
    const zs::Bytes& token = onToken ? TRUE_VALUE : FALSE_VALUE;

    const Template query{attribute(CKA_TOKEN, token), attribute(CKA_ID, id),
                         attribute(CKA_CLASS, CERTIFICATE_VALUE)};
    std::vector<CK_OBJECT_HANDLE> older = findObjects(query);

    Template full = query;
    full.push_back(attribute(CKA_SERIAL_NUMBER, serial));
    full.push_back(attribute(CKA_SUBJECT, subject));
    if (onToken) {
        full.push_back(attribute(CKA_PRIVATE, TRUE_VALUE));
    }
    full.push_back(attribute(CKA_LABEL, labelBytes));
    full.push_back(attribute(CKA_VALUE, der));
    full.push_back(attribute(CKA_CERTIFICATE_TYPE, x509Type));
    const Template withoutCategory = full;
    full.push_back(attribute(CKA_CERTIFICATE_CATEGORY, category));

    // The new certificate is stored before the older ones go, so a failed import loses nothing;
    // only a full card makes room first.
    CK_OBJECT_HANDLE created = 0;
    for (bool madeRoom = false;;) {
        try {
            try {
                created = createObject(full);
            } catch (const Exception& first) {
                if (isCardFull(first) && !madeRoom && !older.empty()) {
                    throw;
                }
                // Some modules refuse the certificate category.
                created = createObject(withoutCategory);
            }
            break;
        } catch (const Exception& error) {
            if (!isCardFull(error) || madeRoom || older.empty()) {
                throw;
            }
            for (const CK_OBJECT_HANDLE object : older) {
                deleteObject(object);
            }
            older.clear();
            madeRoom = true;
        }
    }
    for (const CK_OBJECT_HANDLE object : older) {
        if (object != created) {
            deleteObject(object);
        }
    }
    return created;
}

std::vector<CK_OBJECT_HANDLE> Helper::importCertificateChain(const std::vector<zs::Bytes>& certificates,
                                                             CertType type) const
{
    std::vector<CK_OBJECT_HANDLE> handles;
    for (const zs::Bytes& element : certificates) {
        const zs::Bytes der = cert::isPemFormat(element) ? conv::pem_to_x509(element) : element;
        const X509 certificate(der);
        handles.push_back(
            importCertificate(certificate.serial(), certificate.subjectName(), der, type, false));
    }
    return handles;
}

std::vector<X509> Helper::certificateList(CertType type) const
{
    const zs::Bytes category = ulongValue(static_cast<CK_ULONG>(type));
    const auto found = findObjects({attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, CERTIFICATE_VALUE),
                                    attribute(CKA_CERTIFICATE_CATEGORY, category)});
    std::vector<X509> certificates;
    for (const CK_OBJECT_HANDLE object : found) {
        zs::Bytes id;
        zs::Bytes value;
        try {
            id = readAttribute(object, CKA_ID);
            value = readAttribute(object, CKA_VALUE);
        } catch (const Exception& error) {
            // An object without these attributes is left out; a failure of the session or the
            // token (a lost login hides private objects) fails the list, which would else look
            // complete.
            if (!isObjectAttributeError(error.code())) {
                throw;
            }
            continue;
        }
        try {
            X509 certificate(id, value);
            // The certificate is parsed on first use.
            (void)certificate.serial();
            (void)certificate.subject();
            certificates.push_back(std::move(certificate));
        } catch (...) {
            // An object that is no certificate is left out of the list.
        }
    }
    return certificates;
}

CK_OBJECT_HANDLE Helper::findCertificate(const zs::Bytes& id, CertType type) const
{
    const zs::Bytes category = ulongValue(static_cast<CK_ULONG>(type));
    const auto found =
        findObjects({attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_ID, id),
                     attribute(CKA_CLASS, CERTIFICATE_VALUE), attribute(CKA_CERTIFICATE_CATEGORY, category)});
    if (found.empty()) {
        throw CertificateNotFound();
    }
    return found.front();
}

void Helper::deleteCertificate(const zs::Bytes& id, CertType type) const
{
    deleteObject(findCertificate(id, type));
}

zs::Bytes Helper::findCertificateByPublicKey(const zs::Bytes& publicKey) const
{
    const PublicKey wanted(publicKey);
    const auto found =
        findObjects({attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, CERTIFICATE_VALUE)});
    for (const CK_OBJECT_HANDLE object : found) {
        try {
            const X509 certificate(readAttribute(object, CKA_VALUE));
            if (certificate.publicKey(KeyByteOrder::X509) == wanted) {
                return certificate.data();
            }
        } catch (...) {
            // An object that cannot be read or parsed is skipped.
        }
    }
    throw CertificateNotFound();
}

} // namespace pkcs11
