#pragma once
// State and helpers shared by the entry points of the MessagePro stand-in.

#include <filesystem>
#include <optional>
#include <string>

#include "mesprox_keys.h"

#define MESPROX_EXPORT extern "C" __attribute__((visibility("default")))

// Counts the call and returns a failure the test set for it.
#define ENTER(name)                                                                                          \
    if (const int injected = ::mesprox::enter(name))                                                         \
    return ::mesprox::fail(injected)

namespace mesprox {

namespace fs = std::filesystem;

using PasswordCallback = int (*)(char*, int, int, void*);

constexpr int CA_NOT_FOUND = 20;
constexpr int SIGNER_CERT_ERROR = 104;
constexpr int WRONG_KEY_PASSWORD = 107;
constexpr int NO_SIGNATURES = 127;
constexpr int REQUEST_SIGN_ERROR = 147;
constexpr int REQUEST_WRITE_ERROR = 149;
constexpr int CRL_READ_ERROR = 153;
constexpr int VERIFY_INIT_ERROR = 158;
constexpr int NULL_ARGUMENT = 159;
constexpr int NOT_SIGNED = 162;
constexpr int CERT_READ_ERROR = 166;
constexpr int KEY_READ_FAILED = 168;
constexpr int INIT_CSP_ERROR = 169;
constexpr int PSE_EXISTS = 180;
constexpr int KEY_WRITE_ERROR = 143;
constexpr int FILE_ERROR = 193;
constexpr int COPY_ERROR = 194;
constexpr int KEY_NOT_LOADED = 215;
constexpr int UNSUPPORTED = 999;

int enter(const char* name);
int fail(int code);

std::string text(const char* s);
bool isTokenPath(const std::string& path);
bool isPkcs11Path(const std::string& path);
// The folder of a PSE: the path itself, or a sub-folder of $MESPROX_HOME for a token.
fs::path pseFolder(const std::string& path);
// A file named below a PSE path ("rutoken:\0001/00ce" lies in the token's folder).
fs::path resolve(const std::string& path);
std::optional<std::string> readFile(const fs::path& file);
bool writeFile(const fs::path& file, const std::string& content);
char* allocate(const void* data, size_t size);

// The key file of a PSE and the name the library gives for its password.
fs::path keyFile(const std::string& psePath);
std::string keyFileName(const std::string& psePath);
std::optional<KeyFile> readKey(const std::string& psePath);

// The private key loaded by AddPSEPrivateKey.
struct LoadedKey
{
    std::string psePath;
    KeyFile key;
    Pkey pkey;
};
const LoadedKey* loadedKey();

// Opens the key of a PSE, asking the callbacks for the PIN, the PSE password and the key password.
int openKey(const std::string& psePath, LoadedKey& out);

} // namespace mesprox
