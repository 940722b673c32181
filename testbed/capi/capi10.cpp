// libcapi10: the CSP functions and the thread's last error, forwarded to the test CSP.
#include "CapiStub.h"

CAPISTUB_EXPORT Bool CryptAcquireContextA(ProvHandle* provider, const char* container,
                                          const char* providerName, Dword type, Dword flags)
{
    return capistub_CryptAcquireContextA(provider, container, providerName, type, flags);
}

CAPISTUB_EXPORT Bool CryptReleaseContext(ProvHandle provider, Dword flags)
{
    return capistub_CryptReleaseContext(provider, flags);
}

CAPISTUB_EXPORT Bool CryptGetProvParam(ProvHandle provider, Dword param, uint8_t* data, Dword* length,
                                       Dword flags)
{
    return capistub_CryptGetProvParam(provider, param, data, length, flags);
}

CAPISTUB_EXPORT Bool CryptSetProvParam(ProvHandle provider, Dword param, const uint8_t* data, Dword flags)
{
    return capistub_CryptSetProvParam(provider, param, data, flags);
}

CAPISTUB_EXPORT Bool CryptGenKey(ProvHandle provider, Dword algorithmId, Dword flags, KeyHandle* key)
{
    return capistub_CryptGenKey(provider, algorithmId, flags, key);
}

CAPISTUB_EXPORT Bool CryptGetUserKey(ProvHandle provider, Dword keySpec, KeyHandle* key)
{
    return capistub_CryptGetUserKey(provider, keySpec, key);
}

CAPISTUB_EXPORT Bool CryptImportKey(ProvHandle provider, const uint8_t* data, Dword length, KeyHandle pubKey,
                                    Dword flags, KeyHandle* key)
{
    return capistub_CryptImportKey(provider, data, length, pubKey, flags, key);
}

CAPISTUB_EXPORT Bool CryptDestroyKey(KeyHandle key)
{
    return capistub_CryptDestroyKey(key);
}

CAPISTUB_EXPORT Bool CryptGetKeyParam(KeyHandle key, Dword param, uint8_t* data, Dword* length, Dword flags)
{
    return capistub_CryptGetKeyParam(key, param, data, length, flags);
}

CAPISTUB_EXPORT Bool CryptSetKeyParam(KeyHandle key, Dword param, const uint8_t* data, Dword flags)
{
    return capistub_CryptSetKeyParam(key, param, data, flags);
}

CAPISTUB_EXPORT Bool CryptExportKey(KeyHandle key, KeyHandle expKey, Dword blobType, Dword flags,
                                    uint8_t* data, Dword* length)
{
    return capistub_CryptExportKey(key, expKey, blobType, flags, data, length);
}

CAPISTUB_EXPORT Bool CryptCreateHash(ProvHandle provider, Dword algorithmId, KeyHandle key, Dword flags,
                                     HashHandle* hash)
{
    return capistub_CryptCreateHash(provider, algorithmId, key, flags, hash);
}

CAPISTUB_EXPORT Bool CryptDestroyHash(HashHandle hash)
{
    return capistub_CryptDestroyHash(hash);
}

CAPISTUB_EXPORT Bool CryptHashData(HashHandle hash, const uint8_t* data, Dword length, Dword flags)
{
    return capistub_CryptHashData(hash, data, length, flags);
}

CAPISTUB_EXPORT Bool CryptSignHashA(HashHandle hash, Dword keySpec, const char* description, Dword flags,
                                    uint8_t* signature, Dword* length)
{
    return capistub_CryptSignHashA(hash, keySpec, description, flags, signature, length);
}

CAPISTUB_EXPORT Bool CryptVerifySignatureA(HashHandle hash, const uint8_t* signature, Dword length,
                                           KeyHandle pubKey, const char* description, Dword flags)
{
    return capistub_CryptVerifySignatureA(hash, signature, length, pubKey, description, flags);
}

CAPISTUB_EXPORT Bool CryptGetHashParam(HashHandle hash, Dword param, uint8_t* data, Dword* length,
                                       Dword flags)
{
    return capistub_CryptGetHashParam(hash, param, data, length, flags);
}

CAPISTUB_EXPORT Bool CryptSetHashParam(HashHandle hash, Dword param, const uint8_t* data, Dword flags)
{
    return capistub_CryptSetHashParam(hash, param, data, flags);
}

CAPISTUB_EXPORT Dword GetLastError()
{
    return capistub_GetLastError();
}
