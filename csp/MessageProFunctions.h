#pragma once
// Entry points of the MessagePro library, bound by name at run time. An int result of 0 means
// success; strings are in the system code page, an empty one passed as a null pointer.

#include <cstddef>
#include <cstdint>

class DynamicLibrary;

namespace mespro {

// Password callback: (buffer, its size, flag, data) -> length of the secret, <= 0 to fail the call
// that asked. For the token PIN the data is the token path.
using PasswordCallback = int (*)(char* buffer, int size, int flag, void* data);

extern int (*pkcs7Init)(const char* psePath, int reserved);
extern int (*pkcs7Final)();
extern int (*pseGeneration)(const char* psePath, const char* reserved, const char* password, int mode);
extern int (*pseErase)(const char* psePath);
extern int (*pseChangePassword)(const char* psePath, const char* oldPassword, const char* newPassword);
extern int (*setNewKeysAlgorithm)(const char* name);
extern int (*newKeysGenerationEx)(const char* psePath, const char* psePassword, const char* reserved,
                                  const char* keyPassword, const char* reserved2);
extern int (*changePrivateKeyPasswordEx)(const char* psePath, const char* psePassword, const char* reserved,
                                         const char* oldPassword, const char* newPassword);
extern int (*addPsePrivateKey)(const char* psePath, const char* reserved);
extern int (*addPsePrivateKeyEx)(const char* psePath, const char* psePassword, const char* reserved,
                                 const char* keyPassword);
extern int (*addPsePrivateKeys)(const char* psePath, const char* reserved);
extern int (*clearPrivateKeys)();
extern char* (*getPrivateKeyAlgorithm)(const char* psePath, const char* psePassword, const char* reserved,
                                       const char* keyPassword);
extern int (*setCertificateRequestFlags)(int flags);
extern int (*getCertificateRequestFlags)();
extern int (*setDistinguishedNameAttribute)(const char* oid, const char* value);
extern int (*resetDistinguishedName)();
extern int (*setKeyUsage)(uint32_t bits, uint8_t critical);
extern int (*addCertificatePolicy)(const char* oid, uint8_t critical);
extern int (*setBasicConstraints)(uint8_t ca, uint8_t critical);
extern int (*addExtendedKeyUsage)(const char* oid, uint8_t critical);
extern int (*setSubjectSignTool)();
extern int (*resetExtensions)();
extern int (*makePseCertificateRequest)(const char* requestFile, const char* psePath, const char* reserved,
                                        const char* reserved2, const char* reserved3);
extern int (*addCertificate)(const char* file);
extern int (*addCertificates)(const char* folder);
extern int (*clearCertificates)();
extern int (*getCertificateBySerial)(const char* serialHex, char** buffer, uint32_t* length);
extern int (*addCA)(const char* file);
extern int (*addCAs)(const char* folder);
extern int (*clearCAs)();
extern int (*addCRLs)(const char* folder);
extern int (*clearCRLs)();
extern int (*getCertificateInfo)(const char* file, int kind, char** buffer, uint32_t* length);
extern int (*certAndPsePrivateKeyMatch)(const char* certificateFile, const char* psePath);
extern int (*certAndPsePrivateKeyMatchBufferEx)(const char* certificate, uint32_t length, const char* psePath,
                                                const char* reserved);
extern int (*certAndPsePrivateKeysMatch)(const char* certificateFile, const char* psePath, char* nameBuffer,
                                         const char* reserved);
extern int (*getCertPublicKeyAlgorithm)(const char* certificate, uint32_t length, char** name);
extern int (*getCertificateSerial)(const char* certificate, uint32_t length, char** serial);
extern int (*convertEncodedObject)(int kind, const char* data, uint32_t length, int form, char** out,
                                   uint32_t* outLength, int reserved);
extern void* (*getSignCtx)();
extern int (*freeSignCtx)(void* context);
extern int (*setDigestAlgorithm)(void* context, const char* name);
extern int (*addSigner)(void* context, int kind, const void* data, void* length);
extern int (*signBufferEx)(void* context, const char* data, uint32_t length, char** out, uint32_t* outLength,
                           int flag);
extern int (*checkBufferSignEx)(void* context, const char* cms, uint32_t length, void* reserved,
                                void* reserved2, void* reserved3, const char* data, uint32_t dataLength);
extern int (*fileExists)(const char* path);
extern int (*mpCopyFile)(const char* source, const char* destination, int reserved);
extern int (*getMessageProLastError)();
extern void* (*allocBuffer)(uint32_t size);
extern int (*freeBuffer)(void* buffer);
extern int (*eraseAndRemoveFile)(const char* path);
extern int (*copyCertificate)(const char* file, const char* destination, int kind);
extern const char* (*getKeyFileNameForPassword)();
extern int (*setInputCodePage)(int codePage);
extern int (*setTokenPinCallbackFun)(PasswordCallback callback);
extern int (*getTokenInfo)(const char* tokenPath, int kind, char* buffer, uint32_t* length);
extern int (*tokenInserted)(const char* tokenPath);
extern int (*setPsePasswordCallbackFun)(PasswordCallback callback);
extern int (*setKeysPasswordCallbackFun)(PasswordCallback callback);

// Number of entry points, and the exported name of each in binding order (std::out_of_range past the end).
inline constexpr size_t FUNCTION_COUNT = 60;
const char* functionName(size_t index);

// Looks every entry point up in the library and only then fills the table, so a missing one
// (std::runtime_error "ZS-0003" naming it) leaves every pointer null. The caller serialises calls.
void bindFunctions(const DynamicLibrary& library);

// Sets every pointer back to null.
void unbindFunctions() noexcept;

// True when every pointer is null.
bool allUnbound() noexcept;

} // namespace mespro
