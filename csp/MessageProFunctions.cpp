#include "csp/MessageProFunctions.h"

#include <array>
#include <vector>

#include "common/DynamicLibrary.h"

namespace mespro {

int (*pkcs7Init)(const char*, int) = nullptr;
int (*pkcs7Final)() = nullptr;
int (*pseGeneration)(const char*, const char*, const char*, int) = nullptr;
int (*pseErase)(const char*) = nullptr;
int (*pseChangePassword)(const char*, const char*, const char*) = nullptr;
int (*setNewKeysAlgorithm)(const char*) = nullptr;
int (*newKeysGenerationEx)(const char*, const char*, const char*, const char*, const char*) = nullptr;
int (*changePrivateKeyPasswordEx)(const char*, const char*, const char*, const char*, const char*) = nullptr;
int (*addPsePrivateKey)(const char*, const char*) = nullptr;
int (*addPsePrivateKeyEx)(const char*, const char*, const char*, const char*) = nullptr;
int (*addPsePrivateKeys)(const char*, const char*) = nullptr;
int (*clearPrivateKeys)() = nullptr;
char* (*getPrivateKeyAlgorithm)(const char*, const char*, const char*, const char*) = nullptr;
int (*setCertificateRequestFlags)(int) = nullptr;
int (*getCertificateRequestFlags)() = nullptr;
int (*setDistinguishedNameAttribute)(const char*, const char*) = nullptr;
int (*resetDistinguishedName)() = nullptr;
int (*setKeyUsage)(uint32_t, uint8_t) = nullptr;
int (*addCertificatePolicy)(const char*, uint8_t) = nullptr;
int (*setBasicConstraints)(uint8_t, uint8_t) = nullptr;
int (*addExtendedKeyUsage)(const char*, uint8_t) = nullptr;
int (*setSubjectSignTool)() = nullptr;
int (*resetExtensions)() = nullptr;
int (*makePseCertificateRequest)(const char*, const char*, const char*, const char*, const char*) = nullptr;
int (*addCertificate)(const char*) = nullptr;
int (*addCertificates)(const char*) = nullptr;
int (*clearCertificates)() = nullptr;
int (*getCertificateBySerial)(const char*, char**, uint32_t*) = nullptr;
int (*addCA)(const char*) = nullptr;
int (*addCAs)(const char*) = nullptr;
int (*clearCAs)() = nullptr;
int (*addCRLs)(const char*) = nullptr;
int (*clearCRLs)() = nullptr;
int (*getCertificateInfo)(const char*, int, char**, uint32_t*) = nullptr;
int (*certAndPsePrivateKeyMatch)(const char*, const char*) = nullptr;
int (*certAndPsePrivateKeyMatchBufferEx)(const char*, uint32_t, const char*, const char*) = nullptr;
int (*certAndPsePrivateKeysMatch)(const char*, const char*, char*, const char*) = nullptr;
int (*getCertPublicKeyAlgorithm)(const char*, uint32_t, char**) = nullptr;
int (*getCertificateSerial)(const char*, uint32_t, char**) = nullptr;
int (*convertEncodedObject)(int, const char*, uint32_t, int, char**, uint32_t*, int) = nullptr;
void* (*getSignCtx)() = nullptr;
int (*freeSignCtx)(void*) = nullptr;
int (*setDigestAlgorithm)(void*, const char*) = nullptr;
int (*addSigner)(void*, int, const void*, void*) = nullptr;
int (*signBufferEx)(void*, const char*, uint32_t, char**, uint32_t*, int) = nullptr;
int (*checkBufferSignEx)(void*, const char*, uint32_t, void*, void*, void*, const char*, uint32_t) = nullptr;
int (*fileExists)(const char*) = nullptr;
int (*mpCopyFile)(const char*, const char*, int) = nullptr;
int (*getMessageProLastError)() = nullptr;
void* (*allocBuffer)(uint32_t) = nullptr;
int (*freeBuffer)(void*) = nullptr;
int (*eraseAndRemoveFile)(const char*) = nullptr;
int (*copyCertificate)(const char*, const char*, int) = nullptr;
const char* (*getKeyFileNameForPassword)() = nullptr;
int (*setInputCodePage)(int) = nullptr;
int (*setTokenPinCallbackFun)(PasswordCallback) = nullptr;
int (*getTokenInfo)(const char*, int, char*, uint32_t*) = nullptr;
int (*tokenInserted)(const char*) = nullptr;
int (*setPsePasswordCallbackFun)(PasswordCallback) = nullptr;
int (*setKeysPasswordCallbackFun)(PasswordCallback) = nullptr;

namespace {

struct Entry
{
    const char* name;
    void* (*get)();
    void (*set)(void*);
};

#define MORVANE_MESPRO_ENTRY(name, pointer)                                                                  \
    Entry                                                                                                    \
    {                                                                                                        \
        name, [] { return reinterpret_cast<void*>(pointer); },                                               \
            [](void* address) { pointer = reinterpret_cast<decltype(pointer)>(address); }                    \
    }

const std::array<Entry, FUNCTION_COUNT> ENTRIES = {
    MORVANE_MESPRO_ENTRY("PKCS7Init", pkcs7Init),
    MORVANE_MESPRO_ENTRY("PKCS7Final", pkcs7Final),
    MORVANE_MESPRO_ENTRY("PSE_Generation", pseGeneration),
    MORVANE_MESPRO_ENTRY("PSE_Erase", pseErase),
    MORVANE_MESPRO_ENTRY("PSE_ChangePassword", pseChangePassword),
    MORVANE_MESPRO_ENTRY("SetNewKeysAlgorithm", setNewKeysAlgorithm),
    MORVANE_MESPRO_ENTRY("NewKeysGenerationEx", newKeysGenerationEx),
    MORVANE_MESPRO_ENTRY("ChangePrivateKeyPasswordEx", changePrivateKeyPasswordEx),
    MORVANE_MESPRO_ENTRY("AddPSEPrivateKey", addPsePrivateKey),
    MORVANE_MESPRO_ENTRY("AddPSEPrivateKeyEx", addPsePrivateKeyEx),
    MORVANE_MESPRO_ENTRY("AddPSEPrivateKeys", addPsePrivateKeys),
    MORVANE_MESPRO_ENTRY("ClearPrivateKeys", clearPrivateKeys),
    MORVANE_MESPRO_ENTRY("GetPrivateKeyAlgorithm", getPrivateKeyAlgorithm),
    MORVANE_MESPRO_ENTRY("SetCertificateRequestFlags", setCertificateRequestFlags),
    MORVANE_MESPRO_ENTRY("GetCertificateRequestFlags", getCertificateRequestFlags),
    MORVANE_MESPRO_ENTRY("SetDistinguishedNameAttribute", setDistinguishedNameAttribute),
    MORVANE_MESPRO_ENTRY("ResetDistinguishedName", resetDistinguishedName),
    MORVANE_MESPRO_ENTRY("SetKeyUsage", setKeyUsage),
    MORVANE_MESPRO_ENTRY("AddCertificatePolicy", addCertificatePolicy),
    MORVANE_MESPRO_ENTRY("SetBasicConstraints", setBasicConstraints),
    MORVANE_MESPRO_ENTRY("AddExtendedKeyUsage", addExtendedKeyUsage),
    MORVANE_MESPRO_ENTRY("SetSubjectSignTool", setSubjectSignTool),
    MORVANE_MESPRO_ENTRY("ResetExtensions", resetExtensions),
    MORVANE_MESPRO_ENTRY("MakePSECertificateRequest", makePseCertificateRequest),
    MORVANE_MESPRO_ENTRY("AddCertificate", addCertificate),
    MORVANE_MESPRO_ENTRY("AddCertificates", addCertificates),
    MORVANE_MESPRO_ENTRY("ClearCertificates", clearCertificates),
    MORVANE_MESPRO_ENTRY("GetCertificateBySerial", getCertificateBySerial),
    MORVANE_MESPRO_ENTRY("AddCA", addCA),
    MORVANE_MESPRO_ENTRY("AddCAs", addCAs),
    MORVANE_MESPRO_ENTRY("ClearCAs", clearCAs),
    MORVANE_MESPRO_ENTRY("AddCRLs", addCRLs),
    MORVANE_MESPRO_ENTRY("ClearCRLs", clearCRLs),
    MORVANE_MESPRO_ENTRY("GetCertificateInfo", getCertificateInfo),
    MORVANE_MESPRO_ENTRY("CertAndPSEPrivateKeyMatch", certAndPsePrivateKeyMatch),
    MORVANE_MESPRO_ENTRY("CertAndPSEPrivateKeyMatchBufferEx", certAndPsePrivateKeyMatchBufferEx),
    MORVANE_MESPRO_ENTRY("CertAndPSEPrivateKeysMatch", certAndPsePrivateKeysMatch),
    MORVANE_MESPRO_ENTRY("GetCertPublicKeyAlgorithm", getCertPublicKeyAlgorithm),
    MORVANE_MESPRO_ENTRY("GetCertificateSerial", getCertificateSerial),
    MORVANE_MESPRO_ENTRY("ConvertEncodedObject", convertEncodedObject),
    MORVANE_MESPRO_ENTRY("GetSignCTX", getSignCtx),
    MORVANE_MESPRO_ENTRY("FreeSignCTX", freeSignCtx),
    MORVANE_MESPRO_ENTRY("SetDigestAlgorithm", setDigestAlgorithm),
    MORVANE_MESPRO_ENTRY("AddSigner", addSigner),
    MORVANE_MESPRO_ENTRY("SignBufferEx", signBufferEx),
    MORVANE_MESPRO_ENTRY("CheckBufferSignEx", checkBufferSignEx),
    MORVANE_MESPRO_ENTRY("FileExists", fileExists),
    MORVANE_MESPRO_ENTRY("MP_CopyFile", mpCopyFile),
    MORVANE_MESPRO_ENTRY("GetMessageProLastError", getMessageProLastError),
    MORVANE_MESPRO_ENTRY("AllocBuffer", allocBuffer),
    MORVANE_MESPRO_ENTRY("FreeBuffer", freeBuffer),
    MORVANE_MESPRO_ENTRY("EraseAndRemoveFile", eraseAndRemoveFile),
    MORVANE_MESPRO_ENTRY("CopyCertificate", copyCertificate),
    MORVANE_MESPRO_ENTRY("GetKeyFileNameForPassword", getKeyFileNameForPassword),
    MORVANE_MESPRO_ENTRY("SetInputCodePage", setInputCodePage),
    MORVANE_MESPRO_ENTRY("SetTokenPinCallbackFun", setTokenPinCallbackFun),
    MORVANE_MESPRO_ENTRY("GetTokenInfo", getTokenInfo),
    MORVANE_MESPRO_ENTRY("TokenInserted", tokenInserted),
    MORVANE_MESPRO_ENTRY("SetPSEPasswordCallbackFun", setPsePasswordCallbackFun),
    MORVANE_MESPRO_ENTRY("SetKeysPasswordCallbackFun", setKeysPasswordCallbackFun),
};

#undef MORVANE_MESPRO_ENTRY

} // namespace

const char* functionName(size_t index)
{
    return ENTRIES.at(index).name;
}

void bindFunctions(const DynamicLibrary& library)
{
    std::vector<void*> addresses;
    addresses.reserve(ENTRIES.size());
    for (const Entry& entry : ENTRIES)
        addresses.push_back(library.getFunction(entry.name));
    for (size_t i = 0; i < ENTRIES.size(); ++i)
        ENTRIES[i].set(addresses[i]);
}

void unbindFunctions() noexcept
{
    for (const Entry& entry : ENTRIES)
        entry.set(nullptr);
}

bool allUnbound() noexcept
{
    for (const Entry& entry : ENTRIES)
        if (entry.get() != nullptr)
            return false;
    return true;
}

} // namespace mespro
