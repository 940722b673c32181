#pragma once
// Types of the CryptoAPI calling contract as the CSP libraries use them on 64-bit Linux and macOS:
// pointer-sized handles, 32-bit flags, lengths and results, and the records the layer reads or
// hands over. Shared by the CryptoAPI layer and the test CSP, so both agree on every layout.

#include <cstddef>
#include <cstdint>

namespace capi {

using Dword = uint32_t;
using Bool = int32_t;         // non-zero on success
using ProvHandle = uintptr_t; // provider context
using KeyHandle = uintptr_t;  // key
using HashHandle = uintptr_t; // hash object
using StoreHandle = void*;    // certificate store
using WideChar = wchar_t;     // 32-bit on Linux and macOS
using MsgHandle = void*;      // opaque, unused by the layer

// A length and a pointer to that many bytes (certificate parts, key parameters, messages).
struct DataBlob
{
    Dword size;
    uint8_t* data;
};

// Algorithm OID (zero-terminated text) and its encoded parameters.
struct AlgorithmIdentifierRecord
{
    char* oid;
    DataBlob parameters;
};

// Bit string: bytes plus the number of unused bits of the last byte.
struct BitBlob
{
    Dword size;
    uint8_t* data;
    Dword unusedBits;
};

// A subject public key: its algorithm and the key bits (the argument of the find-by-public-key
// certificate search).
struct PublicKeyInfoRecord
{
    AlgorithmIdentifierRecord algorithm;
    BitBlob publicKey;
};

// The certificate context a CSP returns: encoding type, the encoded certificate, a pointer to the
// CSP's own decoded form (opaque here) and the store the context belongs to.
struct CertContextRecord
{
    Dword encodingType;
    uint8_t* encoded;
    Dword encodedSize;
    void* certInfo;
    StoreHandle store;
};

// Key provider information attached to a certificate: container, provider, its type and the key.
struct KeyProvInfoRecord
{
    WideChar* containerName;
    WideChar* providerName;
    Dword providerType;
    Dword flags;
    Dword providerParamCount;
    void* providerParams;
    Dword keySpec;
};

using GetSignerCertificateCallback = const CertContextRecord* (*)(void* arg, Dword encodingType,
                                                                  void* signerId, StoreHandle store);

// Parameters of the message-verification calls; 32 bytes on 64-bit platforms.
struct VerifyMessageParaRecord
{
    Dword size; // sizeof(VerifyMessageParaRecord)
    Dword encodingType;
    ProvHandle provider;
    GetSignerCertificateCallback getSignerCertificate;
    void* getArg;
};
static_assert(sizeof(VerifyMessageParaRecord) == 32 || sizeof(void*) != 8);

// Parameters of message encryption and decryption; passed through, never filled by the layer.
struct EncryptMessageParaRecord;
struct DecryptMessageParaRecord;

// Public-key blob header: blob type, version, reserved word, algorithm id (8 bytes).
struct BlobHeaderRecord
{
    uint8_t type;
    uint8_t version;
    uint16_t reserved;
    Dword algorithmId;
};
static_assert(sizeof(BlobHeaderRecord) == 8);

// The entry points, as the layer calls them and the CSP libraries export them.
extern "C" {
using CryptAcquireContextAFn = Bool (*)(ProvHandle* provider, const char* container, const char* providerName,
                                        Dword providerType, Dword flags);
using CryptReleaseContextFn = Bool (*)(ProvHandle provider, Dword flags);
using CryptGetProvParamFn = Bool (*)(ProvHandle provider, Dword param, uint8_t* data, Dword* dataLength,
                                     Dword flags);
using CryptSetProvParamFn = Bool (*)(ProvHandle provider, Dword param, const uint8_t* data, Dword flags);
using CryptGenKeyFn = Bool (*)(ProvHandle provider, Dword algorithmId, Dword flags, KeyHandle* key);
using CryptGetUserKeyFn = Bool (*)(ProvHandle provider, Dword keySpec, KeyHandle* key);
using CryptImportKeyFn = Bool (*)(ProvHandle provider, const uint8_t* data, Dword dataLength,
                                  KeyHandle pubKey, Dword flags, KeyHandle* key);
using CryptDestroyKeyFn = Bool (*)(KeyHandle key);
using CryptGetKeyParamFn = Bool (*)(KeyHandle key, Dword param, uint8_t* data, Dword* dataLength,
                                    Dword flags);
using CryptSetKeyParamFn = Bool (*)(KeyHandle key, Dword param, const uint8_t* data, Dword flags);
using CryptExportKeyFn = Bool (*)(KeyHandle key, KeyHandle expKey, Dword blobType, Dword flags, uint8_t* data,
                                  Dword* dataLength);
using CryptCreateHashFn = Bool (*)(ProvHandle provider, Dword algorithmId, KeyHandle key, Dword flags,
                                   HashHandle* hash);
using CryptDestroyHashFn = Bool (*)(HashHandle hash);
using CryptHashDataFn = Bool (*)(HashHandle hash, const uint8_t* data, Dword dataLength, Dword flags);
using CryptSignHashAFn = Bool (*)(HashHandle hash, Dword keySpec, const char* description, Dword flags,
                                  uint8_t* signature, Dword* signatureLength);
using CryptVerifySignatureAFn = Bool (*)(HashHandle hash, const uint8_t* signature, Dword signatureLength,
                                         KeyHandle pubKey, const char* description, Dword flags);
using CryptGetHashParamFn = Bool (*)(HashHandle hash, Dword param, uint8_t* data, Dword* dataLength,
                                     Dword flags);
using CryptSetHashParamFn = Bool (*)(HashHandle hash, Dword param, const uint8_t* data, Dword flags);
using GetLastErrorFn = Dword (*)();
using CryptEncryptMessageFn = Bool (*)(EncryptMessageParaRecord* para, Dword recipientCount,
                                       const CertContextRecord** recipients, const uint8_t* data,
                                       Dword dataLength, uint8_t* encrypted, Dword* encryptedLength);
using CryptDecryptMessageFn = Bool (*)(DecryptMessageParaRecord* para, const uint8_t* encrypted,
                                       Dword encryptedLength, uint8_t* decrypted, Dword* decryptedLength,
                                       const CertContextRecord** certificate);
using CryptVerifyDetachedMessageSignatureFn = Bool (*)(VerifyMessageParaRecord* para, Dword signerIndex,
                                                       const uint8_t* signature, Dword signatureLength,
                                                       Dword contentCount, const uint8_t** contents,
                                                       Dword* contentLengths,
                                                       const CertContextRecord** signer);
using CryptVerifyMessageSignatureFn = Bool (*)(VerifyMessageParaRecord* para, Dword signerIndex,
                                               const uint8_t* signed_, Dword signedLength, uint8_t* decoded,
                                               Dword* decodedLength, const CertContextRecord** signer);
using CertCreateCertificateContextFn = const CertContextRecord* (*)(Dword encodingType,
                                                                    const uint8_t* encoded,
                                                                    Dword encodedLength);
using CertFreeCertificateContextFn = Bool (*)(const CertContextRecord* context);
using CertOpenStoreFn = StoreHandle (*)(const char* storeProvider, Dword encodingType, ProvHandle provider,
                                        Dword flags, const void* para);
using CertCloseStoreFn = Bool (*)(StoreHandle store, Dword flags);
using CertAddCertificateContextToStoreFn = Bool (*)(StoreHandle store, const CertContextRecord* context,
                                                    Dword disposition, const CertContextRecord** added);
using CertSetCertificateContextPropertyFn = Bool (*)(const CertContextRecord* context, Dword property,
                                                     Dword flags, const void* data);
using CertFindCertificateInStoreFn = const CertContextRecord* (*)(StoreHandle store, Dword encodingType,
                                                                  Dword findFlags, Dword findType,
                                                                  const void* findPara,
                                                                  const CertContextRecord* previous);
using CertEnumCertificatesInStoreFn = const CertContextRecord* (*)(StoreHandle store,
                                                                   const CertContextRecord* previous);
using CertAddEncodedCertificateToStoreFn = Bool (*)(StoreHandle store, Dword encodingType,
                                                    const uint8_t* encoded, Dword encodedLength,
                                                    Dword disposition, const CertContextRecord** added);
}

// Numbers of the contract that both sides use.
inline constexpr Dword CRYPT_NEWKEYSET = 0x8;
inline constexpr Dword CRYPT_DELETEKEYSET = 0x10;
inline constexpr Dword CRYPT_VERIFYCONTEXT = 0xF0000000;
inline constexpr Dword AT_KEYEXCHANGE = 1;
inline constexpr Dword AT_SIGNATURE = 2;
inline constexpr Dword PUBLICKEYBLOB = 6;
inline constexpr Dword ENCODING_X509_PKCS7 = 0x10001;
inline constexpr Dword PP_NAME = 4;
inline constexpr Dword PP_VERSION = 5;
inline constexpr Dword PP_CONTAINER = 6;
inline constexpr Dword PP_KEYSPEC = 39;
inline constexpr Dword KP_HASH_PARAM_OID = 103;
inline constexpr Dword HP_HASHVAL = 2;
inline constexpr uintptr_t STORE_PROV_SYSTEM_W = 10;
inline constexpr Dword STORE_CURRENT_USER = 0x10000;
inline constexpr Dword FIND_EXISTING = 0xD0000;
inline constexpr Dword ADD_NEW = 1;

// Store providers are small integers passed in the pointer argument.
inline const char* storeProvider(uintptr_t number)
{
    return reinterpret_cast<const char*>(number);
}

} // namespace capi
