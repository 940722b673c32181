// Signing, public keys, certificate requests and document confirmation through the provider.

#include "provider/CryptoProviderRU.h"

#include <exception>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsSignUtils.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs10.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9Builders.h"
#include "pki/SignerInfo.h"
#include "pki/TbsCertificate.h"
#include "provider/CmsSigning.h"
#include "provider/ConfirmationDevice.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

namespace {

// Verifies requests of every non-RSA key with the module's software slot.
constexpr std::string_view SOFTWARE_VERIFIER = "vizizo";

void refuseGost2001(const KeyRecord& key)
{
    if (isGost34102001(key.signAlgorithm())) {
        throw UnsupportedAlgorithm(GOST_R_3410_2001.name());
    }
}

} // namespace

std::vector<zs::Bytes> CryptoProviderRU::rawSign(const std::vector<zs::Bytes>& data, bool velmo,
                                                 const std::vector<AlgorithmId>& digestAlgorithms)
{
    // The key first: with nothing selected the answer is "no key", as for the key information.
    const auto key = currentKey();
    key->check();
    return currentKeyStore()->rawSign(key, data, velmo, digestAlgorithms);
}

std::vector<zs::Bytes> CryptoProviderRU::cmsSign(const std::vector<DataForSign>& data, bool velmo)
{
    const auto store = currentKeyStore();
    const auto key = currentKey();
    key->check();

    X509 certificate = key->x509();
    if (!velmo && certificate.empty()) {
        // A store without the key's certificate, or one that cannot search, still signs; the
        // signer is then named by the key's external id. Any other failure of the lookup (a
        // module error, a lost login) fails the call: a message without its signer's certificate
        // would be refused by its reader.
        try {
            certificate = store->findCertificateByKey(key);
            key->setX509(certificate);
        } catch (const CertificateNotFound&) {
            certificate = X509();
        } catch (const FunctionNotImplemented&) {
            certificate = X509();
        }
    }
    const zs::Bytes signerId =
        certificate.empty() ? conv::int_to_binary(key->externalId()) : certificate.serial();

    const auto attributes =
        generateSignedAttributes(store, data, certificate, key->digestAlgorithm(), signerId, velmo);
    return formCms(store->cmsSign(key, attributes, velmo), data, velmo);
}

PublicKey CryptoProviderRU::getPublicKey(KeyByteOrder order)
{
    const auto store = currentKeyStore();
    return store->publicKey(currentKey(), order);
}

SubjectPublicKeyInfo CryptoProviderRU::getSubjectPublicKeyInfo()
{
    const auto store = currentKeyStore();
    return store->getSubjectPublicKeyInfo(currentKey());
}

X509 CryptoProviderRU::createSelfSignedCertificate(const zs::Bytes& request, uint64_t serial,
                                                   const ValidityPeriod& validity)
{
    const zs::Bytes der = pkcs10::isPemFormat(request) ? pkcs10::pem_to_der(request) : request;
    const Pkcs10 pkcs10(der);

    const auto store = currentKeyStore();
    const auto key = currentKey();
    const PublicKey publicKey = store->publicKey(key, KeyByteOrder::X509);
    const SubjectPublicKeyInfo requestKey = pkcs10.publicKeyInfo();
    if (requestKey.key != publicKey) {
        throw InvalidKeyForPkcs10();
    }

    const bool rsa = key->signAlgorithm().isRsa();
    const std::string signAlgorithmOid = pkcs10.signAlgorithmOid().toString();
    if (!verifyRawSign(pkcs10.certRequestInfo(), pkcs10.signature(), publicKey, signAlgorithmOid,
                       requestKey.publicKeyParamSet.toString(), rsa ? key->cryptoType() : SOFTWARE_VERIFIER,
                       false)) {
        throw InvalidPkcs10Sign();
    }

    const TbsCertificate tbs(der, conv::int_to_binary(serial), validity);
    std::vector<AlgorithmId> digests;
    if (rsa) {
        digests.push_back(getDigestAlgorithm(findSignAlgorithmId(pkcs10.signAlgorithmOid())));
    }
    const zs::Bytes signature = rawSign({tbs.derEncoding()}, false, digests).at(0);
    return X509(X509::defaultCertId(), tbs, der::encode(signature, 0));
}

zs::Bytes CryptoProviderRU::createPkcs10(const SubjectDN& subject, Extensions& extensions, bool der,
                                         const AlgorithmId& digestAlgorithm)
{
    const auto store = currentKeyStore();
    const auto key = currentKey();
    refuseGost2001(*key);
    return store->createPkcs10(key, subject, extensions, der, digestAlgorithm);
}

zs::Bytes CryptoProviderRU::pkcs10Sign(const zs::Bytes& requestInfo, bool der,
                                       const AlgorithmId& digestAlgorithm)
{
    const auto store = currentKeyStore();
    const auto key = currentKey();
    refuseGost2001(*key);
    return store->pkcs10Sign(key, requestInfo, der, digestAlgorithm);
}

zs::Bytes CryptoProviderRU::confirm(const zs::Bytes& digest, const std::vector<Pkcs9Attribute>& attributes)
{
    const auto store = currentKeyStore();
    auto* device = dynamic_cast<ConfirmationDevice*>(store.get());
    if (device == nullptr) {
        throw KeyStoreNotSelected();
    }

    // The caller hands in the document's digest; it goes into messageDigest as it is.
    const pkcs9::Attributes signedAttributes = pkcs9::generateSignedAttributes(
        digest, parseSignedAttributes(attributes), false, pkcs9::EssCertIdV2(), zs::Bytes(), {});
    const zs::Bytes signature = device->signByDeviceKey(signedAttributes);
    const zs::Bytes serial = device->serialData(false);

    const SignerInfo signer(serial, signature, signedAttributes,
                            GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, GOST_R_3411_2012_512, X509(),
                            pkcs7::VELMO);
    return Pkcs7({signer}, pkcs7::VELMO).derEncoding(false);
}
