// CMS signature checks through libcrypto (the signer's certificate taken from the message, no
// chain check); encryption and encoded-certificate adding are bound but not offered.
#include <openssl/bio.h>
#include <openssl/cms.h>

#include "StubState.h"

using namespace stub;

namespace {

Bool notSupported(const char* function)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter(function)) {
        return fail(*failure);
    }
    return fail(NTE_NOT_SUPPORTED);
}

bool validParameters(const VerifyMessageParaRecord* para, Dword signerIndex)
{
    return para != nullptr && para->size == sizeof(VerifyMessageParaRecord) &&
           para->encodingType == ENCODING_X509_PKCS7 && para->getSignerCertificate == nullptr &&
           signerIndex == 0;
}

// Checks the message's signatures over its own content, or over the detached one when given.
Bool verifyCms(const uint8_t* message, Dword length, const uint8_t* content, Dword contentLength)
{
    if (message == nullptr || length == 0) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const unsigned char* cursor = message;
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(length));
    if (cms == nullptr) {
        return fail(CRYPT_E_ASN1_BADTAG);
    }
    BIO* detached = content == nullptr ? nullptr : BIO_new_mem_buf(content, static_cast<int>(contentLength));
    const bool valid =
        CMS_verify(cms, nullptr, nullptr, detached, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    BIO_free(detached);
    CMS_ContentInfo_free(cms);
    return valid ? 1 : fail(NTE_BAD_SIGNATURE);
}

} // namespace

Bool capistub_CryptEncryptMessage(EncryptMessageParaRecord*, Dword, const CertContextRecord**, const uint8_t*,
                                  Dword, uint8_t*, Dword*)
{
    return notSupported("CryptEncryptMessage");
}

Bool capistub_CryptDecryptMessage(DecryptMessageParaRecord*, const uint8_t*, Dword, uint8_t*, Dword*,
                                  const CertContextRecord**)
{
    return notSupported("CryptDecryptMessage");
}

Bool capistub_CryptVerifyDetachedMessageSignature(VerifyMessageParaRecord* para, Dword signerIndex,
                                                  const uint8_t* signature, Dword length, Dword contentCount,
                                                  const uint8_t** contents, Dword* contentLengths,
                                                  const CertContextRecord** signer)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptVerifyDetachedMessageSignature")) {
        return fail(*failure);
    }
    if (!validParameters(para, signerIndex) || contentCount != 1 || contents == nullptr ||
        contentLengths == nullptr || signer != nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    static const uint8_t NOTHING = 0;
    return verifyCms(signature, length, contents[0] == nullptr ? &NOTHING : contents[0], contentLengths[0]);
}

Bool capistub_CryptVerifyMessageSignature(VerifyMessageParaRecord* para, Dword signerIndex,
                                          const uint8_t* signedData, Dword length, uint8_t* decoded,
                                          Dword* decodedLength, const CertContextRecord** signer)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptVerifyMessageSignature")) {
        return fail(*failure);
    }
    if (!validParameters(para, signerIndex) || decoded != nullptr || decodedLength != nullptr ||
        signer != nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    return verifyCms(signedData, length, nullptr, 0);
}

Bool capistub_CertAddEncodedCertificateToStore(StoreHandle, Dword, const uint8_t*, Dword, Dword,
                                               const CertContextRecord**)
{
    return notSupported("CertAddEncodedCertificateToStore");
}
