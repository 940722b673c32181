#include "csp/MessageProContainer.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/DynamicLibrary.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "csp/MessagePro.h"
#include "csp/MessageProAlgorithms.h"
#include "csp/MessageProKeyRecord.h"
#include "csp/MessageProLock.h"
#include "csp/MessageProPaths.h"
#include "csp/MessageProSecret.h"
#include "pki/Gost3410ECParams.h"
#include "provider/DigestEngine.h"

namespace {

constexpr int32_t PASSWORD_TRIES = 16;
constexpr int WRONG_KEY_PASSWORD = 107;
constexpr int PSE_CREATE = 0;
constexpr int PSE_TEST_PIN = 1;
constexpr uint16_t LAST_PSE_NUMBER = 0xEFFE;

// Filled while the library loads, possibly before this file's own initialisers run: constructed
// on first use, never by a static initialiser that could reset it.
struct DigestFactorySlot
{
    std::mutex mutex;
    MessageProContainer::DigestEngineFactory factory;
};

DigestFactorySlot& digestFactory()
{
    static DigestFactorySlot slot;
    return slot;
}

std::shared_ptr<PasswordManager> cache()
{
    return mespro::passwordManager();
}

std::optional<std::string> cached(PasswordType type, std::string_view id)
{
    try {
        return cache()->get(type, id);
    } catch (const PasswordRequired&) {
        return std::nullopt;
    }
}

} // namespace

MessageProContainer::MessageProContainer(std::string_view path, bool create) : m_createNew(create)
{
    try {
        mespro::init();
    } catch (const LoadLibraryError&) {
        throw mespro::LoadError();
    }
    if (path.empty() && !create) {
        throw KeyStoreNotSelected();
    }
    const std::lock_guard lock(mespro::libraryMutex());
    bool initialised = false;
    try {
        if (path.empty()) {
            m_newToken = true;
            mespro::checkResponse(mespro::invoke(mespro::pkcs7Init, nullptr, 0));
            initialised = true;
            setHasPinCode(true);
            for (std::string_view word : mespro::TOKEN_TYPES) {
                m_psePath = mespro::makePsePath(word, 1);
                try {
                    m_tokenSerial = mespro::tokenSerial(m_psePath.c_str());
                    setId(m_tokenSerial);
                    break;
                } catch (const std::exception&) {
                    // No such token: try the next kind.
                }
            }
            if (id().empty()) {
                throw DeviceNotFound("");
            }
            return;
        }
        m_psePath = encoding::utf8_to_sys(path);
        checkPsePath();
        int result = 0;
        if (create) {
            result = mespro::invoke(mespro::pkcs7Init, nullptr, 0);
        } else {
            if (mespro::invoke(mespro::fileExists, mespro::formPsePath(m_psePath).c_str()) == 0) {
                throw KeyStoreNotSelected();
            }
            result = mespro::invoke(mespro::pkcs7Init, m_psePath.c_str(), 0);
        }
        mespro::checkResponse(result);
        initialised = true;
        setHasPinCode(isToken());
        if (isToken()) {
            try {
                m_tokenSerial = mespro::tokenSerial(m_psePath.c_str());
            } catch (const std::exception&) {
                throw KeyStoreNotSelected();
            }
            setId(m_tokenSerial);
        } else {
            setId(path);
        }
    } catch (...) {
        // The destructor does not run: balance the library's start here.
        if (initialised) {
            (void)mespro::invoke(mespro::pkcs7Final);
        }
        throw;
    }
}

MessageProContainer::~MessageProContainer()
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (mespro::pkcs7Final != nullptr) {
        (void)mespro::pkcs7Final();
        mespro::discardPending();
    }
}

void MessageProContainer::checkInstalled()
{
    try {
        mespro::init();
    } catch (const LoadLibraryError&) {
        throw mespro::LoadError();
    }
}

void MessageProContainer::setDigestEngineFactory(DigestEngineFactory factory)
{
    DigestFactorySlot& slot = digestFactory();
    const std::lock_guard lock(slot.mutex);
    slot.factory = std::move(factory);
}

bool MessageProContainer::hasDigestEngineFactory()
{
    DigestFactorySlot& slot = digestFactory();
    const std::lock_guard lock(slot.mutex);
    return static_cast<bool>(slot.factory);
}

std::string MessageProContainer::cryptoType()
{
    return "messagepro";
}

void MessageProContainer::checkPsePath()
{
    if (!m_psePath.ends_with(".key")) {
        return;
    }
    for (std::string_view folder : {"/keys/", "\\keys\\"}) {
        const size_t found = m_psePath.rfind(folder);
        if (found != std::string::npos && !isToken()) {
            m_psePath.resize(found);
        }
    }
    for (std::string_view file : {"\\00000001.key", "/00000001.key"}) {
        const size_t found = m_psePath.rfind(file);
        if (found != std::string::npos && m_psePath.starts_with("pkcs11")) {
            m_psePath.resize(found);
        }
    }
}

bool MessageProContainer::isToken() const
{
    return mespro::isToken(m_psePath);
}

const char* MessageProContainer::psePath() const
{
    return m_psePath.empty() ? nullptr : m_psePath.c_str();
}

std::string MessageProContainer::passwordId() const
{
    return mespro::makePasswordId(m_psePath);
}

void MessageProContainer::requireExisting() const
{
    if (m_createNew) {
        throw KeyNotSelected();
    }
}

// --- PIN ---

bool MessageProContainer::isPinSet()
{
    if (!hasPinCode()) {
        setCachedPin(L"");
        return true;
    }
    try {
        (void)getCachedPin();
        return true;
    } catch (const PinRequired&) {
        return false;
    }
}

void MessageProContainer::setPin(const std::wstring& pin)
{
    const std::lock_guard lock(mespro::libraryMutex());
    setCachedPin(pin);
    if (m_psePath.starts_with("pkcs11")) {
        const mespro::Secret value(encoding::utf16_to_sys(pin));
        cache()->set(PasswordType::PIN, mespro::pkcs11RootPsePath(m_psePath), value.get());
        return;
    }
    try {
        const mespro::Secret value(encoding::utf16_to_sys(pin));
        mespro::checkResponse(
            mespro::invoke(mespro::pseGeneration, psePath(), nullptr, value.text(), PSE_TEST_PIN));
        (void)mespro::invoke(mespro::pseErase, psePath());
    } catch (const mespro::KeyAlreadyExist&) {
        try {
            loadKey();
        } catch (const PasswordRequired&) {
            // The PIN opened the token; the PSE wants its passwords next.
        } catch (const mespro::InitCspError&) {
            deleteCachedPin();
            throw InvalidPassword(PASSWORD_TRIES);
        } catch (...) {
            deleteCachedPin();
            throw;
        }
    } catch (const mespro::KeyStoreGenError&) {
        deleteCachedPin();
        throw InvalidPassword(PASSWORD_TRIES);
    } catch (const mespro::InitCspError&) {
        // The library's answer to a wrong PIN as well.
        deleteCachedPin();
        throw InvalidPassword(PASSWORD_TRIES);
    } catch (...) {
        deleteCachedPin();
        throw;
    }
}

void MessageProContainer::changePin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

// --- PSE password ---

void MessageProContainer::pseChangePassword(std::wstring_view oldPassword, std::wstring_view newPassword)
{
    const std::lock_guard lock(mespro::libraryMutex());
    const std::string id = passwordId();
    std::optional<std::string> previous = cached(PasswordType::CONTAINER, id);
    const mespro::Secret oldValue(encoding::utf16_to_sys(oldPassword));
    const mespro::Secret newValue(encoding::utf16_to_sys(newPassword));
    // Cached first: the library may ask for it through the callback during the change.
    cache()->set(PasswordType::CONTAINER, id, newValue.get());
    try {
        mespro::checkResponse(
            mespro::invoke(mespro::pseChangePassword, psePath(), oldValue.text(), newValue.text()));
    } catch (...) {
        if (previous) {
            cache()->set(PasswordType::CONTAINER, id, *previous);
            zs::secureZero(&*previous);
        } else {
            cache()->forget(PasswordType::CONTAINER, id);
        }
        throw;
    }
    if (previous) {
        zs::secureZero(&*previous);
    }
}

bool MessageProContainer::isPsePasswordSet()
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (cached(PasswordType::CONTAINER, passwordId())) {
        return true;
    }
    try {
        pseChangePassword(L"", L"");
        return true;
    } catch (const mespro::InitCspError&) {
        return false;
    }
}

void MessageProContainer::setCachedPsePassword(const std::wstring& password)
{
    const mespro::Secret value(encoding::utf16_to_sys(password));
    cache()->set(PasswordType::CONTAINER, passwordId(), value.get());
}

std::wstring MessageProContainer::getCachedPsePassword() const
{
    const mespro::Secret value(cache()->get(PasswordType::CONTAINER, passwordId()));
    return encoding::sys_to_utf16(value.get());
}

void MessageProContainer::deleteCachedPsePassword()
{
    cache()->forget(PasswordType::CONTAINER, passwordId());
}

// --- key password ---

void MessageProContainer::setKeyPassword(const KeyPtr&, const std::wstring& password)
{
    const std::lock_guard lock(mespro::libraryMutex());
    requireExisting();
    if (!isPsePasswordSet()) {
        try {
            pseChangePassword(password, password);
        } catch (const mespro::InitCspError&) {
            throw InvalidPassword(PASSWORD_TRIES);
        }
    }
    setCachedPassword(mespro::DEFAULT_KEY, password);
    try {
        loadKey();
    } catch (const mespro::Exception& error) {
        deleteCachedPassword(mespro::DEFAULT_KEY);
        if (error.code() == WRONG_KEY_PASSWORD) {
            throw InvalidPassword(PASSWORD_TRIES);
        }
        throw;
    }
    loadCertificates(CERT_USER);
}

void MessageProContainer::changeKeyPass(const KeyPtr&, const std::wstring& newPassword)
{
    const std::lock_guard lock(mespro::libraryMutex());
    requireExisting();
    pseChangePassword(getCachedPsePassword(), newPassword);
    const mespro::Secret psePassword(cache()->get(PasswordType::CONTAINER, passwordId()));
    const mespro::Secret keyPassword(cache()->get(PasswordType::KEY, passwordId()));
    const mespro::Secret newValue(encoding::utf16_to_sys(newPassword));
    try {
        mespro::checkResponse(mespro::invoke(mespro::changePrivateKeyPasswordEx, psePath(),
                                             psePassword.text(), nullptr, keyPassword.text(),
                                             newValue.text()));
    } catch (const mespro::InitCspError&) {
        deleteCachedPassword(mespro::DEFAULT_KEY);
        throw;
    }
    setCachedPassword(mespro::DEFAULT_KEY, newPassword);
}

bool MessageProContainer::isKeyPasswordSet(const KeyPtr&)
{
    const std::lock_guard lock(mespro::libraryMutex());
    requireExisting();
    if (!isPsePasswordSet()) {
        return false;
    }
    if (cached(PasswordType::KEY, passwordId())) {
        return true;
    }
    cache()->set(PasswordType::KEY, passwordId(), mespro::EMPTY_PASSWORD);
    try {
        loadKey();
    } catch (const mespro::InitCspError&) {
        deleteCachedPassword(mespro::DEFAULT_KEY);
        return false;
    } catch (const mespro::Exception&) {
        deleteCachedPassword(mespro::DEFAULT_KEY);
        return false;
    }
    mespro::checkResponse(mespro::invoke(mespro::clearPrivateKeys));
    return true;
}

// --- keys ---

void MessageProContainer::loadKey()
{
    const std::lock_guard lock(mespro::libraryMutex());
    mespro::checkResponse(mespro::invoke(mespro::clearPrivateKeys));
    mespro::checkResponse(mespro::invoke(mespro::addPsePrivateKey, psePath(), nullptr));
}

void MessageProContainer::updateKeysInfo()
{
    const std::lock_guard lock(mespro::libraryMutex());
    clearKeysList();
    if (m_createNew) {
        return;
    }
    try {
        loadKey();
    } catch (const PasswordRequired&) {
        // The key is there; its password comes later.
    } catch (const mespro::InitCspError&) {
        return;
    } catch (const mespro::Exception&) {
        return;
    }
    const zs::Bytes serial = certSerial();
    std::shared_ptr<MessageProKeyRecord> record;
    if (!serial.empty()) {
        record = std::make_shared<MessageProKeyRecord>(conv::bytes_to_hex(serial));
        const X509 certificate = findCertificate(serial, {CERT_USER}, true);
        record->setSignAlgorithm(certificate.signAlgorithm());
        try {
            record->setAlgParamsOid(certificate.gost3410ParamsOid());
        } catch (const std::exception&) {
            // No readable parameter set: the record's check reports it.
        }
        record->setX509(certificate);
    } else {
        record = std::make_shared<MessageProKeyRecord>(
            encoding::sys_to_utf8(isToken() ? m_tokenSerial : m_psePath));
        try {
            const auto& table = mespro::gost3410AlgParams();
            const auto found = table.find(signAlgorithmId());
            if (found != table.end()) {
                record->setSignAlgorithm(found->second.first);
            }
        } catch (const std::exception&) {
            // No cached password or an unreadable key: the algorithm stays unset.
        }
    }
    addKeyRecord(record);
}

std::string MessageProContainer::signAlgorithmId()
{
    const std::lock_guard lock(mespro::libraryMutex());
    const mespro::Secret keyPassword(cache()->get(PasswordType::KEY, passwordId()));
    const mespro::Secret psePassword(isToken() ? std::string() : keyPassword.get());
    char* name = mespro::invoke(mespro::getPrivateKeyAlgorithm, psePath(), psePassword.text(), nullptr,
                                keyPassword.text());
    if (name == nullptr) {
        mespro::checkResponse(mespro::invoke(mespro::getMessageProLastError));
        throw std::invalid_argument(cp::localization.get("CP-012001"));
    }
    std::string result(name);
    (void)mespro::freeBuffer(name);
    return result;
}

void MessageProContainer::createNewKey(std::string_view, uint16_t, const AlgorithmId& signAlgorithm,
                                       std::string_view paramsOid, std::string_view,
                                       const std::wstring& password)
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (!m_createNew) {
        throw std::runtime_error(cp::localization.get("CP-012002"));
    }
    const std::string name = mespro::getAlgorithmIdByParams(signAlgorithm, paramsOid);
    m_createNew = false;
    try {
        if (m_newToken) {
            generateNewTokenPsePath();
        }
        const mespro::Secret value(encoding::utf16_to_sys(password));
        if (!m_psePath.starts_with("pkcs11")) {
            mespro::checkResponse(
                mespro::invoke(mespro::pseGeneration, psePath(), nullptr, value.text(), PSE_CREATE));
        }
        setCachedPsePassword(password);
        mespro::checkResponse(mespro::invoke(mespro::setNewKeysAlgorithm, name.c_str()));
        mespro::checkResponse(mespro::invoke(mespro::newKeysGenerationEx, psePath(), value.text(), nullptr,
                                             value.text(), nullptr));
        setCachedPassword(mespro::DEFAULT_KEY, password);
        updateKeysInfo();
    } catch (...) {
        // Still no key here: the container stays a new one.
        m_createNew = true;
        throw;
    }
    setId(encoding::sys_to_utf8(isToken() ? m_tokenSerial : m_psePath));
}

void MessageProContainer::generateNewTokenPsePath()
{
    const std::lock_guard lock(mespro::libraryMutex());
    const std::vector<std::string> parts = zs::splitVector(m_psePath, ':', false, false);
    if (parts.empty()) {
        throw KeyStoreNotSelected();
    }
    const std::string word = parts.front();
    mespro::Secret psePassword(cached(PasswordType::CONTAINER, passwordId()).value_or(""));
    mespro::Secret keyPassword(cached(PasswordType::KEY, passwordId()).value_or(""));
    bool found = false;
    for (uint32_t number = 1; number <= LAST_PSE_NUMBER && !found; ++number) {
        m_psePath = mespro::makePsePath(word, static_cast<uint16_t>(number));
        updateKeysInfo();
        found = getKeys().empty();
    }
    if (!found) {
        throw CardIsFull();
    }
    if (!psePassword.get().empty()) {
        cache()->set(PasswordType::CONTAINER, passwordId(), psePassword.get());
    }
    if (!keyPassword.get().empty()) {
        cache()->set(PasswordType::KEY, passwordId(), keyPassword.get());
    }
}

void MessageProContainer::deleteKey(const KeyPtr& key)
{
    const std::lock_guard lock(mespro::libraryMutex());
    requireExisting();
    try {
        deleteUserCertificate(key);
    } catch (const CertificateNotFound&) {
    }
    try {
        deleteCertificate(X509::defaultCertId(), CERT_AUTHORITY);
    } catch (const CertificateNotFound&) {
    }
    mespro::checkResponse(mespro::invoke(mespro::pseErase, psePath()));
    clearCache();
    m_createNew = true;
}

void MessageProContainer::setKeyExternalId(const KeyPtr&, uint64_t)
{
    throw FunctionNotImplemented();
}

void MessageProContainer::changeKeyAlias(const KeyPtr&, std::string_view)
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> MessageProContainer::digestEngine()
{
    DigestEngineFactory factory;
    {
        DigestFactorySlot& slot = digestFactory();
        const std::lock_guard lock(slot.mutex);
        factory = slot.factory;
    }
    if (!factory) {
        throw FunctionNotImplemented();
    }
    return factory();
}

bool MessageProContainer::verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                                     std::string_view, bool)
{
    throw FunctionNotImplemented();
}

std::vector<zs::Bytes> MessageProContainer::sign(const KeyPtr&, const std::vector<zs::Bytes>&, bool)
{
    throw FunctionNotImplemented();
}

zs::Bytes MessageProContainer::pkcs10Sign(const KeyPtr&, const zs::Bytes&, bool, const AlgorithmId&)
{
    throw FunctionNotImplemented();
}

// --- caches, shared by every container of the process ---

void MessageProContainer::clearCache()
{
    KeyStore::clearCache();
    cache()->clear();
}

void MessageProContainer::deleteCachedPin()
{
    cache()->forget(PasswordType::PIN, m_tokenSerial);
}

void MessageProContainer::deleteCachedPassword(std::string_view)
{
    cache()->forget(PasswordType::KEY, passwordId());
}

std::wstring MessageProContainer::getCachedPassword(std::string_view) const
{
    const mespro::Secret value(cache()->get(PasswordType::KEY, passwordId()));
    return encoding::sys_to_utf16(value.get());
}

void MessageProContainer::setCachedPin(const std::wstring& pin)
{
    const mespro::Secret value(encoding::utf16_to_sys(pin));
    cache()->set(PasswordType::PIN, m_tokenSerial, value.get());
}

void MessageProContainer::setCachedPassword(std::string_view, const std::wstring& password)
{
    const mespro::Secret value(encoding::utf16_to_sys(password));
    cache()->set(PasswordType::KEY, passwordId(), value.get());
}

std::wstring MessageProContainer::getCachedPin()
{
    const mespro::Secret value(cache()->get(PasswordType::PIN, m_tokenSerial));
    return encoding::sys_to_utf16(value.get());
}
