// Test stand-in of the MessagePro library: the entry points the binding binds, with PSE folders,
// key files and tokens kept under $MESPROX_HOME (default /tmp).
//
// A PSE folder holds "pse.dat" (its password) and keys/<n>.key (key password, then algorithm name).
// A token path such as "rutoken:\0001" maps to $MESPROX_HOME/tokens/rutoken_0001/, present when the
// folder exists, with "info" (text of GetTokenInfo) and "pin" (its PIN, when set).
// Certificates, requests and signatures are not served by this build: those entry points return
// UNSUPPORTED.
//
// Test controls: mesprox_test_fail_next(name, code) fails the next call of that entry point with the
// code; mesprox_test_calls(name) counts its calls; mesprox_test_refusals() counts the calls that got
// a failing answer from a password callback and then returned normally to their caller.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#define MESPROX_EXPORT extern "C" __attribute__((visibility("default")))

namespace fs = std::filesystem;

namespace {

using PasswordCallback = int (*)(char*, int, int, void*);

constexpr int WRONG_KEY_PASSWORD = 107;
constexpr int KEY_READ_FAILED = 168;
constexpr int INIT_CSP_ERROR = 169;
constexpr int PSE_EXISTS = 180;
constexpr int NULL_ARGUMENT = 159;
constexpr int FILE_ERROR = 193;
constexpr int UNSUPPORTED = 999;
constexpr int SECRET_ROOM = 256;

std::mutex g_mutex;
std::map<std::string, int> g_failNext;
std::map<std::string, int> g_calls;
int g_refusals = 0;
int g_lastError = 0;

PasswordCallback g_pinCallback = nullptr;
PasswordCallback g_pseCallback = nullptr;
PasswordCallback g_keyCallback = nullptr;
thread_local std::string t_askedName;

std::string g_keyAlgorithm = "ECR3410-CP";
bool g_keysLoaded = false;

// Counts the call and takes a failure set for it.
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

int fail(int code)
{
    g_lastError = code;
    return code;
}

#define ENTER(name)                                                                                          \
    if (const int injected = enter(name))                                                                    \
    return fail(injected)

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

fs::path home()
{
    const char* folder = std::getenv("MESPROX_HOME");
    return folder && *folder ? fs::path(folder) : fs::path("/tmp");
}

bool isTokenPath(const std::string& path)
{
    for (const char* type : {"rutoken", "etoken", "iKey", "pkcs11"})
        if (path.rfind(type, 0) == 0)
            return true;
    return false;
}

fs::path tokenFolder(const std::string& path)
{
    std::string name;
    for (char c : path)
        name += (c == ':' || c == '\\' || c == '/') ? '_' : c;
    while (name.find("__") != std::string::npos)
        name.erase(name.find("__"), 1);
    return home() / "tokens" / name;
}

fs::path pseFolder(const std::string& path)
{
    return isTokenPath(path) ? tokenFolder(path) / "pse" : fs::path(path);
}

std::optional<std::string> readFile(const fs::path& file)
{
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
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

// Asks a callback for a secret; nullopt when it refuses (result <= 0) or is missing.
std::optional<std::string> ask(PasswordCallback callback, const std::string& name, void* data)
{
    if (callback == nullptr)
        return std::nullopt;
    t_askedName = name;
    char buffer[SECRET_ROOM] = {};
    const int length = callback(buffer, SECRET_ROOM, 0, data);
    if (length <= 0) {
        std::lock_guard lock(g_mutex);
        ++g_refusals;
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(length < SECRET_ROOM ? length : SECRET_ROOM));
}

struct KeyFile
{
    std::string password;
    std::string algorithm;
};

std::optional<KeyFile> readKey(const fs::path& file)
{
    const auto content = readFile(file);
    if (!content)
        return std::nullopt;
    const size_t newline = content->find('\n');
    if (newline == std::string::npos)
        return std::nullopt;
    return KeyFile{content->substr(0, newline), content->substr(newline + 1)};
}

fs::path keyFile(const std::string& psePath)
{
    return pseFolder(psePath) / "keys" / "1.key";
}

// The name the library gives for the key password: the PSE path as given, then keys/1.key.
std::string keyFileName(const std::string& psePath)
{
    return psePath + "/keys/1.key";
}

int checkPsePassword(const std::string& psePath, const std::optional<std::string>& password)
{
    const auto stored = readFile(pseFolder(psePath) / "pse.dat");
    if (!stored)
        return KEY_READ_FAILED;
    return password && *password == *stored ? 0 : INIT_CSP_ERROR;
}

int checkTokenPin(const std::string& tokenPath, const std::optional<std::string>& pin)
{
    if (!fs::is_directory(tokenFolder(tokenPath)))
        return INIT_CSP_ERROR;
    const auto stored = readFile(tokenFolder(tokenPath) / "pin");
    return !stored || (pin && *pin == *stored) ? 0 : INIT_CSP_ERROR;
}

char* allocate(const std::string& value)
{
    char* buffer = static_cast<char*>(std::malloc(value.size() + 1));
    if (buffer != nullptr)
        std::memcpy(buffer, value.c_str(), value.size() + 1);
    return buffer;
}

} // namespace

// --- life ---

MESPROX_EXPORT int PKCS7Init(const char*, int)
{
    ENTER("PKCS7Init");
    return 0;
}

MESPROX_EXPORT int PKCS7Final()
{
    ENTER("PKCS7Final");
    g_keysLoaded = false;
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
    if (enter("GetKeyFileNameForPassword") != 0)
        return nullptr;
    return t_askedName.empty() ? nullptr : t_askedName.c_str();
}

// --- PSE ---

MESPROX_EXPORT int PSE_Generation(const char* path, const char*, const char* password, int mode)
{
    ENTER("PSE_Generation");
    const std::string pse = text(path);
    if (pse.empty())
        return fail(NULL_ARGUMENT);
    if (mode == 1)
        return checkTokenPin(pse, text(password)) ? fail(INIT_CSP_ERROR) : 0;
    if (isTokenPath(pse)) {
        const auto pin = ask(g_pinCallback, pse, const_cast<char*>(path));
        if (const int code = checkTokenPin(pse, pin))
            return fail(code);
    }
    if (fs::exists(pseFolder(pse) / "pse.dat"))
        return fail(PSE_EXISTS);
    return writeFile(pseFolder(pse) / "pse.dat", text(password)) ? 0 : fail(FILE_ERROR);
}

MESPROX_EXPORT int PSE_Erase(const char* path)
{
    ENTER("PSE_Erase");
    std::error_code error;
    fs::remove(pseFolder(text(path)) / "pse.dat", error);
    fs::remove_all(pseFolder(text(path)) / "keys", error);
    return 0;
}

MESPROX_EXPORT int PSE_ChangePassword(const char* path, const char* oldPassword, const char* newPassword)
{
    ENTER("PSE_ChangePassword");
    if (const int code = checkPsePassword(text(path), text(oldPassword)))
        return fail(code);
    return writeFile(pseFolder(text(path)) / "pse.dat", text(newPassword)) ? 0 : fail(FILE_ERROR);
}

// --- keys ---

MESPROX_EXPORT int SetNewKeysAlgorithm(const char* name)
{
    ENTER("SetNewKeysAlgorithm");
    g_keyAlgorithm = text(name);
    return 0;
}

MESPROX_EXPORT int NewKeysGenerationEx(const char* path, const char* psePassword, const char*,
                                       const char* keyPassword, const char*)
{
    ENTER("NewKeysGenerationEx");
    if (const int code = checkPsePassword(text(path), text(psePassword)))
        return fail(code);
    return writeFile(keyFile(text(path)), text(keyPassword) + "\n" + g_keyAlgorithm) ? 0 : fail(FILE_ERROR);
}

MESPROX_EXPORT int ChangePrivateKeyPasswordEx(const char* path, const char* psePassword, const char*,
                                              const char* oldPassword, const char* newPassword)
{
    ENTER("ChangePrivateKeyPasswordEx");
    if (const int code = checkPsePassword(text(path), text(psePassword)))
        return fail(code);
    const auto key = readKey(keyFile(text(path)));
    if (!key || key->password != text(oldPassword))
        return fail(WRONG_KEY_PASSWORD);
    return writeFile(keyFile(text(path)), text(newPassword) + "\n" + key->algorithm) ? 0 : fail(FILE_ERROR);
}

// Asks for the PSE password (the PIN first for a token), then for the key password.
MESPROX_EXPORT int AddPSEPrivateKey(const char* path, const char*)
{
    ENTER("AddPSEPrivateKey");
    const std::string pse = text(path);
    if (isTokenPath(pse)) {
        const auto pin = ask(g_pinCallback, pse, const_cast<char*>(path));
        if (const int code = checkTokenPin(pse, pin))
            return fail(code);
    }
    if (!fs::exists(pseFolder(pse) / "pse.dat"))
        return fail(KEY_READ_FAILED);
    if (const int code = checkPsePassword(pse, ask(g_pseCallback, pse, nullptr)))
        return fail(code);
    const auto key = readKey(keyFile(pse));
    if (!key)
        return fail(KEY_READ_FAILED);
    const auto password = ask(g_keyCallback, keyFileName(pse), nullptr);
    if (!password || *password != key->password)
        return fail(WRONG_KEY_PASSWORD);
    g_keysLoaded = true;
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
    g_keysLoaded = false;
    return 0;
}

MESPROX_EXPORT char* GetPrivateKeyAlgorithm(const char* path, const char* psePassword, const char*,
                                            const char* keyPassword)
{
    if (const int injected = enter("GetPrivateKeyAlgorithm")) {
        fail(injected);
        return nullptr;
    }
    if (const int code = checkPsePassword(text(path), text(psePassword))) {
        fail(code);
        return nullptr;
    }
    const auto key = readKey(keyFile(text(path)));
    if (!key || key->password != text(keyPassword)) {
        fail(WRONG_KEY_PASSWORD);
        return nullptr;
    }
    return allocate(key->algorithm);
}

// --- files, buffers, tokens ---

MESPROX_EXPORT int FileExists(const char* path)
{
    if (enter("FileExists") != 0)
        return 0;
    std::error_code error;
    return path != nullptr && fs::exists(path, error) ? 1 : 0;
}

MESPROX_EXPORT int EraseAndRemoveFile(const char* path)
{
    ENTER("EraseAndRemoveFile");
    std::error_code error;
    return path != nullptr && fs::remove(path, error) ? 0 : fail(FILE_ERROR);
}

MESPROX_EXPORT int MP_CopyFile(const char* source, const char* destination, int)
{
    ENTER("MP_CopyFile");
    if (source == nullptr || destination == nullptr)
        return fail(NULL_ARGUMENT);
    std::error_code error;
    fs::path target(destination);
    if (fs::is_directory(target, error))
        target /= fs::path(source).filename();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    return error ? fail(194) : 0;
}

MESPROX_EXPORT int GetMessageProLastError()
{
    return g_lastError;
}

MESPROX_EXPORT void* AllocBuffer(uint32_t size)
{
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
    if (enter("TokenInserted") != 0)
        return 0;
    std::error_code error;
    return path != nullptr && fs::is_directory(tokenFolder(path), error) ? 1 : 0;
}
#endif

// --- signing contexts ---

MESPROX_EXPORT void* GetSignCTX()
{
    if (enter("GetSignCTX") != 0)
        return nullptr;
    return std::malloc(1);
}

MESPROX_EXPORT int FreeSignCTX(void* context)
{
    std::free(context);
    return 0;
}

// --- not served by this build ---

#define UNSUPPORTED_ENTRY(name, ...)                                                                         \
    MESPROX_EXPORT int name(__VA_ARGS__)                                                                     \
    {                                                                                                        \
        ENTER(#name);                                                                                        \
        return fail(UNSUPPORTED);                                                                            \
    }

UNSUPPORTED_ENTRY(SetCertificateRequestFlags, int)
UNSUPPORTED_ENTRY(GetCertificateRequestFlags)
UNSUPPORTED_ENTRY(SetDistinguishedNameAttribute, const char*, const char*)
UNSUPPORTED_ENTRY(ResetDistinguishedName)
UNSUPPORTED_ENTRY(SetKeyUsage, uint32_t, uint8_t)
UNSUPPORTED_ENTRY(AddCertificatePolicy, const char*, uint8_t)
UNSUPPORTED_ENTRY(SetBasicConstraints, uint8_t, uint8_t)
UNSUPPORTED_ENTRY(AddExtendedKeyUsage, const char*, uint8_t)
UNSUPPORTED_ENTRY(SetSubjectSignTool)
UNSUPPORTED_ENTRY(ResetExtensions)
UNSUPPORTED_ENTRY(MakePSECertificateRequest, const char*, const char*, const char*, const char*, const char*)
UNSUPPORTED_ENTRY(AddCertificate, const char*)
UNSUPPORTED_ENTRY(AddCertificates, const char*)
UNSUPPORTED_ENTRY(ClearCertificates)
UNSUPPORTED_ENTRY(GetCertificateBySerial, const char*, char**, uint32_t*)
UNSUPPORTED_ENTRY(AddCA, const char*)
UNSUPPORTED_ENTRY(AddCAs, const char*)
UNSUPPORTED_ENTRY(ClearCAs)
UNSUPPORTED_ENTRY(AddCRLs, const char*)
UNSUPPORTED_ENTRY(ClearCRLs)
UNSUPPORTED_ENTRY(GetCertificateInfo, const char*, int, char**, uint32_t*)
UNSUPPORTED_ENTRY(CertAndPSEPrivateKeyMatch, const char*, const char*)
UNSUPPORTED_ENTRY(CertAndPSEPrivateKeyMatchBufferEx, const char*, uint32_t, const char*, const char*)
UNSUPPORTED_ENTRY(CertAndPSEPrivateKeysMatch, const char*, const char*, char*, const char*)
UNSUPPORTED_ENTRY(GetCertPublicKeyAlgorithm, const char*, uint32_t, char**)
UNSUPPORTED_ENTRY(GetCertificateSerial, const char*, uint32_t, char**)
UNSUPPORTED_ENTRY(ConvertEncodedObject, int, const char*, uint32_t, int, char**, uint32_t*, int)
UNSUPPORTED_ENTRY(SetDigestAlgorithm, void*, const char*)
UNSUPPORTED_ENTRY(AddSigner, void*, int, const void*, void*)
UNSUPPORTED_ENTRY(SignBufferEx, void*, const char*, uint32_t, char**, uint32_t*, int)
UNSUPPORTED_ENTRY(CheckBufferSignEx, void*, const char*, uint32_t, void*, void*, void*, const char*, uint32_t)
UNSUPPORTED_ENTRY(CopyCertificate, const char*, const char*, int)

// --- test controls ---

MESPROX_EXPORT void mesprox_test_fail_next(const char* name, int code)
{
    std::lock_guard lock(g_mutex);
    g_failNext[text(name)] = code;
}

MESPROX_EXPORT int mesprox_test_calls(const char* name)
{
    std::lock_guard lock(g_mutex);
    return g_calls[text(name)];
}

MESPROX_EXPORT int mesprox_test_refusals()
{
    std::lock_guard lock(g_mutex);
    return g_refusals;
}

MESPROX_EXPORT int mesprox_test_keys_loaded()
{
    return g_keysLoaded ? 1 : 0;
}
