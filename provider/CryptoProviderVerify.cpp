// Certificates, verification and digest engines through the provider.

#include "provider/CryptoProviderRU.h"

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "pki/AlgorithmIds.h"
#include "pki/Pem.h"
#include "pki/Pkcs10.h"
#include "pki/Pkcs7.h"
#include "pki/X509.h"
#include "provider/DigestEngine.h"
#include "provider/DigestEngineFactory.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "provider/VerifySignEngine.h"
#include "provider/VerifySignFactories.h"

namespace {

zs::Bytes certificateDer(const zs::Bytes& bytes)
{
    return cert::isPemFormat(bytes) ? conv::pem_to_x509(bytes) : bytes;
}

// Whether every signer carries a certificate of the caller's key, in the byte order of the mode.
bool signersHaveKey(const std::vector<SignerInfo>& signers, const PublicKey& publicKey, bool velmo)
{
    const KeyByteOrder order = velmo ? KeyByteOrder::STORE : KeyByteOrder::X509;
    for (const SignerInfo& signer : signers) {
        const X509 certificate = signer.x509();
        if (certificate.empty() || certificate.publicKey(order) != publicKey) {
            return false;
        }
    }
    return true;
}

} // namespace

std::shared_ptr<KeyStore> CryptoProviderRU::anyHardwareDevice(std::string_view cryptoType)
{
    const auto find = [&]() -> std::shared_ptr<KeyStore> {
        for (const auto& [id, store] : keyStores()) {
            if (store != nullptr && store->type() == KEY_STORE_TOKEN && store->cryptoType() == cryptoType) {
                return store;
            }
        }
        return nullptr;
    };
    if (auto device = find()) {
        return device;
    }
    keyStoreList(KEY_STORE_TOKEN);
    if (auto device = find()) {
        return device;
    }
    throw DeviceNotFound();
}

std::shared_ptr<VerifySignEngine> CryptoProviderRU::verifySignEngine(std::string_view cryptoType)
{
    if (cryptoType.starts_with("rutoken_") || cryptoType == "jacarta_2") {
        // The device becomes the current store, which drops the current key of another store; the
        // Java flow relies on a verification leaving the token selected.
        const std::shared_ptr<KeyStore> device = anyHardwareDevice(cryptoType);
        selectKeyStore(KEY_STORE_TOKEN, device->id(), false);
        return getVerifySignEngineHardware(device);
    }
    if (cryptoType == "messagepro") {
        const std::shared_ptr<KeyStore> store = currentKeyStore();
        if (store->type() != KEY_STORE_MESSAGEPRO) {
            throw KeyStoreNotSelected();
        }
        return getVerifySignEngineMessagePro(store);
    }
    return getVerifySignEngineSoftware(cryptoType);
}

bool CryptoProviderRU::verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature,
                                     const PublicKey& publicKey, std::string_view signAlgorithmOid,
                                     std::string_view paramsOid, std::string_view cryptoType, bool velmo)
{
    zs::Logger logger("CryptoProviderRU::verifyRawSign");
    const AlgorithmId algorithm = findSignAlgorithmId(ObjectIdentifier(std::string(signAlgorithmOid)));
    return verifySignEngine(cryptoType)
        ->verifyRawSign(data, signature, publicKey, algorithm, paramsOid, velmo);
}

bool CryptoProviderRU::verifyDetachedSign(const zs::Bytes& data, const zs::Bytes& cms,
                                          std::string_view cryptoType, bool velmo, const PublicKey& publicKey,
                                          std::string_view paramsOid)
{
    zs::Logger logger("CryptoProviderRU::verifyDetachedSign");
    const Pkcs7 message(cms, pkcs7::formatOf(velmo));
    const std::shared_ptr<VerifySignEngine> engine = verifySignEngine(cryptoType);
    const std::vector<SignerInfo> signers = message.signerInfos();
    if (!message.certificates().empty()) {
        // Signers are checked under their own certificates; a caller who names a key also asks
        // that those certificates be of that key.
        if (!publicKey.empty() && !signersHaveKey(signers, publicKey, velmo)) {
            return false;
        }
        return engine->verifyCades(data, signers);
    }
    return engine->verifyCmsSign(data, signers, velmo, publicKey, paramsOid);
}

bool CryptoProviderRU::verifyAttachedSign(const zs::Bytes& cms, std::string_view cryptoType, bool velmo,
                                          const PublicKey& publicKey, std::string_view paramsOid)
{
    const Pkcs7 message(cms, pkcs7::formatOf(velmo));
    return verifyDetachedSign(message.content(), cms, cryptoType, velmo, publicKey, paramsOid);
}

bool CryptoProviderRU::verifyPkcs10Sign(const zs::Bytes& request, std::string_view cryptoType)
{
    zs::Logger logger("CryptoProviderRU::verifyPkcs10Sign");
    const Pkcs10 pkcs10(pkcs10::isPemFormat(request) ? pkcs10::pem_to_der(request) : request);
    const AlgorithmId algorithm = findSignAlgorithmId(pkcs10.signAlgorithmOid());
    const SubjectPublicKeyInfo info = pkcs10.publicKeyInfo();
    return verifySignEngine(cryptoType)
        ->verifyRawSign(pkcs10.certRequestInfo(), pkcs10.signature(), info.key, algorithm,
                        info.publicKeyParamSet.text(), false);
}

zs::Bytes CryptoProviderRU::importCertificate(const zs::Bytes& certificate, CertType certType)
{
    zs::Logger logger("CryptoProviderRU::importCertificate");
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    if (certType == CERT_USER) {
        const zs::Bytes der = certificateDer(certificate);
        const std::shared_ptr<KeyRecord> key = currentKey();
        if (!key->isChangeable()) {
            throw AccessDenied();
        }
        X509 x509({}, der);
        const bool messagePro = store->type() == KEY_STORE_MESSAGEPRO;
        if (!messagePro && x509.publicKey(KeyByteOrder::X509) != store->publicKey(key, KeyByteOrder::X509)) {
            throw InvalidKeyForCertificate();
        }
        const zs::Bytes id = store->importUserCertificate(key, der);
        x509.setId(id);
        key->setX509(x509);
        store->addX509(x509, CERT_USER);
        if (messagePro) {
            setCurrentKeyAlias(store->findKeyByCertificate(id, true)->alias());
        }
        return id;
    }
    if (certType == CERT_CRL) {
        store->importCertificateCrl(crl::isPemFormat(certificate) ? crl::pem_to_x509(certificate)
                                                                  : certificate);
        return {};
    }
    const zs::Bytes der = certificateDer(certificate);
    const zs::Bytes id = store->importCertificate(der, certType);
    store->addX509(X509(id, der), certType);
    return id;
}

void CryptoProviderRU::deleteCertificate(const zs::Bytes& certificateId, CertType certType)
{
    zs::Logger logger("CryptoProviderRU::deleteCertificate");
    const std::shared_ptr<KeyStore> store = currentKeyStore();
    if (certType == CERT_USER) {
        const std::shared_ptr<KeyRecord> key = currentKey();
        if (!key->isChangeable()) {
            throw AccessDenied();
        }
        store->deleteUserCertificate(key);
        key->setX509(X509());
        if (store->type() == KEY_STORE_MESSAGEPRO) {
            setCurrentKeyAlias(store->id());
        }
    } else {
        store->deleteCertificate(certificateId, certType);
    }
    store->removeX509(certificateId, certType);
}

std::vector<X509> CryptoProviderRU::certificates(CertType certType)
{
    return currentKeyStore()->certificates(certType);
}

KeyInfo CryptoProviderRU::setKeyByCertificate(const zs::Bytes& certificateId)
{
    zs::Logger logger("CryptoProviderRU::setKeyByCertificate");
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::shared_ptr<KeyStore> store = currentKeyStore();
        if (store->type() != KEY_STORE_MESSAGEPRO) {
            store->findCertificate(certificateId, {CERT_USER}, true);
        }
        setCurrentKeyAlias(store->findKeyByCertificate(certificateId, true)->alias());
    }
    // The description is read under the lock again, by the key operations.
    return getKeyInfo();
}

X509 CryptoProviderRU::getCertificate()
{
    try {
        return currentKey()->x509();
    } catch (...) {
        return X509();
    }
}

void CryptoProviderRU::initDigestEngine(std::string_view cryptoType)
{
    setDigestEngineState(getDigestEngine(cryptoType));
}

std::shared_ptr<DigestEngine> CryptoProviderRU::digestEngine()
{
    return digestEngineState();
}
