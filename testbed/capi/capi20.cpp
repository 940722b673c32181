// libcapi20: certificate and message functions, forwarded to the test CSP.
#include "CapiStub.h"

CAPISTUB_EXPORT Bool CryptEncryptMessage(EncryptMessageParaRecord* para, Dword recipientCount,
                                         const CertContextRecord** recipients, const uint8_t* data,
                                         Dword length, uint8_t* encrypted, Dword* encryptedLength)
{
    return capistub_CryptEncryptMessage(para, recipientCount, recipients, data, length, encrypted,
                                        encryptedLength);
}

CAPISTUB_EXPORT Bool CryptDecryptMessage(DecryptMessageParaRecord* para, const uint8_t* encrypted,
                                         Dword encryptedLength, uint8_t* decrypted, Dword* decryptedLength,
                                         const CertContextRecord** certificate)
{
    return capistub_CryptDecryptMessage(para, encrypted, encryptedLength, decrypted, decryptedLength,
                                        certificate);
}

CAPISTUB_EXPORT Bool CryptVerifyDetachedMessageSignature(VerifyMessageParaRecord* para, Dword signerIndex,
                                                         const uint8_t* signature, Dword length,
                                                         Dword contentCount, const uint8_t** contents,
                                                         Dword* contentLengths,
                                                         const CertContextRecord** signer)
{
    return capistub_CryptVerifyDetachedMessageSignature(para, signerIndex, signature, length, contentCount,
                                                        contents, contentLengths, signer);
}

CAPISTUB_EXPORT Bool CryptVerifyMessageSignature(VerifyMessageParaRecord* para, Dword signerIndex,
                                                 const uint8_t* signedData, Dword length, uint8_t* decoded,
                                                 Dword* decodedLength, const CertContextRecord** signer)
{
    return capistub_CryptVerifyMessageSignature(para, signerIndex, signedData, length, decoded, decodedLength,
                                                signer);
}

CAPISTUB_EXPORT const CertContextRecord* CertCreateCertificateContext(Dword encodingType,
                                                                      const uint8_t* encoded, Dword length)
{
    return capistub_CertCreateCertificateContext(encodingType, encoded, length);
}

CAPISTUB_EXPORT Bool CertFreeCertificateContext(const CertContextRecord* context)
{
    return capistub_CertFreeCertificateContext(context);
}

CAPISTUB_EXPORT StoreHandle CertOpenStore(const char* storeProvider, Dword encodingType, ProvHandle provider,
                                          Dword flags, const void* para)
{
    return capistub_CertOpenStore(storeProvider, encodingType, provider, flags, para);
}

CAPISTUB_EXPORT Bool CertCloseStore(StoreHandle store, Dword flags)
{
    return capistub_CertCloseStore(store, flags);
}

CAPISTUB_EXPORT Bool CertAddCertificateContextToStore(StoreHandle store, const CertContextRecord* context,
                                                      Dword disposition, const CertContextRecord** added)
{
    return capistub_CertAddCertificateContextToStore(store, context, disposition, added);
}

CAPISTUB_EXPORT Bool CertSetCertificateContextProperty(const CertContextRecord* context, Dword property,
                                                       Dword flags, const void* data)
{
    return capistub_CertSetCertificateContextProperty(context, property, flags, data);
}

CAPISTUB_EXPORT const CertContextRecord* CertFindCertificateInStore(StoreHandle store, Dword encodingType,
                                                                    Dword findFlags, Dword findType,
                                                                    const void* findPara,
                                                                    const CertContextRecord* previous)
{
    return capistub_CertFindCertificateInStore(store, encodingType, findFlags, findType, findPara, previous);
}

CAPISTUB_EXPORT const CertContextRecord* CertEnumCertificatesInStore(StoreHandle store,
                                                                     const CertContextRecord* previous)
{
    return capistub_CertEnumCertificatesInStore(store, previous);
}

CAPISTUB_EXPORT Bool CertAddEncodedCertificateToStore(StoreHandle store, Dword encodingType,
                                                      const uint8_t* encoded, Dword length, Dword disposition,
                                                      const CertContextRecord** added)
{
    return capistub_CertAddEncodedCertificateToStore(store, encodingType, encoded, length, disposition,
                                                     added);
}
