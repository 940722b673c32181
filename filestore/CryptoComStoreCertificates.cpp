// Certificate files of the CryptoCom PSE store.

#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "filestore/CryptoComStore.h"
#include "pki/Pem.h"
#include "provider/KeyRecord.h"

namespace {

constexpr const char* USER_CERT_FILE = "/cert.pem";
constexpr const char* CA_CERT_FILE = "/cacert.pem";

[[noreturn]] void unknownType()
{
    throw std::invalid_argument(cp::localization.get("CP-012003"));
}

void removeQuietly(const std::string& path)
{
    // A file that is missing or cannot be removed is left as it is.
    (void)filesys::removeFile(path);
}

} // namespace

const zs::Bytes CryptoComStore::USER_CERT_ID(USER_CERT_FILE, USER_CERT_FILE + 9);

zs::Bytes CryptoComStore::importUserCertificate(const KeyPtr&, const zs::Bytes& certificate)
{
    filesys::writeFile(id() + USER_CERT_FILE, conv::x509_to_pem(certificate));
    return USER_CERT_ID;
}

void CryptoComStore::deleteUserCertificate(const KeyPtr&)
{
    removeQuietly(id() + USER_CERT_FILE);
}

zs::Bytes CryptoComStore::importCertificate(const zs::Bytes& certificate, CertType certType)
{
    const X509 parsed(certificate);
    (void)parsed.tbsCertInfo(); // a malformed certificate fails here, before anything is written
    const zs::Bytes serial = parsed.serial();
    switch (certType) {
    case CERT_USER:
        return importUserCertificate(nullptr, certificate);
    case CERT_AUTHORITY:
        filesys::writeFile(id() + CA_CERT_FILE, conv::x509_to_pem(certificate));
        return serial;
    case CERT_UNSPECIFIED:
    case CERT_OTHER:
        filesys::writeFile(id() + "/" + conv::bytes_to_hex(serial) + ".pem", conv::x509_to_pem(certificate));
        return serial;
    default:
        unknownType();
    }
}

void CryptoComStore::deleteCertificate(const zs::Bytes& certificateId, CertType certType)
{
    switch (certType) {
    case CERT_USER:
        deleteUserCertificate(nullptr);
        return;
    case CERT_AUTHORITY:
        removeQuietly(id() + CA_CERT_FILE);
        return;
    case CERT_UNSPECIFIED:
    case CERT_OTHER:
        removeQuietly(id() + "/" + conv::bytes_to_hex(certificateId) + ".pem");
        return;
    default:
        unknownType();
    }
}

KeyStore::KeyPtr CryptoComStore::findKeyByCertificate(const zs::Bytes&, bool)
{
    const KeyMap keys = getKeysList();
    if (keys.empty()) {
        throw KeyNotFound();
    }
    return keys.begin()->second;
}

X509 CryptoComStore::findCertificateByKey(const KeyPtr&)
{
    const KeyMap keys = getKeys();
    if (keys.empty()) {
        throw CertificateNotFound();
    }
    return keys.begin()->second->x509();
}
