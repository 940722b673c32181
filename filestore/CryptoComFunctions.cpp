/*
 * Holds the library's entry points as global function pointers and fills them from a loaded
 * library by exported name. A table with a name, a getter and a setter per pointer drives both the
 * lookups and the writes. Adding an entry point therefore needs a pointer here, its extern in the
 * header, a row in the table and a matching FUNCTION_COUNT. Each pointer stays null until
 * bindFunctions has run once without throwing.
 */
#include "filestore/CryptoComFunctions.h"

#include <array>

#include "common/DynamicLibrary.h"

namespace ccom {

// Null until bindFunctions fills it, so every call into the library needs a successful bind first.
int (*init)() = nullptr;
void (*close)() = nullptr;
void* (*pseNew)() = nullptr;
int (*pseGenerate)(void*) = nullptr;
int (*pseSetRandCallback)(void*, RandomCallback, void*) = nullptr;
int (*pseSetMkey)(void*, const unsigned char*, int) = nullptr;
int (*pseSetMasks)(void*, const unsigned char*, int) = nullptr;
int (*pseSetKek)(void*, const unsigned char*, int) = nullptr;
int (*pseSetRand)(void*, const unsigned char*, int) = nullptr;
int (*pseRead)(void*) = nullptr;
int (*getMkey)(void*, unsigned char*, int*) = nullptr;
int (*getMasks)(void*, unsigned char*, int*) = nullptr;
int (*getKek)(void*, unsigned char*, int*) = nullptr;
int (*getRand)(void*, unsigned char*, int*) = nullptr;
void (*pseFree)(void*) = nullptr;

void* (*keyPairNew)() = nullptr;
int (*keyPairSetPse)(void*, void*) = nullptr;
int (*keyPairGenerate)(void*, int, int) = nullptr;
void* (*keyPairGetPrivate)(void*) = nullptr;
void (*keyPairFree)(void*) = nullptr;
void* (*privateKeyNew)() = nullptr;
int (*privateSetPse)(void*, void*) = nullptr;
int (*privateKeySet)(void*, const unsigned char*, size_t) = nullptr;
int (*privateKeySetPass)(void*, const char*, int) = nullptr;
int (*privateKeyReadRaw)(void*, int, int) = nullptr;
int (*privateKeyRead)(void*) = nullptr;
int (*privateKeyGet)(void*, unsigned char*, int*, int) = nullptr;
void* (*privateKeyGetPublic)(void*) = nullptr;
void (*privateKeyFree)(void*) = nullptr;

void* (*getPublicCtx)() = nullptr;
int (*setPublic)(void*, const unsigned char*, size_t) = nullptr;
int (*getPublicKey)(void*, unsigned char*, int*, int) = nullptr;
int (*publicKeyRead)(void*, int, int) = nullptr;
void (*publicKeyFree)(void*) = nullptr;
void* (*digestNew)(int) = nullptr;
int (*digestCtrl)(void*, int, int, void*) = nullptr;
int (*digestInit)(void*) = nullptr;
int (*digestUpdate)(void*, const unsigned char*, size_t) = nullptr;
int (*digestDoFinal)(void*, unsigned char*, int*) = nullptr;
void (*digestFree)(void*) = nullptr;
void* (*signNew)(void*) = nullptr;
int (*signDigest)(void*, const unsigned char*, size_t, unsigned char*, int*) = nullptr;
void (*signFree)(void*) = nullptr;
void* (*verifyNew)(void*) = nullptr;
int (*verifyInit)(void*) = nullptr;
int (*verifyUpdate)(void*, const unsigned char*, size_t) = nullptr;
int (*verifyFinal)(void*, const unsigned char*, size_t) = nullptr;
int (*verifyDigest)(void*, const unsigned char*, size_t, const unsigned char*, int) = nullptr;
void (*verifyFree)(void*) = nullptr;

int (*getLastError)() = nullptr;
const char* (*errorGetString)(int) = nullptr;
// Inside namespace ccom, an unqualified free or close names these pointers rather than the C
// library's functions, because namespace members hide the global ones during lookup.
void (*free)(void*) = nullptr;
const char* (*getVersion)() = nullptr;

namespace {

// One row per pointer: the exported name, plus two captureless lambdas that read and write the
// pointer as void*. This lets one loop handle pointers of differing types.
struct Entry
{
    const char* name;
    void* (*get)();
    void (*set)(void*);
};

// The setter casts the address back with decltype(pointer), so each pointer gets exactly its
// declared signature without restating it.
#define MORVANE_CCOM_ENTRY(name, pointer)                                                                    \
    Entry                                                                                                    \
    {                                                                                                        \
        name, [] { return reinterpret_cast<void*>(pointer); },                                               \
            [](void* address) { pointer = reinterpret_cast<decltype(pointer)>(address); }                    \
    }

// Row order fixes the index reported by functionName and the order of lookup. The array's size is
// FUNCTION_COUNT, so the rows here must number exactly that.
const std::array<Entry, FUNCTION_COUNT> ENTRIES = {
    MORVANE_CCOM_ENTRY("CCOM_Init", init),
    MORVANE_CCOM_ENTRY("CCOM_Close", close),
    MORVANE_CCOM_ENTRY("CCOM_PSENew", pseNew),
    MORVANE_CCOM_ENTRY("CCOM_PSEGenerate", pseGenerate),
    MORVANE_CCOM_ENTRY("CCOM_PSESetRandCallback", pseSetRandCallback),
    MORVANE_CCOM_ENTRY("CCOM_PSESetMkey", pseSetMkey),
    MORVANE_CCOM_ENTRY("CCOM_PSESetMasks", pseSetMasks),
    MORVANE_CCOM_ENTRY("CCOM_PSESetKEK", pseSetKek),
    MORVANE_CCOM_ENTRY("CCOM_PSESetRand", pseSetRand),
    MORVANE_CCOM_ENTRY("CCOM_PSERead", pseRead),
    MORVANE_CCOM_ENTRY("CCOM_PSEGetMkey", getMkey),
    MORVANE_CCOM_ENTRY("CCOM_PSEGetMasks", getMasks),
    MORVANE_CCOM_ENTRY("CCOM_PSEGetKEK", getKek),
    MORVANE_CCOM_ENTRY("CCOM_PSEGetRand", getRand),
    MORVANE_CCOM_ENTRY("CCOM_PSEFree", pseFree),
    MORVANE_CCOM_ENTRY("CCOM_KeyPairNew", keyPairNew),
    MORVANE_CCOM_ENTRY("CCOM_KeyPairSetPSE", keyPairSetPse),
    MORVANE_CCOM_ENTRY("CCOM_KeyPairGenerate", keyPairGenerate),
    MORVANE_CCOM_ENTRY("CCOM_KeyPairGetPrivateKey", keyPairGetPrivate),
    MORVANE_CCOM_ENTRY("CCOM_KeyPairFree", keyPairFree),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyNew", privateKeyNew),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeySetPSE", privateSetPse),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeySetEncoded", privateKeySet),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeySetPassword", privateKeySetPass),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyReadRaw", privateKeyReadRaw),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyRead", privateKeyRead),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyGetEncoded", privateKeyGet),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyGetPublicKey", privateKeyGetPublic),
    MORVANE_CCOM_ENTRY("CCOM_PrivateKeyFree", privateKeyFree),
    MORVANE_CCOM_ENTRY("CCOM_PublicKeyNew", getPublicCtx),
    MORVANE_CCOM_ENTRY("CCOM_PublicKeySetEncoded", setPublic),
    MORVANE_CCOM_ENTRY("CCOM_PublicKeyGetEncoded", getPublicKey),
    MORVANE_CCOM_ENTRY("CCOM_PublicKeyReadRaw", publicKeyRead),
    MORVANE_CCOM_ENTRY("CCOM_PublicKeyFree", publicKeyFree),
    MORVANE_CCOM_ENTRY("CCOM_DigestNew", digestNew),
    MORVANE_CCOM_ENTRY("CCOM_DigestCtrl", digestCtrl),
    MORVANE_CCOM_ENTRY("CCOM_DigestInit", digestInit),
    MORVANE_CCOM_ENTRY("CCOM_DigestUpdate", digestUpdate),
    MORVANE_CCOM_ENTRY("CCOM_DigestFinal", digestDoFinal),
    MORVANE_CCOM_ENTRY("CCOM_DigestFree", digestFree),
    MORVANE_CCOM_ENTRY("CCOM_SignNew", signNew),
    MORVANE_CCOM_ENTRY("CCOM_SignDigest", signDigest),
    MORVANE_CCOM_ENTRY("CCOM_SignFree", signFree),
    MORVANE_CCOM_ENTRY("CCOM_VerifyNew", verifyNew),
    MORVANE_CCOM_ENTRY("CCOM_VerifyInit", verifyInit),
    MORVANE_CCOM_ENTRY("CCOM_VerifyUpdate", verifyUpdate),
    MORVANE_CCOM_ENTRY("CCOM_VerifyFinal", verifyFinal),
    MORVANE_CCOM_ENTRY("CCOM_VerifyDigest", verifyDigest),
    MORVANE_CCOM_ENTRY("CCOM_VerifyFree", verifyFree),
    MORVANE_CCOM_ENTRY("CCOM_GetLastError", getLastError),
    MORVANE_CCOM_ENTRY("CCOM_ErrorGetString", errorGetString),
    MORVANE_CCOM_ENTRY("CCOM_Free", free),
    MORVANE_CCOM_ENTRY("CCOM_GetVersion", getVersion),
};

#undef MORVANE_CCOM_ENTRY

} // namespace

const char* functionName(size_t index)
{
    // Uses at() rather than [], so an index of 53 or more throws instead of reading past the
    // table.
    return ENTRIES.at(index).name;
}

void bindFunctions(const DynamicLibrary& library)
{
    // Addresses are gathered into a local array first. If any lookup throws, control leaves before
    // the second pass, so no global pointer changes.
    std::array<void*, FUNCTION_COUNT> found{};
    // Lookups go in table order, so when several names are missing, the first one in ENTRIES is
    // the one reported.
    for (size_t i = 0; i < FUNCTION_COUNT; ++i) {
        found[i] = library.getFunction(ENTRIES[i].name);
    }
    for (size_t i = 0; i < FUNCTION_COUNT; ++i) {
        // Comparing before writing means a second bind against the same loaded library performs no
        // stores at all. Threads already calling through the pointers only ever read them.
        if (ENTRIES[i].get() != found[i]) {
            ENTRIES[i].set(found[i]);
        }
    }
}

} // namespace ccom
