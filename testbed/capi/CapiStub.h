#pragma once
// Test CSP: one implementation library holding all state and the thread's last error; libcapi10,
// libcapi20 and librdrsup forward to it. Its state (containers, the "MY" store, the readers and
// version files) lives in the folder named by CAPISTUB_HOME. Hashes, GOST key generation, signing
// and signature checks are real (libcrypto, the shared GOST core). Containers all sit in the reader
// HDIMAGE; a container's unique and fully qualified names are both "\\.\HDIMAGE\<name>". Under
// ViPNet's provider types (2, 77, 78) the enumeration lists the lines of CAPISTUB_HOME/vipnet-names
// as they stand (the CSP's fully qualified names, Windows-1251 bytes), in their order.

#include "csp/CryptoApiTypes.h"

#define CAPISTUB_EXPORT extern "C" __attribute__((visibility("default")))

using namespace capi;

// The entry points, with the CryptoAPI contract of the same name without the prefix.
CAPISTUB_EXPORT Bool capistub_CryptAcquireContextA(ProvHandle* provider, const char* container,
                                                   const char* providerName, Dword type, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptReleaseContext(ProvHandle provider, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptGetProvParam(ProvHandle provider, Dword param, uint8_t* data,
                                                Dword* length, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptSetProvParam(ProvHandle provider, Dword param, const uint8_t* data,
                                                Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptGenKey(ProvHandle provider, Dword algorithmId, Dword flags,
                                          KeyHandle* key);
CAPISTUB_EXPORT Bool capistub_CryptGetUserKey(ProvHandle provider, Dword keySpec, KeyHandle* key);
CAPISTUB_EXPORT Bool capistub_CryptImportKey(ProvHandle provider, const uint8_t* data, Dword length,
                                             KeyHandle pubKey, Dword flags, KeyHandle* key);
CAPISTUB_EXPORT Bool capistub_CryptDestroyKey(KeyHandle key);
CAPISTUB_EXPORT Bool capistub_CryptGetKeyParam(KeyHandle key, Dword param, uint8_t* data, Dword* length,
                                               Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptSetKeyParam(KeyHandle key, Dword param, const uint8_t* data, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptExportKey(KeyHandle key, KeyHandle expKey, Dword blobType, Dword flags,
                                             uint8_t* data, Dword* length);
CAPISTUB_EXPORT Bool capistub_CryptCreateHash(ProvHandle provider, Dword algorithmId, KeyHandle key,
                                              Dword flags, HashHandle* hash);
CAPISTUB_EXPORT Bool capistub_CryptDestroyHash(HashHandle hash);
CAPISTUB_EXPORT Bool capistub_CryptHashData(HashHandle hash, const uint8_t* data, Dword length, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptSignHashA(HashHandle hash, Dword keySpec, const char* description,
                                             Dword flags, uint8_t* signature, Dword* length);
CAPISTUB_EXPORT Bool capistub_CryptVerifySignatureA(HashHandle hash, const uint8_t* signature, Dword length,
                                                    KeyHandle pubKey, const char* description, Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptGetHashParam(HashHandle hash, Dword param, uint8_t* data, Dword* length,
                                                Dword flags);
CAPISTUB_EXPORT Bool capistub_CryptSetHashParam(HashHandle hash, Dword param, const uint8_t* data,
                                                Dword flags);
CAPISTUB_EXPORT Dword capistub_GetLastError();
CAPISTUB_EXPORT Bool capistub_CryptEncryptMessage(EncryptMessageParaRecord* para, Dword recipientCount,
                                                  const CertContextRecord** recipients, const uint8_t* data,
                                                  Dword length, uint8_t* encrypted, Dword* encryptedLength);
CAPISTUB_EXPORT Bool capistub_CryptDecryptMessage(DecryptMessageParaRecord* para, const uint8_t* encrypted,
                                                  Dword encryptedLength, uint8_t* decrypted,
                                                  Dword* decryptedLength,
                                                  const CertContextRecord** certificate);
CAPISTUB_EXPORT Bool capistub_CryptVerifyDetachedMessageSignature(
    VerifyMessageParaRecord* para, Dword signerIndex, const uint8_t* signature, Dword length,
    Dword contentCount, const uint8_t** contents, Dword* contentLengths, const CertContextRecord** signer);
CAPISTUB_EXPORT Bool capistub_CryptVerifyMessageSignature(VerifyMessageParaRecord* para, Dword signerIndex,
                                                          const uint8_t* signedData, Dword length,
                                                          uint8_t* decoded, Dword* decodedLength,
                                                          const CertContextRecord** signer);
CAPISTUB_EXPORT const CertContextRecord*
capistub_CertCreateCertificateContext(Dword encodingType, const uint8_t* encoded, Dword length);
CAPISTUB_EXPORT Bool capistub_CertFreeCertificateContext(const CertContextRecord* context);
CAPISTUB_EXPORT StoreHandle capistub_CertOpenStore(const char* storeProvider, Dword encodingType,
                                                   ProvHandle provider, Dword flags, const void* para);
CAPISTUB_EXPORT Bool capistub_CertCloseStore(StoreHandle store, Dword flags);
CAPISTUB_EXPORT Bool capistub_CertAddCertificateContextToStore(StoreHandle store,
                                                               const CertContextRecord* context,
                                                               Dword disposition,
                                                               const CertContextRecord** added);
CAPISTUB_EXPORT Bool capistub_CertSetCertificateContextProperty(const CertContextRecord* context,
                                                                Dword property, Dword flags,
                                                                const void* data);
CAPISTUB_EXPORT const CertContextRecord*
capistub_CertFindCertificateInStore(StoreHandle store, Dword encodingType, Dword findFlags, Dword findType,
                                    const void* findPara, const CertContextRecord* previous);
CAPISTUB_EXPORT const CertContextRecord*
capistub_CertEnumCertificatesInStore(StoreHandle store, const CertContextRecord* previous);
CAPISTUB_EXPORT Bool capistub_CertAddEncodedCertificateToStore(StoreHandle store, Dword encodingType,
                                                               const uint8_t* encoded, Dword length,
                                                               Dword disposition,
                                                               const CertContextRecord** added);

// Test controls, reached with dlsym.
// The next call of the entry point fails with the code (0 clears the knob).
CAPISTUB_EXPORT void capistub_failNext(const char* function, Dword code);
// Calls of the entry point since the last reset.
CAPISTUB_EXPORT Dword capistub_callCount(const char* function);
// Clears knobs, counters and the recorded arguments; handles stay.
CAPISTUB_EXPORT void capistub_reset();
// Provider, key and hash handles, certificate contexts and stores not yet released.
CAPISTUB_EXPORT Dword capistub_openHandles();
// Container name of the last CryptAcquireContextA; null when it was passed null.
CAPISTUB_EXPORT const char* capistub_lastContainerName();
// Parameter-set OID set on the last provider before key generation; empty when none.
CAPISTUB_EXPORT const char* capistub_lastParamSetOid();
// Provider type of the last CryptAcquireContextA; 0 when none since the last reset.
CAPISTUB_EXPORT Dword capistub_lastProviderType();
// OID text last given to a hash as parameter 10 (its GOST R 34.11-94 parameter set); empty when
// none since the last reset.
CAPISTUB_EXPORT const char* capistub_lastHashParamSet();
// Puts a key into a container (created when missing): its public-key blob as exported and the
// OID text of its hash parameter set (null: none). Returns 0 on success, else the error code.
CAPISTUB_EXPORT Dword capistub_putKey(const char* container, Dword keySpec, const uint8_t* blob, Dword length,
                                      const char* hashOid);
// Puts an RSA key pair into a container (created when missing): the private key as DER (PKCS#8 or
// PKCS#1), its public-key blob made from it, and the OID text of its hash (null: none). Returns 0
// on success, else the error code.
CAPISTUB_EXPORT Dword capistub_putRsaKey(const char* container, Dword keySpec, const uint8_t* der,
                                         Dword length, const char* hashOid);
// Provider name (PP_NAME) under the type; null restores the default: the file CAPISTUB_HOME/vendor
// or a Crypto-Pro name, and an Infotecs name for ViPNet's types 2, 77 and 78.
CAPISTUB_EXPORT void capistub_setVendor(Dword type, const char* name);
// Named containers under the type: every acquisition fails with "missing" (0: none), a silent one
// (flag 0x40) with "silentRefusal" (0: none); after an acquisition without 0x40, PP_CONTAINER
// answers "reportedName" (Windows-1251 bytes; null: the container's own name).
CAPISTUB_EXPORT void capistub_setTypeKnob(Dword type, Dword missing, Dword silentRefusal,
                                          const char* reportedName);
// The acquisitions since the last reset, one a line: container name ("-" for null), TAB, the
// provider type in decimal, TAB, the flags in upper-case hexadecimal.
CAPISTUB_EXPORT const char* capistub_acquisitions();
// The flags of the PP_ENUMCONTAINERS calls since the last reset in upper-case hexadecimal,
// blank-separated; a call without a buffer in parentheses.
CAPISTUB_EXPORT const char* capistub_enumerationFlags();
