#include "provider/PseCertificateFiles.h"

#include <stdexcept>
#include <string>

#include "common/FileSystem.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "pki/Pem.h"

namespace {

struct NameFilter
{
    const char* subfolder;
    const char* prefix; // null: neither "cert" nor "ca"
    size_t minLength;
};

NameFilter filterFor(CertType certType)
{
    switch (certType) {
    case CERT_USER:
        return {"/cert/", "cert", 8};
    case CERT_AUTHORITY:
        return {"/ca/", "ca", 6};
    case CERT_UNSPECIFIED:
    case CERT_OTHER:
        return {"/cert/", nullptr, 5};
    default:
        throw std::invalid_argument(cp::localization.get("CP-012003"));
    }
}

bool keeps(const NameFilter& filter, std::string_view name)
{
    if (name.size() < filter.minLength || !name.ends_with(".pem")) {
        return false;
    }
    if (filter.prefix != nullptr) {
        return name.starts_with(filter.prefix);
    }
    return !name.starts_with("cert") && !name.starts_with("ca");
}

} // namespace

X509 certificateFromFile(const zs::Bytes& content)
{
    zs::Bytes data = content;
    if (cert::isPemFormat(data)) {
        data = conv::pem_to_x509(data);
    }
    X509 certificate(data);
    (void)certificate.tbsCertInfo(); // X509ParseError for anything but a certificate
    const zs::Bytes serial = certificate.serial();
    if (serial.empty()) {
        throw X509ParseError();
    }
    certificate.setId(serial);
    return certificate;
}

std::vector<X509> findCertificatesInFolder(std::string_view folder, CertType certType)
{
    const NameFilter filter = filterFor(certType);
    zs::Logger logger("findCertificatesInFolder");
    std::vector<X509> result;
    for (const char* entry : {"", filter.subfolder}) {
        // The folder is listed as folder + "/", a subfolder with a doubled separator.
        const std::string directory = filesys::makePath(folder, entry);
        std::vector<std::string> names;
        try {
            names = filesys::listFolderFiles(directory, true, false, false);
        } catch (const std::exception&) {
            continue; // a missing directory holds no certificates
        }
        for (const std::string& name : names) {
            if (!keeps(filter, name)) {
                continue;
            }
            // One unreadable or broken file must not hide the others.
            try {
                result.push_back(
                    certificateFromFile(filesys::readFile(filesys::makePath(directory, name), 0, 0)));
            } catch (const std::exception& error) {
                logger.error(error.what());
            }
        }
    }
    return result;
}
