// Certificates, requests and signatures of the MessagePro stand-in.

#include <cstdlib>

#include "mesprox_state.h"

using namespace mesprox;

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
