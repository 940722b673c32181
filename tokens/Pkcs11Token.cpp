/*
 * Runs the token key store's operations inside short logged-in sessions over a pkcs11::Helper. A
 * TokenSession takes the store's session mutex, then this token's module-wide lock, then logs in.
 * Logging in builds m_helper as a USER session on the slot found by the store's serial, and the
 * session's destructor drops m_helper again. Methods that use m_helper directly, such as
 * verifyPassword, the key-handle lookups and getPublicKeyImpl, work only inside such a session.
 * PINs pass through makePasswordHash, and key passwords also through gost3411Digest, before the
 * token sees them.
 */
#include "tokens/Pkcs11Token.h"

#include <algorithm>
#include <cstring>

#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"
#include "pki/Gost3411Hash.h"
#include "pki/Pkcs7.h"
#include "tokens/Pkcs11KeyRecord.h"

Pkcs11Token::TokenSession::TokenSession(Pkcs11Token* token) : m_token(token)
{
    if (m_token == nullptr) {
        // A null token takes no locks, and the destructor then does nothing.
        return;
    }
    // Session mutex first, then the token lock: setPin takes them in the same order.
    m_lock = std::unique_lock(m_token->m_sessionMutex);
    m_tokenLock = m_token->lockToken();
    const std::wstring pin = m_token->hasPinCode() ? m_token->getCachedPin() : std::wstring();
    // A store with a PIN code but nothing cached fails here rather than sending an empty PIN to
    // the token.
    if (m_token->hasPinCode() && pin.empty()) {
        throw PinLengthRange();
    }
    m_token->login(pin);
}

Pkcs11Token::TokenSession::TokenSession(Pkcs11Token* token, const std::wstring& pin) : m_token(token)
{
    if (m_token == nullptr) {
        return;
    }
    m_lock = std::unique_lock(m_token->m_sessionMutex);
    m_tokenLock = m_token->lockToken();
    if (m_token->hasPinCode() && pin.empty()) {
        throw PinLengthRange();
    }
    m_token->login(pin);
}

// The body logs out first; the member locks are released afterwards, the token lock before the
// session mutex.
Pkcs11Token::TokenSession::~TokenSession()
{
    if (m_token != nullptr) {
        m_token->logout();
    }
}

Pkcs11Token::Pkcs11Token(std::string readerName, std::string cryptoType, std::string chipType,
                         PACKAGE package, std::string modulePath)
    : HardwareDevice(std::move(readerName), std::move(cryptoType), std::move(chipType), package),
      m_modulePath(std::move(modulePath))
{
    // The returned module is discarded; login and lockToken fetch it again by path.
    Pkcs11::instance(m_modulePath, true);
}

Pkcs11Token::~Pkcs11Token() = default;

void Pkcs11Token::login(const std::wstring& pin)
{
    zs::Bytes pinBytes;
    // Without a PIN code, pinBytes stays empty for the helper.
    if (hasPinCode()) {
        if (pin.empty()) {
            throw PinLengthRange();
        }
        pinBytes = makePasswordHash(pin);
    }
    try {
        const std::string serial = pkcs11Serial();
        auto module = Pkcs11::instance(m_modulePath, true);
        m_helper = std::make_shared<pkcs11::Helper>(std::move(module), serial, pkcs11::USER, pinBytes);
    } catch (const pkcs11::Exception& e) {
        // Only a wrong PIN is translated; any other module error propagates unchanged. m_helper is
        // not assigned when the helper constructor throws.
        if (e.code() != CKR_PIN_INCORRECT) {
            throw;
        }
        // When the default user PIN was tried, the flag is cleared and PinRequired asks for a real
        // PIN instead of reporting tries.
        if (isUserPinDefault()) {
            setIsUserPinDefault(false);
            throw PinRequired();
        }
        handlePinError();
    }
}

std::unique_lock<std::mutex> Pkcs11Token::lockToken() const
{
    return Pkcs11::instance(m_modulePath, true)->lockToken(pkcs11Serial());
}

void Pkcs11Token::logout()
{
    m_helper.reset();
}

void Pkcs11Token::handlePinError()
{
    const int32_t tries = pinTries();
    // For example, 0 tries gives PinBlocked and 2 gives InvalidPassword(2).
    if (tries < 1) {
        throw PinBlocked();
    }
    throw InvalidPassword(tries);
}

void Pkcs11Token::setPin(const std::wstring& pin)
{
    // The cache is cleared first, so a failed login leaves no PIN cached.
    deleteCachedPin();
    if (hasPinCode() && pin.empty()) {
        throw PinLengthRange();
    }
    const std::lock_guard lock(m_sessionMutex);
    const std::unique_lock tokenLock = lockToken();
    login(pin);
    // If caching fails, the helper is dropped before rethrowing, so no session outlives the call.
    try {
        setCachedPin(pin);
    } catch (...) {
        logout();
        throw;
    }
    logout();
}

void Pkcs11Token::changePin(const std::wstring& newPin)
{
    const TokenSession session(this);
    const zs::Bytes newBytes = makePasswordHash(newPin);
    // The session just opened with the cached PIN, so the same PIN serves as the old one.
    const zs::Bytes oldBytes = makePasswordHash(getCachedPin());
    m_helper->changePin(oldBytes, newBytes);
    // The cache changes only after the token has accepted the new PIN.
    setCachedPin(newPin);
}

zs::Bytes Pkcs11Token::passwordHash(const std::wstring& password)
{
    return gost3411Digest(makePasswordHash(password));
}

void Pkcs11Token::verifyPassword(const KeyPtr& key, const std::wstring& password)
{
    // countFailure is set, so a wrong password uses up one of the key's tries.
    m_helper->verifyKeyPassword(privateKeyHandle(key), passwordHash(password), true);
}

void Pkcs11Token::changePassword(CK_OBJECT_HANDLE object, const std::wstring& password)
{
    // The hash is written with KEY_PASSWORD_TRIES, which is 16 tries.
    m_helper->changeKeyPassword(object, passwordHash(password), KEY_PASSWORD_TRIES);
}

void Pkcs11Token::changePassword(const KeyPtr& key, const std::wstring& password)
{
    changePassword(privateKeyHandle(key), password);
}

void Pkcs11Token::setKeyPassword(const KeyPtr& key, const std::wstring& password)
{
    const TokenSession session(this);
    // The cached password is removed before the check, so a wrong password leaves none behind.
    deleteCachedPassword(key->alias());
    verifyPassword(key, password);
    setCachedPassword(key->alias(), password);
}

void Pkcs11Token::changeKeyPass(const KeyPtr& key, const std::wstring& newPassword)
{
    const TokenSession session(this);
    // The cached old password must still verify before the label is rewritten.
    verifyPassword(key, getCachedPassword(key->alias()));
    changePassword(key, newPassword);
    setCachedPassword(key->alias(), newPassword);
}

CK_OBJECT_HANDLE Pkcs11Token::privateKeyHandle(const KeyPtr& key)
{
    // pkcs11::key throws for a record of another kind; findKeyObject throws KeyNotFound when
    // nothing matches.
    return m_helper->findKeyObject(pkcs11::key(key)->keyId(), pkcs11::PRIVATE_KEY_VALUE);
}

CK_OBJECT_HANDLE Pkcs11Token::publicKeyHandle(const KeyPtr& key)
{
    return m_helper->findKeyObject(pkcs11::key(key)->keyId(), pkcs11::PUBLIC_KEY_VALUE);
}

zs::Bytes Pkcs11Token::getPublicKey(const KeyPtr& key)
{
    const TokenSession session(this);
    verifyPassword(key, getCachedPassword(key->alias()));
    return getPublicKeyImpl(key);
}

zs::Bytes Pkcs11Token::getPublicKeyImpl(const KeyPtr& key)
{
    zs::Bytes value = m_helper->readAttribute(publicKeyHandle(key), CKA_VALUE);
    // CKA_VALUE holds X and Y each with the least significant byte first. Reversing each half
    // gives 02 01 04 03 from 01 02 03 04.
    const auto middle = value.begin() + static_cast<ptrdiff_t>(value.size() / 2);
    std::reverse(value.begin(), middle);
    std::reverse(middle, value.end());
    return value;
}

RsaPublicKey Pkcs11Token::getRsaPublicKeyImpl(const KeyPtr& key)
{
    const CK_OBJECT_HANDLE handle = publicKeyHandle(key);
    RsaPublicKey publicKey;
    publicKey.modulus = m_helper->readAttribute(handle, CKA_MODULUS);
    // The exponent is read most significant byte first, so 01 00 01 gives 65537.
    for (const uint8_t byte : m_helper->readAttribute(handle, CKA_PUBLIC_EXPONENT)) {
        publicKey.exponent = (publicKey.exponent << 8) | byte;
    }
    return publicKey;
}

std::vector<X509> Pkcs11Token::certificateList(CertType certType)
{
    const TokenSession session(this);
    return m_helper->certificateList(certType);
}

zs::Bytes Pkcs11Token::importCertificate(const zs::Bytes& certificate, CertType certType)
{
    const TokenSession session(this);
    const X509 x509(certificate);
    // A CA certificate is stored under its serial number as CKA_ID, with its subject name as the
    // label.
    const zs::Bytes id = x509.serial();
    m_helper->importCertificate(id, x509.subjectName(), certificate, certType, true);
    return id;
}

void Pkcs11Token::deleteCertificate(const zs::Bytes& certificateId, CertType certType)
{
    const TokenSession session(this);
    m_helper->deleteCertificate(certificateId, certType);
}

zs::Bytes Pkcs11Token::importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate)
{
    const TokenSession session(this);
    (void)getCachedPassword(key->alias());
    const zs::Bytes id = pkcs11::key(key)->keyId();
    // The label is the key number in hexadecimal, so key 10 gets "a".
    m_helper->importCertificate(id, pkcs11::keyLabel(key->id()), certificate, CERT_USER, true);
    return id;
}

void Pkcs11Token::deleteUserCertificate(const KeyPtr& key)
{
    const TokenSession session(this);
    (void)getCachedPassword(key->alias());
    m_helper->deleteCertificate(pkcs11::key(key)->keyId(), CERT_USER);
}

X509 Pkcs11Token::findCertificateByKey(const KeyPtr& key)
{
    return findCertificate(pkcs11::key(key)->keyId(), {CERT_USER, CERT_UNSPECIFIED}, true);
}

std::string Pkcs11Token::pkcs11Serial() const
{
    return id();
}

CK_TOKEN_INFO Pkcs11Token::tokenInfo()
{
    const auto module = Pkcs11::instance(m_modulePath, true);
    // Each round asks the module for the slot list again; the first slot whose description
    // contains the reader name wins.
    for (int round = 0; round < TOKEN_INFO_ROUNDS; ++round) {
        for (const CK_SLOT_ID slot : module->slotList(true)) {
            CK_SLOT_INFO slotInfo;
            std::memset(&slotInfo, 0, sizeof(slotInfo));
            pkcs11::ENSURE_SUCCESS(module->get()->C_GetSlotInfo(slot, &slotInfo));
            // Description and manufacturer id lie next to each other; the text ends at the first zero.
            const auto* text = reinterpret_cast<const char*>(&slotInfo);
            // The description is padded, so strnlen may run on into the manufacturer id; find then
            // also searches that text.
            const std::string_view description(text, strnlen(text, sizeof(slotInfo)));
            if (description.find(name()) != std::string_view::npos) {
                CK_TOKEN_INFO info;
                std::memset(&info, 0, sizeof(info));
                pkcs11::ENSURE_SUCCESS(module->get()->C_GetTokenInfo(slot, &info));
                return info;
            }
        }
    }
    // Thrown only after every round found no matching slot.
    throw DeviceNotFound();
}
