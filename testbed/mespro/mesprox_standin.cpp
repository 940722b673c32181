// Test stand-in of the MessagePro library: the entry points the binding binds, with PSE folders,
// key files and tokens kept under $MESPROX_HOME (default /tmp).
//
// A PSE folder holds "pse.dat" (a verifier of its password) and keys/1.key (the key pair, its
// private key sealed under the key password; see mesprox_keys.h). A token path such as
// "rutoken:\0001" maps to $MESPROX_HOME/tokens/rutoken_0001/, present when the folder exists, with
// "info" (text of GetTokenInfo), "pin" (its PIN, when set) and the PSE in "pse/". A PKCS#11 token's
// PSE has no password of its own. Certificates, requests and signatures: mesprox_pki.cpp.
//
// Test controls: mesprox_test_fail_next(name, code) fails the next call of that entry point with the
// code; mesprox_test_calls(name) counts its calls; mesprox_test_refusals() counts the calls that got
// a failing answer from a password callback and then returned normally to their caller.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <sstream>

#include "mesprox_state.h"

namespace mesprox {
namespace {

// Room for a secret from a password callback. A longer answer is cut to this many bytes.
constexpr int SECRET_ROOM = 256;

// Guards the call counters, pending failures, refusal count and asked names.
std::mutex g_mutex;
// Maps an entry point name to the code its next call fails with. Each entry is removed once used.
std::map<std::string, int> g_failNext;
std::map<std::string, int> g_calls;
int g_refusals = 0;
// The last code passed to fail, read by GetMessageProLastError. It is not reset on success.
int g_lastError = 0;

// Set by the Set*CallbackFun entry points. A null callback makes ask return nullopt, as if
// refused, but without counting a refusal.
PasswordCallback g_pinCallback = nullptr;
PasswordCallback g_pseCallback = nullptr;
PasswordCallback g_keyCallback = nullptr;
// The name each thread's callback is asked for. Not thread-local storage: the library is loaded and
// unloaded many times, and an unloaded library's thread-local block trips LeakSanitizer at exit.
std::map<std::thread::id, std::string> g_askedNames;

// Algorithm of keys made by NewKeysGenerationEx, changed by SetNewKeysAlgorithm.
std::string g_keyAlgorithm = "ECR3410-CP";
// Never destroyed: OpenSSL may be cleaned up before this library's static objects.
std::optional<LoadedKey>& g_loaded = *new std::optional<LoadedKey>;
#ifdef MESPROX_OMIT_TOKEN_INSERTED
// The variant without an entry point is unloaded after its failed start, before it could load a key.
__attribute__((destructor)) void releaseLoadedKey()
{
    delete &g_loaded;
}
#endif

// An unset or empty MESPROX_HOME falls back to /tmp.
fs::path home()
{
    const char* folder = std::getenv("MESPROX_HOME");
    return folder && *folder ? fs::path(folder) : fs::path("/tmp");
}

// Turns ':', '\' and '/' into '_', then collapses each run of '_' to one. "rutoken:" plus a
// backslash and "0001" becomes rutoken__0001, then rutoken_0001 under $MESPROX_HOME/tokens.
fs::path tokenFolder(const std::string& path)
{
    std::string name;
    for (char c : path)
        name += (c == ':' || c == '\\' || c == '/') ? '_' : c;
    while (name.find("__") != std::string::npos)
        name.erase(name.find("__"), 1);
    return home() / "tokens" / name;
}

// Asks a callback for a secret; nullopt when it refuses (result <= 0) or is missing.
std::optional<std::string> ask(PasswordCallback callback, const std::string& name, void* data)
{
    if (callback == nullptr)
        return std::nullopt;
    {
        std::lock_guard lock(g_mutex);
        // Recorded per thread before the call, so GetKeyFileNameForPassword, called from inside
        // the callback, can tell which secret is wanted.
        g_askedNames[std::this_thread::get_id()] = name;
    }
    char buffer[SECRET_ROOM] = {};
    const int length = callback(buffer, SECRET_ROOM, 0, data);
    // A zero or negative answer counts as a refusal in g_refusals.
    if (length <= 0) {
        std::lock_guard lock(g_mutex);
        ++g_refusals;
        return std::nullopt;
    }
    // The length is clamped to SECRET_ROOM, so a callback reporting more than the buffer holds
    // cannot read past it: 300 gives 256 bytes.
    return std::string(buffer, static_cast<size_t>(length < SECRET_ROOM ? length : SECRET_ROOM));
}

// A PKCS#11 token's PSE has no password of its own: the token PIN guards it.
int checkPsePassword(const std::string& psePath, const std::optional<std::string>& password)
{
    if (isPkcs11Path(psePath))
        return 0;
    const auto stored = readFile(pseFolder(psePath) / "pse.dat");
    // A PSE without pse.dat fails as unreadable, while a refused or wrong password fails as
    // INIT_CSP_ERROR.
    if (!stored)
        return KEY_READ_FAILED;
    return password && verifyPassword(*stored, *password) ? 0 : INIT_CSP_ERROR;
}

int checkTokenPin(const std::string& tokenPath, const std::optional<std::string>& pin)
{
    // A token counts as present when its folder exists.
    if (!fs::is_directory(tokenFolder(tokenPath)))
        return INIT_CSP_ERROR;
    const auto stored = readFile(tokenFolder(tokenPath) / "pin");
    // Without a pin file, any PIN is accepted, even a refused one. Otherwise the PIN must equal
    // the file's bytes exactly, trailing newline included.
    return !stored || (pin && *pin == *stored) ? 0 : INIT_CSP_ERROR;
}

int askTokenPin(const std::string& path)
{
    if (!isTokenPath(path))
        return 0;
    // The token path serves both as the asked name and as the callback's user data.
    const auto pin = ask(g_pinCallback, path, const_cast<char*>(path.c_str()));
    return checkTokenPin(path, pin);
}

int writeKey(const std::string& psePath, const KeyFile& key)
{
    return writeFile(keyFile(psePath), encodeKeyFile(key)) ? 0 : KEY_WRITE_ERROR;
}

} // namespace

// Counts every call by name, then hands out and removes a pending failure, so
// mesprox_test_fail_next affects exactly one later call. A pending code of 0 is consumed without
// failing.
int enter(const char* name)
{
    std::lock_guard lock(g_mutex);
    ++g_calls[name];
    const auto found = g_failNext.find(name);
    if (found == g_failNext.end())
        return 0;
    const int code = found->second;
    g_failNext.erase(found);
    return code;
}

// Records the code for GetMessageProLastError and returns it, so a failing path can be written as
// return fail(code).
int fail(int code)
{
    g_lastError = code;
    return code;
}

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

bool isTokenPath(const std::string& path)
{
    // Token paths are told by their prefix alone. isPkcs11Path picks out the one kind without a
    // PSE password.
    for (const char* type : {"rutoken", "etoken", "iKey", "pkcs11"})
        if (path.rfind(type, 0) == 0)
            return true;
    return false;
}

bool isPkcs11Path(const std::string& path)
{
    return path.rfind("pkcs11", 0) == 0;
}

fs::path pseFolder(const std::string& path)
{
    return isTokenPath(path) ? tokenFolder(path) / "pse" : fs::path(path);
}

// For a token path, the part after the first '/' names a file inside the token's PSE folder.
// "etoken:1/a.cer" becomes tokens/etoken_1/pse/a.cer, while other paths are used as given.
fs::path resolve(const std::string& path)
{
    if (!isTokenPath(path))
        return fs::path(path);
    const size_t slash = path.find('/');
    if (slash == std::string::npos)
        return pseFolder(path);
    return pseFolder(path.substr(0, slash)) / path.substr(slash + 1);
}

std::optional<std::string> readFile(const fs::path& file)
{
    // A missing or unreadable file gives nullopt, while an empty file gives an empty string.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool writeFile(const fs::path& file, const std::string& content)
{
    std::error_code error;
    // Parent folders are created first. An error there shows up as a failed stream below.
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

char* allocate(const void* data, size_t size)
{
    // One extra byte holds a NUL so text results can be used as C strings. The caller frees the
    // buffer with FreeBuffer.
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    if (buffer != nullptr) {
        std::memcpy(buffer, data, size);
        buffer[size] = '\0';
    }
    return buffer;
}

fs::path keyFile(const std::string& psePath)
{
    return pseFolder(psePath) / "keys" / "1.key";
}

// The PSE path as given, then keys/1.key.
std::string keyFileName(const std::string& psePath)
{
    // This text form is shown to the key-password callback and returned by
    // CertAndPSEPrivateKeysMatch. Unlike keyFile, it is not mapped for token paths.
    return psePath + "/keys/1.key";
}

std::optional<KeyFile> readKey(const std::string& psePath)
{
    const auto content = readFile(keyFile(psePath));
    return content ? decodeKeyFile(*content) : std::nullopt;
}

const LoadedKey* loadedKey()
{
    // The pointer stays valid until the loaded key is replaced or cleared.
    return g_loaded ? &*g_loaded : nullptr;
}

int openKey(const std::string& pse, LoadedKey& out)
{
    // The first failing check stops the call, so later callbacks are never asked. out is written
    // only on success.
    if (const int code = askTokenPin(pse))
        return code;
    if (!isPkcs11Path(pse)) {
        // Checked before asking, so a missing PSE never reaches the PSE-password callback.
        if (!fs::exists(pseFolder(pse) / "pse.dat"))
            return KEY_READ_FAILED;
        if (const int code = checkPsePassword(pse, ask(g_pseCallback, pse, nullptr)))
            return code;
    }
    const auto key = readKey(pse);
    if (!key)
        return KEY_READ_FAILED;
    const auto password = ask(g_keyCallback, keyFileName(pse), nullptr);
    // A refused key password and a wrong one both give WRONG_KEY_PASSWORD.
    const auto d = password ? unsealKey(*key, *password) : std::nullopt;
    if (!d)
        return WRONG_KEY_PASSWORD;
    Pkey pkey = openSslKey(*key, *d);
    if (!pkey)
        return KEY_READ_FAILED;
    out = LoadedKey{pse, *key, std::move(pkey)};
    return 0;
}

} // namespace mesprox

using namespace mesprox;

// --- life ---

MESPROX_EXPORT int PKCS7Init(const char*, int)
{
    ENTER("PKCS7Init");
    return 0;
}

MESPROX_EXPORT int PKCS7Final()
{
    ENTER("PKCS7Final");
    // Finishing drops the loaded key. Callbacks and counters are kept.
    g_loaded.reset();
    return 0;
}

MESPROX_EXPORT int SetInputCodePage(int)
{
    ENTER("SetInputCodePage");
    return 0;
}

// --- callbacks ---

MESPROX_EXPORT int SetTokenPinCallbackFun(PasswordCallback callback)
{
    ENTER("SetTokenPinCallbackFun");
    g_pinCallback = callback;
    return 0;
}

MESPROX_EXPORT int SetPSEPasswordCallbackFun(PasswordCallback callback)
{
    ENTER("SetPSEPasswordCallbackFun");
    g_pseCallback = callback;
    return 0;
}

MESPROX_EXPORT int SetKeysPasswordCallbackFun(PasswordCallback callback)
{
    ENTER("SetKeysPasswordCallbackFun");
    g_keyCallback = callback;
    return 0;
}

MESPROX_EXPORT const char* GetKeyFileNameForPassword()
{
    // Returns null on an injected failure, without recording a code.
    if (enter("GetKeyFileNameForPassword") != 0)
        return nullptr;
    std::lock_guard lock(g_mutex);
    const auto found = g_askedNames.find(std::this_thread::get_id());
    // The result points into the map's string, so it is only good until this thread's next ask.
    // Null when nothing has been asked yet.
    return found == g_askedNames.end() || found->second.empty() ? nullptr : found->second.c_str();
}

// --- PSE ---

MESPROX_EXPORT int PSE_Generation(const char* path, const char*, const char* password, int mode)
{
    ENTER("PSE_Generation");
    const std::string pse = text(path);
    if (pse.empty())
        return fail(NULL_ARGUMENT);
    // Mode 1 only checks the token PIN, taken from the password argument, and creates nothing.
    if (mode == 1)
        return checkTokenPin(pse, text(password)) ? fail(INIT_CSP_ERROR) : 0;
    if (const int code = askTokenPin(pse))
        return fail(code);
    // An existing PSE is never overwritten.
    if (fs::exists(pseFolder(pse) / "pse.dat"))
        return fail(PSE_EXISTS);
    const std::string verifier = passwordVerifier(text(password));
    return !verifier.empty() && writeFile(pseFolder(pse) / "pse.dat", verifier) ? 0 : fail(FILE_ERROR);
}

MESPROX_EXPORT int PSE_Erase(const char* path)
{
    ENTER("PSE_Erase");
    std::error_code error;
    // Errors are ignored and the call always returns 0, even when nothing existed.
    fs::remove(pseFolder(text(path)) / "pse.dat", error);
    fs::remove_all(pseFolder(text(path)) / "keys", error);
    return 0;
}

MESPROX_EXPORT int PSE_ChangePassword(const char* path, const char* oldPassword, const char* newPassword)
{
    ENTER("PSE_ChangePassword");
    if (const int code = checkPsePassword(text(path), text(oldPassword)))
        return fail(code);
    // A PKCS#11 PSE has no verifier to rewrite, so success here changes nothing.
    if (isPkcs11Path(text(path)))
        return 0;
    const std::string verifier = passwordVerifier(text(newPassword));
    return !verifier.empty() && writeFile(pseFolder(text(path)) / "pse.dat", verifier) ? 0 : fail(FILE_ERROR);
}

// --- keys ---

MESPROX_EXPORT int SetNewKeysAlgorithm(const char* name)
{
    ENTER("SetNewKeysAlgorithm");
    // An unknown name leaves the current algorithm in place.
    if (!knownAlgorithm(text(name)))
        return fail(NULL_ARGUMENT);
    g_keyAlgorithm = text(name);
    return 0;
}

MESPROX_EXPORT int NewKeysGenerationEx(const char* path, const char* psePassword, const char*,
                                       const char* keyPassword, const char*)
{
    ENTER("NewKeysGenerationEx");
    if (const int code = checkPsePassword(text(path), text(psePassword)))
        return fail(code);
    // The new key pair replaces keys/1.key without checking for an earlier one.
    const auto key = generateKey(g_keyAlgorithm, text(keyPassword));
    if (!key)
        return fail(KEY_WRITE_ERROR);
    if (const int code = writeKey(text(path), *key))
        return fail(code);
    return 0;
}

MESPROX_EXPORT int ChangePrivateKeyPasswordEx(const char* path, const char* psePassword, const char*,
                                              const char* oldPassword, const char* newPassword)
{
    ENTER("ChangePrivateKeyPasswordEx");
    if (const int code = checkPsePassword(text(path), text(psePassword)))
        return fail(code);
    const auto key = readKey(text(path));
    if (!key)
        return fail(KEY_READ_FAILED);
    auto d = unsealKey(*key, text(oldPassword));
    if (!d)
        return fail(WRONG_KEY_PASSWORD);
    const auto resealed = resealKey(*key, *d, text(newPassword));
    // The unsealed private key is wiped before the result is checked, so it is gone on every path
    // after resealing.
    OPENSSL_cleanse(d->data(), d->size());
    if (!resealed)
        return fail(KEY_WRITE_ERROR);
    if (const int code = writeKey(text(path), *resealed))
        return fail(code);
    return 0;
}

// Asks for the PIN of a token, the PSE password, then the key password.
MESPROX_EXPORT int AddPSEPrivateKey(const char* path, const char*)
{
    ENTER("AddPSEPrivateKey");
    LoadedKey key;
    if (const int code = openKey(text(path), key))
        return fail(code);
    // Replaces any key loaded before. A failed open leaves the earlier key loaded.
    g_loaded = std::move(key);
    return 0;
}

MESPROX_EXPORT int AddPSEPrivateKeyEx(const char*, const char*, const char*, const char*)
{
    ENTER("AddPSEPrivateKeyEx");
    return fail(UNSUPPORTED);
}

MESPROX_EXPORT int AddPSEPrivateKeys(const char*, const char*)
{
    ENTER("AddPSEPrivateKeys");
    return fail(UNSUPPORTED);
}

MESPROX_EXPORT int ClearPrivateKeys()
{
    ENTER("ClearPrivateKeys");
    g_loaded.reset();
    return 0;
}

// A token's PSE password is not asked here: the store passes none for tokens.
MESPROX_EXPORT char* GetPrivateKeyAlgorithm(const char* path, const char* psePassword, const char*,
                                            const char* keyPassword)
{
    if (const int injected = enter("GetPrivateKeyAlgorithm")) {
        fail(injected);
        return nullptr;
    }
    if (!isTokenPath(text(path)))
        if (const int code = checkPsePassword(text(path), text(psePassword))) {
            fail(code);
            return nullptr;
        }
    const auto key = readKey(text(path));
    if (!key) {
        fail(KEY_READ_FAILED);
        return nullptr;
    }
    // Unsealing only proves the key password. The key is wiped at once, and the algorithm name is
    // returned in a malloc buffer.
    auto d = unsealKey(*key, text(keyPassword));
    if (!d) {
        fail(WRONG_KEY_PASSWORD);
        return nullptr;
    }
    OPENSSL_cleanse(d->data(), d->size());
    return allocate(key->algorithm.data(), key->algorithm.size());
}

// --- files, buffers, tokens ---

MESPROX_EXPORT int FileExists(const char* path)
{
    // An injected failure answers 0, the same as a missing file.
    if (enter("FileExists") != 0)
        return 0;
    std::error_code error;
    return path != nullptr && fs::exists(resolve(path), error) ? 1 : 0;
}

MESPROX_EXPORT int EraseAndRemoveFile(const char* path)
{
    ENTER("EraseAndRemoveFile");
    std::error_code error;
    return path != nullptr && fs::remove(resolve(path), error) ? 0 : fail(FILE_ERROR);
}

MESPROX_EXPORT int MP_CopyFile(const char* source, const char* destination, int)
{
    ENTER("MP_CopyFile");
    if (source == nullptr || destination == nullptr)
        return fail(NULL_ARGUMENT);
    std::error_code error;
    fs::path target = resolve(destination);
    // A folder destination receives the file under the source's own name. Otherwise the
    // destination's parent folders are created.
    if (fs::is_directory(target, error))
        target /= fs::path(source).filename();
    else if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    fs::copy_file(resolve(source), target, fs::copy_options::overwrite_existing, error);
    return error ? fail(COPY_ERROR) : 0;
}

MESPROX_EXPORT int GetMessageProLastError()
{
    return g_lastError;
}

MESPROX_EXPORT void* AllocBuffer(uint32_t size)
{
    // A zero size still allocates one byte, so the result can be told apart from a failure.
    return std::malloc(size == 0 ? 1 : size);
}

MESPROX_EXPORT int FreeBuffer(void* buffer)
{
    std::free(buffer);
    return 0;
}

MESPROX_EXPORT int GetTokenInfo(const char* path, int, char* buffer, uint32_t* length)
{
    ENTER("GetTokenInfo");
    if (path == nullptr || buffer == nullptr || length == nullptr)
        return fail(NULL_ARGUMENT);
    const auto info = readFile(tokenFolder(path) / "info");
    if (!info)
        return fail(INIT_CSP_ERROR);
    // The buffer must hold the text and its NUL: 10 bytes of info need *length of at least 11. On
    // success *length becomes the text size without the NUL.
    if (info->size() >= *length)
        return fail(NULL_ARGUMENT);
    std::memcpy(buffer, info->data(), info->size());
    buffer[info->size()] = '\0';
    *length = static_cast<uint32_t>(info->size());
    return 0;
}

#ifndef MESPROX_OMIT_TOKEN_INSERTED
MESPROX_EXPORT int TokenInserted(const char* path)
{
    // An injected failure reads as a token not inserted.
    if (enter("TokenInserted") != 0)
        return 0;
    std::error_code error;
    return path != nullptr && fs::is_directory(tokenFolder(path), error) ? 1 : 0;
}
#endif

// --- test controls ---

MESPROX_EXPORT void mesprox_test_fail_next(const char* name, int code)
{
    std::lock_guard lock(g_mutex);
    // A second call for the same name before it is used replaces the pending code.
    g_failNext[text(name)] = code;
}

MESPROX_EXPORT int mesprox_test_calls(const char* name)
{
    std::lock_guard lock(g_mutex);
    // An unseen name reads 0 and gets a zero entry added.
    return g_calls[text(name)];
}

MESPROX_EXPORT int mesprox_test_refusals()
{
    std::lock_guard lock(g_mutex);
    return g_refusals;
}

MESPROX_EXPORT int mesprox_test_keys_loaded()
{
    // Read without the mutex.
    return g_loaded ? 1 : 0;
}
