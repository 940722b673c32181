#include "csp/MessagePro.h"

#include <array>
#include <cstring>
#include <mutex>

#include "common/CryptoProviderErrors.h"
#include "common/DynamicLibrary.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "common/StringUtils.h"
#include "csp/MessageProPaths.h"

namespace mespro {

namespace {

std::mutex g_initMutex;
std::shared_ptr<DynamicLibrary> m_dll;

thread_local std::exception_ptr t_pending;

constexpr int CALLBACK_FAILED = -1;
constexpr size_t TOKEN_INFO_SIZE = 1024;
constexpr int TOKEN_INFO_SERIAL = 2;

void bindAndRegister(const DynamicLibrary& library)
{
    bindFunctions(library);
    // Results of the registrations are not checked: the library has no failure for them.
    setTokenPinCallbackFun(&tokenPinCallback);
    setPsePasswordCallbackFun(&psePasswordCallback);
    setKeysPasswordCallbackFun(&keyPasswordCallback);
}

const char* keyFileName()
{
    const char* name = getKeyFileNameForPassword();
    if (name == nullptr)
        throw std::logic_error("MessagePro asked for a password without naming its file");
    return name;
}

std::string rutokenSerial(std::string_view hexText)
{
    const std::string_view head = hexText.substr(0, 8);
    const zs::Bytes bytes = conv::hex_to_bytes(head);
    uint32_t number = 0;
    for (uint8_t byte : bytes)
        number = (number << 8) | byte;
    std::string digits = std::to_string(number);
    return std::string(10 - digits.size(), '0') + digits;
}

// Keeps the exception of the running callback for the thread's caller.
int keepFailure() noexcept
{
    t_pending = std::current_exception();
    return CALLBACK_FAILED;
}

int answerKeyPassword(char* buffer, int size, const std::string& id)
{
    const std::vector<std::string> parts = zs::splitVector(id, '/', false, false);
    const bool absolute = id.starts_with('/');
    // k counts in 8 bits: paths of more parts try their 256 longest candidates only.
    for (size_t k = 0; k < parts.size() && k <= UINT8_MAX; ++k) {
        const std::string candidate = makeKeyPath(parts, static_cast<uint8_t>(k));
        // Ids of absolute paths keep their leading "/" in the cache; the bare form is tried first.
        for (const std::string& tried : {candidate, absolute ? "/" + candidate : std::string()}) {
            if (tried.empty())
                continue;
            try {
                return passwordCallback(buffer, size, PasswordType::KEY, tried);
            } catch (const PasswordRequired&) {
            }
        }
    }
    throw PasswordRequired(id);
}

} // namespace

void init()
{
    std::lock_guard lock(g_initMutex);
    if (m_dll)
        return;
    auto library = std::make_shared<DynamicLibrary>(dll::makeLibraryName(LIB_NAME));
    try {
        bindAndRegister(*library);
    } catch (...) {
        unbindFunctions();
        throw;
    }
    m_dll = std::move(library);
}

std::shared_ptr<PasswordManager> passwordManager()
{
    static const std::shared_ptr<PasswordManager> manager = std::make_shared<PasswordManager>();
    return manager;
}

int passwordCallback(char* buffer, int size, PasswordType type, std::string_view id)
{
    if (buffer == nullptr)
        return 0;
    const std::string secret = passwordManager()->get(type, id);
    const size_t copied = std::min(secret.size(), static_cast<size_t>(std::max(size, 0)));
    std::memcpy(buffer, secret.data(), copied);
    return static_cast<int>(secret.size());
}

int tokenPinCallback(char* buffer, int size, int, void* data) noexcept
{
    try {
        return passwordCallback(buffer, size, PasswordType::PIN, tokenSerial(static_cast<const char*>(data)));
    } catch (...) {
        return keepFailure();
    }
}

int psePasswordCallback(char* buffer, int size, int, void*) noexcept
{
    try {
        return passwordCallback(buffer, size, PasswordType::CONTAINER, makePasswordId(keyFileName()));
    } catch (...) {
        return keepFailure();
    }
}

int keyPasswordCallback(char* buffer, int size, int, void*) noexcept
{
    try {
        return answerKeyPassword(buffer, size, makePasswordId(keyFileName()));
    } catch (...) {
        return keepFailure();
    }
}

void rethrowPending()
{
    if (t_pending) {
        std::exception_ptr pending = std::move(t_pending);
        t_pending = nullptr;
        std::rethrow_exception(pending);
    }
}

void discardPending() noexcept
{
    t_pending = nullptr;
}

std::string tokenSerial(const char* tokenPath)
{
    const std::string_view path = zs::detail::asView(tokenPath);
    if (path.starts_with("iKey") || path.starts_with("pkcs11")) {
        if (tokenInserted(tokenPath) == 0)
            throw KeyStoreNotSelected();
        return path.starts_with("iKey") ? std::string("iKey") : std::string(path);
    }
    std::array<char, TOKEN_INFO_SIZE> info{};
    uint32_t length = TOKEN_INFO_SIZE;
    checkResponse(getTokenInfo(tokenPath, TOKEN_INFO_SERIAL, info.data(), &length));
    const std::string text(info.data(), strnlen(info.data(), std::min<size_t>(length, info.size())));
    if (path.starts_with("rutoken"))
        return rutokenSerial(text);
    return text;
}

void setSubjectField(std::string_view oid, std::string_view value)
{
    if (value.empty())
        return;
    const std::string oidText(oid);
    const std::string sysValue = encoding::utf8_to_sys(value);
    checkResponse(invoke(setDistinguishedNameAttribute, libraryText(oidText), libraryText(sysValue)));
}

} // namespace mespro
