#pragma once
// The MessagePro library of this process: loading and binding, the password callbacks it calls
// while it opens a PSE, a key or a token, and token serial numbers.
//
// A callback never lets an exception into the library: it keeps it for the calling thread and
// fails the request; invoke() rethrows it once the library function has returned.

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "csp/MessageProException.h"
#include "csp/MessageProFunctions.h"
#include "provider/PasswordManager.h"

namespace mespro {

inline constexpr std::string_view LIB_NAME = "mesprox";
inline constexpr std::string_view EMPTY_PASSWORD = "";
inline constexpr std::string_view DEFAULT_KEY = "";

// Loads and binds the library once per process and registers the callbacks. LoadLibraryError when
// the file cannot be loaded, std::runtime_error ("ZS-0003") when a function is missing; after a
// failure nothing stays bound or loaded, so the next call tries again. Thread-safe.
void init();

// The cache of PINs and passwords of every MessagePro container.
std::shared_ptr<PasswordManager> passwordManager();

// Copies the cached secret of (type, id) into the buffer, at most size bytes and no NUL, and
// returns its full length; 0 for a null buffer. PinRequired / PasswordRequired when not cached.
int passwordCallback(char* buffer, int size, PasswordType type, std::string_view id);

// Registered with the library: each answers from the cache, never throws, and returns -1 after
// keeping the failure for rethrowPending().
int tokenPinCallback(char* buffer, int size, int flag, void* data) noexcept;
int psePasswordCallback(char* buffer, int size, int flag, void* data) noexcept;
int keyPasswordCallback(char* buffer, int size, int flag, void* data) noexcept;

// Rethrows (once) the exception a callback kept on this thread; returns when there is none.
void rethrowPending();
void discardPending() noexcept;

// Calls a library function; a callback's exception is rethrown in preference to the result.
template <typename Result, typename... Params, typename... Args>
Result invoke(Result (*function)(Params...), Args&&... args)
{
    discardPending();
    Result result = function(std::forward<Args>(args)...);
    rethrowPending();
    return result;
}

// Serial of the token at the path: "iKey" or the path itself for iKey and pkcs11 tokens that are
// present (KeyStoreNotSelected otherwise), the ten-digit decimal number of a Rutoken, the token's
// information text for other tokens.
std::string tokenSerial(const char* tokenPath);

// Sets one subject attribute of the next certificate request; an empty value does nothing.
void setSubjectField(std::string_view oid, std::string_view value);

// The library string of a text: null for an empty one.
inline const char* libraryText(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// Kept by the verification engine around its library calls.
class TokenSession
{
public:
    explicit TokenSession(std::string_view psePath) : m_psePath(psePath) {}

private:
    std::string m_psePath;
};

} // namespace mespro
