// Certificates of the Quorra token's keys: one certificate object per key, tied to it by the alias
// in CKA_ID.

#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"
#include "jni/QuorraCcom.h"
#include "pki/X509.h"
#include "provider/KeyRecord.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"

using pkcs11::attribute;

namespace {

zs::Bytes aliasBytes(const KeyStore::KeyPtr& key)
{
    const std::string alias = key->alias();
    return zs::Bytes(alias.begin(), alias.end());
}

// The X509 class reads lazily: the parts the token object needs are read here, so that a DER that
// is no certificate is refused up front.
X509 parseCertificate(const zs::Bytes& id, const zs::Bytes& der)
{
    X509 parsed(id, der);
    if (parsed.certInfo().size() != 3 || parsed.serial().empty() || parsed.subject().empty()) {
        throw X509ParseError();
    }
    (void)parsed.keyInfo();
    return parsed;
}

} // namespace

zs::Bytes QuorraCcom::importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate)
{
    const KeySession loaded(key, *this);
    const zs::Bytes id = aliasBytes(key);
    // Parsed before anything is destroyed: a bad certificate keeps the earlier one.
    const X509 parsed = parseCertificate(id, certificate);
    const zs::Bytes serial = parsed.serial();
    const zs::Bytes subject = parsed.subject();
    const zs::Bytes x509Type = pkcs11::ulongValue(CKC_X_509);

    const std::shared_ptr<pkcs11::Helper> token = session();
    const pkcs11::Template query{attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_ID, id),
                                 attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE)};
    for (const CK_OBJECT_HANDLE older : token->findObjects(query)) {
        token->deleteObject(older);
    }
    pkcs11::Template full = query;
    full.push_back(attribute(CKA_SERIAL_NUMBER, serial));
    full.push_back(attribute(CKA_SUBJECT, subject));
    full.push_back(attribute(CKA_PRIVATE, pkcs11::TRUE_VALUE));
    full.push_back(attribute(CKA_LABEL, id));
    full.push_back(attribute(CKA_VALUE, certificate));
    full.push_back(attribute(CKA_CERTIFICATE_TYPE, x509Type));
    (void)token->createObject(full);
    return id;
}

void QuorraCcom::deleteUserCertificate(const KeyPtr& key)
{
    deleteUserCertificateInternal(key, *session());
}

void QuorraCcom::deleteUserCertificateInternal(const KeyPtr& key, const pkcs11::Helper& session)
{
    const zs::Bytes id = aliasBytes(key);
    const std::vector<CK_OBJECT_HANDLE> found =
        session.findObjects({attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_ID, id),
                             attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE)});
    if (found.empty()) {
        throw CertificateNotFound();
    }
    session.deleteObject(found.front());
}

zs::Bytes QuorraCcom::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void QuorraCcom::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

std::vector<X509> QuorraCcom::certificateList(CertType certType)
{
    if (certType != CERT_USER) {
        throw FunctionNotImplemented();
    }
    const std::shared_ptr<pkcs11::Helper> token = session();
    std::vector<X509> list;
    for (const CK_OBJECT_HANDLE object : token->findObjects(
             {attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE)})) {
        zs::Bytes id;
        zs::Bytes value;
        try {
            id = token->readAttribute(object, CKA_ID);
            value = token->readAttribute(object, CKA_VALUE);
        } catch (const pkcs11::Exception& error) {
            // Only an object without these attributes is left out: a failure of the session or
            // the token fails the list.
            if (!pkcs11::isObjectAttributeError(error.code())) {
                throw;
            }
            continue;
        }
        try {
            list.push_back(parseCertificate(id, value));
        } catch (const std::exception&) {
            // An object that is no certificate is left out.
        }
    }
    return list;
}

KeyStore::KeyPtr QuorraCcom::findKeyByCertificate(const zs::Bytes& certificate, bool useCache)
{
    if (!useCache) {
        updateKeysInfo();
    }
    const KeyMap keys = getKeys();
    const auto found = keys.find(std::string(certificate.begin(), certificate.end()));
    if (found != keys.end()) {
        return found->second;
    }
    if (useCache) {
        return findKeyByCertificate(certificate, false);
    }
    throw KeyNotFound();
}

X509 QuorraCcom::findCertificateByKey(const KeyPtr& key)
{
    return findCertificate(aliasBytes(key), {CERT_USER}, true);
}
