#include "csp/CryptoApi.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

namespace {

// No signer-certificate callback: the CSP takes the signer's certificate from the message.
VerifyMessageParaRecord verifyParameters()
{
    return VerifyMessageParaRecord{sizeof(VerifyMessageParaRecord), ENCODING_X509_PKCS7, 0, nullptr, nullptr};
}

} // namespace

bool verifyMessageSignature(const zs::Bytes& message)
{
    VerifyMessageParaRecord parameters = verifyParameters();
    return Wrapper::instance()->CryptVerifyMessageSignature(&parameters, 0, message.data(),
                                                            static_cast<Dword>(message.size()), nullptr,
                                                            nullptr, nullptr) != 0;
}

bool verifyDetachedMessageSignature(const zs::Bytes& content, const zs::Bytes& signature)
{
    VerifyMessageParaRecord parameters = verifyParameters();
    const uint8_t* contents[] = {content.data()};
    Dword lengths[] = {static_cast<Dword>(content.size())};
    return Wrapper::instance()->CryptVerifyDetachedMessageSignature(&parameters, 0, signature.data(),
                                                                    static_cast<Dword>(signature.size()), 1,
                                                                    contents, lengths, nullptr) != 0;
}

} // namespace capi
