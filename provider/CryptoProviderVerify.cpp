// Certificates, verification and digest engines through the provider.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

bool CryptoProviderRU::verifyRawSign(const zs::Bytes&, const zs::Bytes&, const PublicKey&, std::string_view, std::string_view, std::string_view, bool)
{
    throw FunctionNotImplemented();
}

bool CryptoProviderRU::verifyDetachedSign(const zs::Bytes&, const zs::Bytes&, std::string_view, bool, const PublicKey&, std::string_view)
{
    throw FunctionNotImplemented();
}

bool CryptoProviderRU::verifyAttachedSign(const zs::Bytes&, std::string_view, bool, const PublicKey&, std::string_view)
{
    throw FunctionNotImplemented();
}

zs::Bytes CryptoProviderRU::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

std::vector<X509> CryptoProviderRU::certificates(CertType)
{
    throw FunctionNotImplemented();
}

KeyInfo CryptoProviderRU::setKeyByCertificate(const zs::Bytes&)
{
    throw FunctionNotImplemented();
}

X509 CryptoProviderRU::getCertificate()
{
    throw FunctionNotImplemented();
}

bool CryptoProviderRU::verifyPkcs10Sign(const zs::Bytes&, std::string_view)
{
    throw FunctionNotImplemented();
}

void CryptoProviderRU::initDigestEngine(std::string_view)
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> CryptoProviderRU::digestEngine()
{
    throw FunctionNotImplemented();
}
