#include "tokens/Pkcs11.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"

namespace pkcs11 {

namespace {

// Vendor answer of key generation when the card has no room left.
constexpr CK_RV VENDOR_CARD_FULL = 0x80009108UL;
// Vendor answer of a device that is out of order.
constexpr CK_RV VENDOR_INVALID_DEVICE = 0x1B6UL;
constexpr CK_ULONG FIND_BATCH = 256;

} // namespace

void ENSURE_SUCCESS(CK_RV rv)
{
    switch (rv) {
    case CKR_OK:
        return;
    case CKR_CANCEL:
    case CKR_FUNCTION_CANCELED:
        throw FunctionCanceled();
    case CKR_FUNCTION_NOT_SUPPORTED:
        throw FunctionNotImplemented();
    case CKR_PIN_LEN_RANGE:
        throw PinLengthRange();
    case CKR_PIN_LOCKED:
        throw PinBlocked();
    case CKR_TOKEN_NOT_PRESENT:
        throw DeviceNotFound();
    case VENDOR_INVALID_DEVICE:
        throw InvalidDevice();
    default:
        throw Exception(static_cast<uint32_t>(rv));
    }
}

} // namespace pkcs11

namespace {

// Cached wrappers, and the number of live wrappers per loaded module file: a module is finalised
// only by the last wrapper over it. Never destroyed, so that wrappers ending late still find it.
struct Registry
{
    std::mutex liveMutex;
    std::map<void*, size_t> live;
    bool exiting = false;
    std::mutex cacheMutex;
    std::map<std::string, std::shared_ptr<Pkcs11>> instances;
    // Token locks by (loaded module file, token serial); kept for the life of the process.
    std::mutex tokenMutex;
    std::map<std::pair<void*, std::string>, std::unique_ptr<std::mutex>> tokens;
};

Registry& registry()
{
    static Registry* const value = new Registry;
    return *value;
}

// Releases the cached wrappers when the process ends or the library unloads. The modules are not
// finalised then: their own static objects may already be gone, and C_Finalize would use them.
struct CacheRelease
{
    ~CacheRelease()
    {
        Registry& reg = registry();
        {
            const std::lock_guard lock(reg.liveMutex);
            reg.exiting = true;
        }
        std::map<std::string, std::shared_ptr<Pkcs11>> ending;
        {
            const std::lock_guard lock(reg.cacheMutex);
            ending.swap(reg.instances);
        }
    }
} CACHE_RELEASE;

CK_RV initialize(CK_FUNCTION_LIST* functions)
{
    // The core calls modules from many threads: let the module lock with the system's primitives.
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = functions->C_Initialize(&args);
    if (rv == CKR_CANT_LOCK) {
        rv = functions->C_Initialize(nullptr);
    }
    return rv == CKR_CRYPTOKI_ALREADY_INITIALIZED ? CKR_OK : rv;
}

} // namespace

std::shared_ptr<Pkcs11> Pkcs11::instance(const std::string& path, bool useCached)
{
    Registry& reg = registry();
    std::shared_ptr<Pkcs11> dropped;
    std::unique_lock lock(reg.cacheMutex);
    const auto found = reg.instances.find(path);
    if (found != reg.instances.end()) {
        if (useCached) {
            return found->second;
        }
        dropped = std::move(found->second);
        reg.instances.erase(found);
    }
    if (dropped) {
        // Ends the old wrapper, when nobody else holds it, before the module is loaded again.
        lock.unlock();
        dropped.reset();
        lock.lock();
    }
    auto created = std::make_shared<Pkcs11>(path);
    reg.instances[path] = created;
    return created;
}

Pkcs11::Pkcs11(const std::string& path)
try : m_library(path) {
    using GetFunctionList = CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR);
    const auto getFunctionList = m_library.getFunction<GetFunctionList>("C_GetFunctionList");
    pkcs11::ENSURE_SUCCESS(getFunctionList(&m_functions));
    Registry& reg = registry();
    const std::lock_guard lock(reg.liveMutex);
    pkcs11::ENSURE_SUCCESS(initialize(m_functions));
    ++reg.live[m_library.get()];
} catch (const LoadLibraryError&) {
    throw Pkcs11LoadError(path);
}

Pkcs11::~Pkcs11()
{
    Registry& reg = registry();
    const std::lock_guard lock(reg.liveMutex);
    const auto found = reg.live.find(m_library.get());
    if (found != reg.live.end() && --found->second == 0 && !reg.exiting) {
        reg.live.erase(found);
        // Ends every session of the module as well.
        m_functions->C_Finalize(nullptr);
    }
}

void* Pkcs11::getFunction(std::string_view name) const
{
    return m_library.getFunction(name);
}

std::vector<CK_SLOT_ID> Pkcs11::slotList(bool tokenPresent) const
{
    CK_ULONG count = 0;
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, nullptr, &count));
    std::vector<CK_SLOT_ID> slots(count, 0);
    pkcs11::ENSURE_SUCCESS(
        m_functions->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, slots.data(), &count));
    // A slot list that shrank between the calls.
    slots.resize(std::min<size_t>(slots.size(), count));
    return slots;
}

CK_SLOT_ID Pkcs11::findtSlot(std::string_view serial) const
{
    for (const CK_SLOT_ID slot : slotList(true)) {
        CK_TOKEN_INFO info{};
        pkcs11::ENSURE_SUCCESS(m_functions->C_GetTokenInfo(slot, &info));
        const std::string_view field(reinterpret_cast<const char*>(info.serialNumber),
                                     sizeof(info.serialNumber));
        std::string text = zs::trim(field);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        if (zs::addLeadingZeros(text, serial.size()) == serial) {
            return slot;
        }
    }
    throw DeviceNotFound(serial);
}

std::vector<CK_MECHANISM_TYPE> Pkcs11::getMechanismList(CK_SLOT_ID slot) const
{
    CK_ULONG count = 0;
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetMechanismList(slot, nullptr, &count));
    std::vector<CK_MECHANISM_TYPE> mechanisms(count, 0);
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetMechanismList(slot, mechanisms.data(), &count));
    mechanisms.resize(std::min<size_t>(mechanisms.size(), count));
    return mechanisms;
}

CK_SESSION_HANDLE Pkcs11::openSession(CK_SLOT_ID slot, CK_FLAGS flags) const
{
    CK_SESSION_HANDLE session = 0;
    pkcs11::ENSURE_SUCCESS(m_functions->C_OpenSession(slot, flags, nullptr, nullptr, &session));
    return session;
}

void Pkcs11::closeSession(CK_SESSION_HANDLE session) const
{
    pkcs11::ENSURE_SUCCESS(m_functions->C_CloseSession(session));
}

void Pkcs11::closeAllSessions(CK_SLOT_ID slot) const
{
    pkcs11::ENSURE_SUCCESS(m_functions->C_CloseAllSessions(slot));
}

void Pkcs11::checkPinLength(CK_SLOT_ID slot, const zs::Bytes& pin) const
{
    CK_TOKEN_INFO info{};
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetTokenInfo(slot, &info));
    if (pin.size() < info.ulMinPinLen || pin.size() > info.ulMaxPinLen) {
        throw PinLengthRange();
    }
}

void Pkcs11::login(CK_USER_TYPE user, CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const
{
    checkPinLength(slot, pin);
    pkcs11::ENSURE_SUCCESS(m_functions->C_Login(session, user, const_cast<uint8_t*>(pin.data()),
                                                static_cast<CK_ULONG>(pin.size())));
}

void Pkcs11::loginUser(CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const
{
    login(CKU_USER, slot, session, pin);
}

void Pkcs11::loginAdmin(CK_SLOT_ID slot, CK_SESSION_HANDLE session, const zs::Bytes& pin) const
{
    login(CKU_SO, slot, session, pin);
}

void Pkcs11::logout(CK_SESSION_HANDLE session) const noexcept
{
    m_functions->C_Logout(session);
}

std::unique_lock<std::mutex> Pkcs11::lockToken(std::string_view serial) const
{
    Registry& reg = registry();
    std::mutex* token = nullptr;
    {
        const std::lock_guard lock(reg.tokenMutex);
        std::unique_ptr<std::mutex>& entry = reg.tokens[{m_library.get(), std::string(serial)}];
        if (!entry) {
            entry = std::make_unique<std::mutex>();
        }
        token = entry.get();
    }
    return std::unique_lock(*token);
}

CK_OBJECT_HANDLE Pkcs11::createObject(CK_SESSION_HANDLE session, const pkcs11::Template& attributes) const
{
    pkcs11::Template copy = attributes;
    CK_OBJECT_HANDLE object = 0;
    pkcs11::ENSURE_SUCCESS(
        m_functions->C_CreateObject(session, copy.data(), static_cast<CK_ULONG>(copy.size()), &object));
    return object;
}

void Pkcs11::deleteObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) const
{
    pkcs11::ENSURE_SUCCESS(m_functions->C_DestroyObject(session, object));
}

std::vector<CK_OBJECT_HANDLE> Pkcs11::findObjects(CK_SESSION_HANDLE session,
                                                  const pkcs11::Template& attributes) const
{
    pkcs11::Template copy = attributes;
    pkcs11::ENSURE_SUCCESS(
        m_functions->C_FindObjectsInit(session, copy.data(), static_cast<CK_ULONG>(copy.size())));
    std::vector<CK_OBJECT_HANDLE> objects;
    for (;;) {
        const size_t done = objects.size();
        objects.resize(done + pkcs11::FIND_BATCH);
        CK_ULONG found = 0;
        const CK_RV rv =
            m_functions->C_FindObjects(session, objects.data() + done, pkcs11::FIND_BATCH, &found);
        if (rv != CKR_OK) {
            // Ends the search so that the session can search again.
            m_functions->C_FindObjectsFinal(session);
            pkcs11::ENSURE_SUCCESS(rv);
        }
        objects.resize(done + std::min(found, pkcs11::FIND_BATCH));
        if (found == 0) {
            break;
        }
    }
    pkcs11::ENSURE_SUCCESS(m_functions->C_FindObjectsFinal(session));
    return objects;
}

zs::Bytes Pkcs11::getAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type) const
{
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetAttributeValue(session, object, &attribute, 1));
    zs::Bytes value(attribute.ulValueLen, 0);
    attribute.pValue = value.data();
    pkcs11::ENSURE_SUCCESS(m_functions->C_GetAttributeValue(session, object, &attribute, 1));
    value.resize(std::min<size_t>(value.size(), attribute.ulValueLen));
    return value;
}

void Pkcs11::setAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const zs::Bytes& value,
                          CK_ATTRIBUTE_TYPE type) const
{
    CK_ATTRIBUTE attribute = pkcs11::attribute(type, value);
    pkcs11::ENSURE_SUCCESS(m_functions->C_SetAttributeValue(session, object, &attribute, 1));
}

std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> Pkcs11::generateKeyPair(CK_SESSION_HANDLE session,
                                                                      CK_MECHANISM_TYPE mechanism,
                                                                      const pkcs11::Template& privateKey,
                                                                      const pkcs11::Template& publicKey) const
{
    CK_MECHANISM mech{mechanism, nullptr, 0};
    pkcs11::Template pub = publicKey;
    pkcs11::Template priv = privateKey;
    CK_OBJECT_HANDLE pubHandle = 0;
    CK_OBJECT_HANDLE privHandle = 0;
    const CK_RV rv = m_functions->C_GenerateKeyPair(
        session, &mech, pub.data(), static_cast<CK_ULONG>(pub.size()), priv.data(),
        static_cast<CK_ULONG>(priv.size()), &pubHandle, &privHandle);
    switch (rv) {
    case CKR_HOST_MEMORY:
    case CKR_GENERAL_ERROR:
    case CKR_FUNCTION_FAILED:
    case CKR_DEVICE_MEMORY:
    case pkcs11::VENDOR_CARD_FULL:
        throw CardIsFull();
    default:
        pkcs11::ENSURE_SUCCESS(rv);
    }
    return {pubHandle, privHandle};
}

zs::Bytes Pkcs11::sign(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                       const zs::Bytes& data) const
{
    CK_MECHANISM mech{mechanism, nullptr, 0};
    pkcs11::ENSURE_SUCCESS(m_functions->C_SignInit(session, &mech, key));
    auto* input = const_cast<uint8_t*>(data.data());
    const auto inputSize = static_cast<CK_ULONG>(data.size());
    CK_ULONG size = 0;
    pkcs11::ENSURE_SUCCESS(m_functions->C_Sign(session, input, inputSize, nullptr, &size));
    zs::Bytes signature(size, 0);
    pkcs11::ENSURE_SUCCESS(m_functions->C_Sign(session, input, inputSize, signature.data(), &size));
    // The first answer may be an upper bound.
    signature.resize(std::min<size_t>(signature.size(), size));
    return signature;
}
