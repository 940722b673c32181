// Test stand-in of the CryptoCom library: the 53 entry points the binding binds, PSE handling with
// a random callback or its own entropy, and test controls (ccomtest_*) reached with dlsym.
// Key, digest, signing and verification entry points fail with code 1 in this build.
// One source gives every version variant; CCOM_STANDIN_TAG names it.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifndef CCOM_STANDIN_TAG
#define CCOM_STANDIN_TAG "ccom34"
#endif

#define CCOM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;
using RandomCallback = int (*)(int, int, int, void*);

constexpr int PART_MAX = 262;
constexpr int PART_SIZE = 32;
constexpr int CALLBACK_REQUESTS = 3;

// Library codes used here.
constexpr int ERR_PARAMETERS = 1;
constexpr int ERR_RNG = 6;
constexpr int ERR_ABORTED = 22;

// Keeps the file of every variant between 1 MiB and 5 MiB, like the builds the binding accepts.
__attribute__((used)) const unsigned char PADDING[0x120000] = {CCOM_STANDIN_TAG[4]};

thread_local int t_lastError = 0;

struct Controls
{
    std::mutex mutex;
    std::map<std::string, int> failNext;
    std::map<std::string, int> calls;
    int openCount = 0;
    int reportedLength = -1;
    bool customVersion = false;
    std::string version;
};

Controls& controls()
{
    // Never destroyed: the binding's instances close the library from static destructors too.
    static Controls* instance = new Controls;
    return *instance;
}

// Counts the call; true (with the last error set) when the test asked this call to fail.
bool failing(const char* name)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    ++c.calls[name];
    const auto found = c.failNext.find(name);
    if (found == c.failNext.end()) {
        return false;
    }
    t_lastError = found->second;
    c.failNext.erase(found);
    return true;
}

int fail(int code)
{
    t_lastError = code;
    return 0;
}

bool randomBytes(unsigned char* out, size_t size)
{
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    if (urandom == nullptr) {
        return false;
    }
    const bool ok = std::fread(out, 1, size, urandom) == size;
    std::fclose(urandom);
    return ok;
}

struct Pse
{
    Bytes mk, masks, kek, rnd;
    RandomCallback callback = nullptr;
    void* userData = nullptr;
};

int setPart(const char* name, void* pse, Bytes Pse::*part, const unsigned char* data, int length)
{
    if (failing(name)) {
        return 0;
    }
    if (pse == nullptr || data == nullptr || length <= 0 || length > PART_MAX) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<Pse*>(pse)->*part = Bytes(data, data + length);
    return 1;
}

int getPart(const char* name, void* pse, Bytes Pse::*part, unsigned char* buffer, int* length)
{
    if (failing(name)) {
        return 0;
    }
    if (pse == nullptr || buffer == nullptr || length == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    const Bytes& value = static_cast<Pse*>(pse)->*part;
    if (value.size() > static_cast<size_t>(*length)) {
        return fail(ERR_PARAMETERS);
    }
    std::memcpy(buffer, value.data(), value.size());
    *length = static_cast<int>(value.size());
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    if (c.reportedLength >= 0) {
        *length = c.reportedLength;
        c.reportedLength = -1;
    }
    return 1;
}

// Entry points outside this build's scope.
int unsupported(const char* name)
{
    return failing(name) ? 0 : fail(ERR_PARAMETERS);
}

} // namespace

// Test controls.

// The next call of the named entry point fails with the code.
CCOM_EXPORT void ccomtest_fail_next(const char* name, int code)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.failNext[name] = code;
}

CCOM_EXPORT int ccomtest_calls(const char* name)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    const auto found = c.calls.find(name);
    return found == c.calls.end() ? 0 : found->second;
}

// CCOM_Init calls not yet matched by CCOM_Close.
CCOM_EXPORT int ccomtest_open_count()
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    return c.openCount;
}

// The next PSE part read reports this length, whatever the part's size.
CCOM_EXPORT void ccomtest_report_part_length(int length)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.reportedLength = length;
}

// Replaces the version text; null restores the build's own.
CCOM_EXPORT void ccomtest_set_version(const char* text)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.customVersion = text != nullptr;
    c.version = text != nullptr ? text : "";
}

CCOM_EXPORT void ccomtest_reset()
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.failNext.clear();
    c.calls.clear();
    c.reportedLength = -1;
    c.customVersion = false;
}

// The library.

CCOM_EXPORT int CCOM_Init()
{
    if (failing("CCOM_Init")) {
        return 0;
    }
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    ++c.openCount;
    return 1;
}

CCOM_EXPORT void CCOM_Close()
{
    failing("CCOM_Close");
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    --c.openCount;
}

CCOM_EXPORT int CCOM_GetLastError()
{
    return t_lastError;
}

CCOM_EXPORT const char* CCOM_ErrorGetString(int)
{
    return "";
}

CCOM_EXPORT void CCOM_Free(void*) {}

CCOM_EXPORT const char* CCOM_GetVersion()
{
    static const char* const OWN = "CryptoCom stand-in " CCOM_STANDIN_TAG "\nbuilt for tests\n";
    static thread_local std::string custom;
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    if (!c.customVersion) {
        return OWN;
    }
    custom = c.version;
    return custom.c_str();
}

CCOM_EXPORT void* CCOM_PSENew()
{
    return failing("CCOM_PSENew") ? nullptr : new Pse;
}

CCOM_EXPORT void CCOM_PSEFree(void* pse)
{
    failing("CCOM_PSEFree");
    delete static_cast<Pse*>(pse);
}

CCOM_EXPORT int CCOM_PSESetRandCallback(void* pse, RandomCallback callback, void* userData)
{
    if (failing("CCOM_PSESetRandCallback")) {
        return 0;
    }
    if (pse == nullptr || callback == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<Pse*>(pse)->callback = callback;
    static_cast<Pse*>(pse)->userData = userData;
    return 1;
}

// With a callback the user's key presses are mixed into the material; without one the library
// gathers its own entropy.
CCOM_EXPORT int CCOM_PSEGenerate(void* handle)
{
    if (failing("CCOM_PSEGenerate")) {
        return 0;
    }
    if (handle == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Pse& pse = *static_cast<Pse*>(handle);
    unsigned char material[4 * PART_SIZE];
    if (!randomBytes(material, sizeof(material))) {
        return fail(ERR_RNG);
    }
    if (pse.callback != nullptr) {
        for (int request = 0; request < CALLBACK_REQUESTS; ++request) {
            const int key = pse.callback(request + 1, CALLBACK_REQUESTS, 0, pse.userData);
            if (key == -1) {
                return fail(ERR_ABORTED);
            }
            material[request] ^= static_cast<unsigned char>(key);
        }
    }
    pse.mk.assign(material, material + PART_SIZE);
    pse.masks.assign(material + PART_SIZE, material + 2 * PART_SIZE);
    pse.kek.assign(material + 2 * PART_SIZE, material + 3 * PART_SIZE);
    pse.rnd.assign(material + 3 * PART_SIZE, material + 4 * PART_SIZE);
    return 1;
}

CCOM_EXPORT int CCOM_PSESetMkey(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetMkey", pse, &Pse::mk, data, length);
}

CCOM_EXPORT int CCOM_PSESetMasks(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetMasks", pse, &Pse::masks, data, length);
}

CCOM_EXPORT int CCOM_PSESetKEK(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetKEK", pse, &Pse::kek, data, length);
}

CCOM_EXPORT int CCOM_PSESetRand(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetRand", pse, &Pse::rnd, data, length);
}

// Checks the four parts and moves the random state on, as a real reload does.
CCOM_EXPORT int CCOM_PSERead(void* handle)
{
    if (failing("CCOM_PSERead")) {
        return 0;
    }
    if (handle == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Pse& pse = *static_cast<Pse*>(handle);
    for (const Bytes* part : {&pse.mk, &pse.masks, &pse.kek, &pse.rnd}) {
        if (part->empty() || part->size() > PART_MAX) {
            return fail(ERR_PARAMETERS);
        }
    }
    for (unsigned char& byte : pse.rnd) {
        byte = static_cast<unsigned char>(byte * 5 + 1);
    }
    return 1;
}

CCOM_EXPORT int CCOM_PSEGetMkey(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetMkey", pse, &Pse::mk, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetMasks(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetMasks", pse, &Pse::masks, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetKEK(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetKEK", pse, &Pse::kek, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetRand(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetRand", pse, &Pse::rnd, buffer, length);
}

// Keys, digests, signatures: present, not served by this build.

CCOM_EXPORT void* CCOM_KeyPairNew()
{
    unsupported("CCOM_KeyPairNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_KeyPairSetPSE(void*, void*)
{
    return unsupported("CCOM_KeyPairSetPSE");
}
CCOM_EXPORT int CCOM_KeyPairGenerate(void*, int, int)
{
    return unsupported("CCOM_KeyPairGenerate");
}
CCOM_EXPORT void* CCOM_KeyPairGetPrivateKey(void*)
{
    unsupported("CCOM_KeyPairGetPrivateKey");
    return nullptr;
}
CCOM_EXPORT void CCOM_KeyPairFree(void*) {}
CCOM_EXPORT void* CCOM_PrivateKeyNew()
{
    unsupported("CCOM_PrivateKeyNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_PrivateKeySetPSE(void*, void*)
{
    return unsupported("CCOM_PrivateKeySetPSE");
}
CCOM_EXPORT int CCOM_PrivateKeySetEncoded(void*, const unsigned char*, size_t)
{
    return unsupported("CCOM_PrivateKeySetEncoded");
}
CCOM_EXPORT int CCOM_PrivateKeySetPassword(void*, const char*, int)
{
    return unsupported("CCOM_PrivateKeySetPassword");
}
CCOM_EXPORT int CCOM_PrivateKeyReadRaw(void*, int, int)
{
    return unsupported("CCOM_PrivateKeyReadRaw");
}
CCOM_EXPORT int CCOM_PrivateKeyRead(void*)
{
    return unsupported("CCOM_PrivateKeyRead");
}
CCOM_EXPORT int CCOM_PrivateKeyGetEncoded(void*, unsigned char*, int*, int)
{
    return unsupported("CCOM_PrivateKeyGetEncoded");
}
CCOM_EXPORT void* CCOM_PrivateKeyGetPublicKey(void*)
{
    unsupported("CCOM_PrivateKeyGetPublicKey");
    return nullptr;
}
CCOM_EXPORT void CCOM_PrivateKeyFree(void*) {}
CCOM_EXPORT void* CCOM_PublicKeyNew()
{
    unsupported("CCOM_PublicKeyNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_PublicKeySetEncoded(void*, const unsigned char*, size_t)
{
    return unsupported("CCOM_PublicKeySetEncoded");
}
CCOM_EXPORT int CCOM_PublicKeyGetEncoded(void*, unsigned char*, int*, int)
{
    return unsupported("CCOM_PublicKeyGetEncoded");
}
CCOM_EXPORT int CCOM_PublicKeyReadRaw(void*, int, int)
{
    return unsupported("CCOM_PublicKeyReadRaw");
}
CCOM_EXPORT void CCOM_PublicKeyFree(void*) {}
CCOM_EXPORT void* CCOM_DigestNew(int)
{
    unsupported("CCOM_DigestNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_DigestCtrl(void*, int, int, void*)
{
    return unsupported("CCOM_DigestCtrl");
}
CCOM_EXPORT int CCOM_DigestInit(void*)
{
    return unsupported("CCOM_DigestInit");
}
CCOM_EXPORT int CCOM_DigestUpdate(void*, const unsigned char*, size_t)
{
    return unsupported("CCOM_DigestUpdate");
}
CCOM_EXPORT int CCOM_DigestFinal(void*, unsigned char*, int*)
{
    return unsupported("CCOM_DigestFinal");
}
CCOM_EXPORT void CCOM_DigestFree(void*) {}
CCOM_EXPORT void* CCOM_SignNew(void*)
{
    unsupported("CCOM_SignNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_SignDigest(void*, const unsigned char*, size_t, unsigned char*, int*)
{
    return unsupported("CCOM_SignDigest");
}
CCOM_EXPORT void CCOM_SignFree(void*) {}
CCOM_EXPORT void* CCOM_VerifyNew(void*)
{
    unsupported("CCOM_VerifyNew");
    return nullptr;
}
CCOM_EXPORT int CCOM_VerifyInit(void*)
{
    return unsupported("CCOM_VerifyInit");
}
CCOM_EXPORT int CCOM_VerifyUpdate(void*, const unsigned char*, size_t)
{
    return unsupported("CCOM_VerifyUpdate");
}
CCOM_EXPORT int CCOM_VerifyFinal(void*, const unsigned char*, size_t)
{
    return unsupported("CCOM_VerifyFinal");
}
CCOM_EXPORT int CCOM_VerifyDigest(void*, const unsigned char*, size_t, const unsigned char*, int)
{
    return unsupported("CCOM_VerifyDigest");
}
#ifndef CCOM_STANDIN_OMIT_VERIFY_FREE
CCOM_EXPORT void CCOM_VerifyFree(void*) {}
#endif
