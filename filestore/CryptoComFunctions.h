#pragma once
// Entry points of the CryptoCom library, bound by name at run time. An int result of 0 and a null
// handle mean failure; the reason is then read with getLastError.

#include <cstddef>

class DynamicLibrary;

namespace ccom {

// Random callback of PSE generation: (request, requests in all, reserved, user data) -> key code,
// or -1 to stop.
using RandomCallback = int (*)(int, int, int, void*);

extern int (*init)();
extern void (*close)();

extern void* (*pseNew)();
extern int (*pseGenerate)(void* pse);
extern int (*pseSetRandCallback)(void* pse, RandomCallback callback, void* userData);
extern int (*pseSetMkey)(void* pse, const unsigned char* data, int length);
extern int (*pseSetMasks)(void* pse, const unsigned char* data, int length);
extern int (*pseSetKek)(void* pse, const unsigned char* data, int length);
extern int (*pseSetRand)(void* pse, const unsigned char* data, int length);
extern int (*pseRead)(void* pse);
extern int (*getMkey)(void* pse, unsigned char* buffer, int* length);
extern int (*getMasks)(void* pse, unsigned char* buffer, int* length);
extern int (*getKek)(void* pse, unsigned char* buffer, int* length);
extern int (*getRand)(void* pse, unsigned char* buffer, int* length);
extern void (*pseFree)(void* pse);

extern void* (*keyPairNew)();
extern int (*keyPairSetPse)(void* keyPair, void* pse);
extern int (*keyPairGenerate)(void* keyPair, int signatureId, int paramId);
extern void* (*keyPairGetPrivate)(void* keyPair);
extern void (*keyPairFree)(void* keyPair);
extern void* (*privateKeyNew)();
extern int (*privateSetPse)(void* key, void* pse);
extern int (*privateKeySet)(void* key, const unsigned char* data, size_t size);
extern int (*privateKeySetPass)(void* key, const char* password, int length);
extern int (*privateKeyReadRaw)(void* key, int signatureId, int paramId);
extern int (*privateKeyRead)(void* key);
extern int (*privateKeyGet)(void* key, unsigned char* buffer, int* length, int format);
extern void* (*privateKeyGetPublic)(void* key);
extern void (*privateKeyFree)(void* key);

extern void* (*getPublicCtx)();
extern int (*setPublic)(void* key, const unsigned char* data, size_t size);
extern int (*getPublicKey)(void* key, unsigned char* buffer, int* length, int format);
extern int (*publicKeyRead)(void* key, int signatureId, int paramId);
extern void (*publicKeyFree)(void* key);
extern void* (*digestNew)(int digestId);
extern int (*digestCtrl)(void* digest, int reserved, int command, void* argument);
extern int (*digestInit)(void* digest);
extern int (*digestUpdate)(void* digest, const unsigned char* data, size_t size);
extern int (*digestDoFinal)(void* digest, unsigned char* buffer, int* length);
extern void (*digestFree)(void* digest);
extern void* (*signNew)(void* privateKey);
extern int (*signDigest)(void* sign, const unsigned char* digest, size_t size, unsigned char* buffer,
                         int* length);
extern void (*signFree)(void* sign);
extern void* (*verifyNew)(void* publicKey);
extern int (*verifyInit)(void* verify);
extern int (*verifyUpdate)(void* verify, const unsigned char* data, size_t size);
extern int (*verifyFinal)(void* verify, const unsigned char* signature, size_t size);
extern int (*verifyDigest)(void* verify, const unsigned char* digest, size_t size,
                           const unsigned char* signature, int length);
extern void (*verifyFree)(void* verify);

extern int (*getLastError)();
extern const char* (*errorGetString)(int code);
extern void (*free)(void* pointer);
extern const char* (*getVersion)();

// Number of entry points, and the exported name of each in binding order (std::out_of_range past the end).
inline constexpr size_t FUNCTION_COUNT = 53;
const char* functionName(size_t index);

// Looks every entry point up in the library and only then fills the table, so a missing one
// (std::runtime_error "ZS-0003" naming it) leaves the table as it was. Pointers that already hold
// the found address are not rewritten: instances sharing one loaded library never race on them.
// The caller serialises calls.
void bindFunctions(const DynamicLibrary& library);

} // namespace ccom
