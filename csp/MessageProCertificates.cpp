// Certificates of a MessagePro PSE: loading them into the library, the user certificate, the CA
// certificate and the CRL files, listing and lookups. Files handed to the library are written to a
// private folder of the operation and gone when it ends, however it ends.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "csp/MessagePro.h"
#include "csp/MessageProBuffer.h"
#include "csp/MessageProContainer.h"
#include "csp/MessageProLock.h"
#include "csp/MessageProTempFolder.h"
#include "provider/PseCertificateFiles.h"

namespace {

constexpr int OBJECT_CERTIFICATE = 2;
constexpr int OBJECT_CRL = 3;
constexpr int FORM_DER = 1;
constexpr int FORM_PEM = 3;
constexpr int COPY_USER = 1;
constexpr int COPY_CA = 2;
constexpr size_t KEY_NAME_BUFFER = 1044;

zs::Bytes convert(int kind, const zs::Bytes& data, int form)
{
    mespro::LibraryBuffer out;
    mespro::checkResponse(mespro::invoke(mespro::convertEncodedObject, kind, mespro::bytesOf(data),
                                         static_cast<uint32_t>(data.size()), form, out.data(), out.length(),
                                         0));
    return out.bytes();
}

std::string forwardSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

void loadFolder(int (*add)(const char*), const std::string& folder, const std::string& fallback)
{
    try {
        mespro::checkResponse(mespro::invoke(add, folder.c_str()));
    } catch (const mespro::Exception&) {
        mespro::checkResponse(mespro::invoke(add, fallback.c_str()));
    }
}

} // namespace

std::string MessageProContainer::defaultUserCertPath() const
{
    return m_psePath + (isToken() ? "/00ce" : "/cert.pem");
}

std::string MessageProContainer::defaultCaCertPath() const
{
    return m_psePath + (isToken() ? "/cace" : "/cacert.pem");
}

std::string MessageProContainer::defaultCrlPath() const
{
    return m_psePath + (isToken() ? "/ffce" : "/crl.pem");
}

void MessageProContainer::loadCertificates(CertType certType)
{
    const std::lock_guard lock(mespro::libraryMutex());
    switch (certType) {
    case CERT_USER:
        mespro::checkResponse(mespro::invoke(mespro::clearCertificates));
        mespro::checkResponse(mespro::invoke(mespro::addCertificates, psePath()));
        mespro::checkResponse(mespro::invoke(mespro::addCertificates, (m_psePath + "/cert").c_str()));
        return;
    case CERT_AUTHORITY:
        mespro::checkResponse(mespro::invoke(mespro::clearCAs));
        loadFolder(mespro::addCAs, m_psePath, m_psePath + "/ca");
        return;
    case CERT_CRL:
        mespro::checkResponse(mespro::invoke(mespro::clearCRLs));
        loadFolder(mespro::addCRLs, m_psePath, m_psePath + "/crl");
        return;
    default:
        throw std::invalid_argument(cp::localization.get("CP-012003"));
    }
}

zs::Bytes MessageProContainer::certSerial()
{
    if (m_certSerial.empty() && !isToken()) {
        const std::vector<X509> certificates =
            findCertificatesInFolder(encoding::sys_to_utf8(m_psePath), CERT_USER);
        // Two user certificates leave the key without one: which is its own is not known.
        if (certificates.size() == 1) {
            m_certSerial = certificates.front().serial();
        }
    }
    return m_certSerial;
}

X509 MessageProContainer::findCertificateBySerial(const zs::Bytes& serial)
{
    const std::lock_guard lock(mespro::libraryMutex());
    loadCertificates(CERT_USER);
    mespro::LibraryBuffer found;
    const std::string hex = conv::bytes_to_hex(serial);
    if (mespro::invoke(mespro::getCertificateBySerial, hex.c_str(), found.data(), found.length()) != 0) {
        throw CertificateNotFound();
    }
    return X509(serial, convert(OBJECT_CERTIFICATE, found.bytes(), FORM_DER));
}

std::vector<X509> MessageProContainer::certificateList(CertType certType)
{
    if (isToken()) {
        if (certType != CERT_USER) {
            throw FunctionNotImplemented();
        }
        if (m_certSerial.empty()) {
            return {};
        }
        return {findCertificateBySerial(m_certSerial)};
    }
    return findCertificatesInFolder(encoding::sys_to_utf8(m_psePath), certType);
}

zs::Bytes MessageProContainer::importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate)
{
    const std::lock_guard lock(mespro::libraryMutex());
    requireExisting();
    setKeyPassword(key, getCachedPassword(mespro::DEFAULT_KEY));
    const zs::Bytes pem = convert(OBJECT_CERTIFICATE, certificate, FORM_PEM);
    const zs::Bytes serial = X509(certificate).serial();
    if (serial.empty()) {
        throw CertificateNotFound();
    }
    const mespro::TempFolder folder;
    const std::string file = folder.file(conv::bytes_to_hex(serial) + ".pem");
    filesys::writeFile(file, pem);

    std::string name(KEY_NAME_BUFFER + 1, '\0');
    std::fill_n(name.begin(), KEY_NAME_BUFFER, ' ');
    if (mespro::invoke(mespro::certAndPsePrivateKeysMatch, file.c_str(), psePath(), name.data(), nullptr) ==
        0) {
        throw InvalidKeyForCertificate();
    }
    name.resize(strnlen(name.c_str(), KEY_NAME_BUFFER));
    if (forwardSlashes(name).find(forwardSlashes(m_psePath)) == std::string::npos) {
        mespro::checkResponse(mespro::invoke(mespro::getMessageProLastError));
        throw CertificateNotFound();
    }
    mespro::checkResponse(
        mespro::invoke(mespro::copyCertificate, file.c_str(), defaultUserCertPath().c_str(), COPY_USER));
    // Known only once the PSE holds the file.
    m_certSerial = serial;
    return serial;
}

void MessageProContainer::deleteUserCertificate(const KeyPtr& key)
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (mespro::invoke(mespro::fileExists, defaultUserCertPath().c_str()) == 0) {
        throw CertificateNotFound();
    }
    setKeyPassword(key, getCachedPassword(mespro::DEFAULT_KEY));
    (void)mespro::invoke(mespro::eraseAndRemoveFile, defaultUserCertPath().c_str());
    removeX509(m_certSerial, CERT_USER);
    m_certSerial.clear();
}

zs::Bytes MessageProContainer::importCertificate(const zs::Bytes& certificate, CertType certType)
{
    if (certType != CERT_AUTHORITY) {
        throw FunctionNotImplemented();
    }
    const std::lock_guard lock(mespro::libraryMutex());
    const zs::Bytes pem = convert(OBJECT_CERTIFICATE, certificate, FORM_PEM);
    const mespro::TempFolder folder;
    const std::string file = folder.file(conv::bytes_to_hex(X509::defaultCertId()) + ".pem");
    filesys::writeFile(file, pem);
    mespro::checkResponse(
        mespro::invoke(mespro::copyCertificate, file.c_str(), defaultCaCertPath().c_str(), COPY_CA));
    return X509::defaultCertId();
}

void MessageProContainer::deleteCertificate(const zs::Bytes&, CertType certType)
{
    if (certType != CERT_AUTHORITY) {
        throw FunctionNotImplemented();
    }
    const std::lock_guard lock(mespro::libraryMutex());
    if (mespro::invoke(mespro::fileExists, defaultCaCertPath().c_str()) == 0) {
        throw CertificateNotFound();
    }
    (void)mespro::invoke(mespro::eraseAndRemoveFile, defaultCaCertPath().c_str());
    if (mespro::invoke(mespro::fileExists, defaultCrlPath().c_str()) != 0) {
        (void)mespro::invoke(mespro::eraseAndRemoveFile, defaultCrlPath().c_str());
    }
}

void MessageProContainer::importCertificateCrl(const zs::Bytes& crl)
{
    if (m_psePath.starts_with("pkcs11")) {
        throw FunctionNotImplemented();
    }
    const std::lock_guard lock(mespro::libraryMutex());
    const zs::Bytes pem = convert(OBJECT_CRL, crl, FORM_PEM);
    const mespro::TempFolder folder;
    const std::string file = folder.file("crl.pem");
    filesys::writeFile(file, pem);
    mespro::checkResponse(mespro::invoke(mespro::mpCopyFile, file.c_str(), defaultCrlPath().c_str(), 0));
}

KeyStore::KeyPtr MessageProContainer::findKeyByCertificate(const zs::Bytes& certificate, bool)
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (createNew()) {
        throw KeyNotFound();
    }
    m_certSerial = findCertificateBySerial(certificate).id();
    updateKeysInfo();
    return findKeyByAlias(conv::bytes_to_hex(m_certSerial), true);
}

X509 MessageProContainer::findCertificateByKey(const KeyPtr&)
{
    const std::lock_guard lock(mespro::libraryMutex());
    if (createNew()) {
        throw CertificateNotFound();
    }
    if (certSerial().empty()) {
        throw CertificateNotFound();
    }
    return findCertificate(m_certSerial, {CERT_USER}, true);
}
