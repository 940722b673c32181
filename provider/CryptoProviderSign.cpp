// Signing, public keys, certificate requests and document confirmation through the provider.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

std::vector<zs::Bytes> CryptoProviderRU::rawSign(const std::vector<zs::Bytes>&, bool, const std::vector<AlgorithmId>&)
{
    throw FunctionNotImplemented();
}

std::vector<zs::Bytes> CryptoProviderRU::cmsSign(const std::vector<DataForSign>&, bool)
{
    throw FunctionNotImplemented();
}

PublicKey CryptoProviderRU::getPublicKey(KeyByteOrder)
{
    throw FunctionNotImplemented();
}

SubjectPublicKeyInfo CryptoProviderRU::getSubjectPublicKeyInfo()
{
    throw FunctionNotImplemented();
}

X509 CryptoProviderRU::createSelfSignedCertificate(const zs::Bytes&, uint64_t, const ValidityPeriod&)
{
    throw FunctionNotImplemented();
}

zs::Bytes CryptoProviderRU::createPkcs10(const SubjectDN&, Extensions&, bool, const AlgorithmId&)
{
    throw FunctionNotImplemented();
}

zs::Bytes CryptoProviderRU::pkcs10Sign(const zs::Bytes&, bool, const AlgorithmId&)
{
    throw FunctionNotImplemented();
}

zs::Bytes CryptoProviderRU::confirm(const zs::Bytes&, const std::vector<Pkcs9Attribute>&)
{
    throw FunctionNotImplemented();
}
