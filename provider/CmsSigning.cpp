#include "provider/CmsSigning.h"

#include "provider/KeyStore.h"

std::vector<pkcs9::Attributes> generateSignedAttributes(const std::shared_ptr<KeyStore>& keyStore,
                                                        const std::vector<DataForSign>& documents,
                                                        const X509& certificate,
                                                        const AlgorithmId& digestAlgorithm,
                                                        const zs::Bytes& signerId, bool velmoMode)
{
    const CmsDigestFunction digest = [&keyStore](const zs::Bytes& data, const AlgorithmId& algorithm,
                                                 Endian endian, const std::string& paramSet) {
        return keyStore->digest(data, algorithm, endian, paramSet);
    };
    return generateSignedAttributes(digest, documents, certificate, digestAlgorithm, signerId, velmoMode);
}
