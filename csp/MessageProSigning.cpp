// Signing, verification, certificate requests and the public key of a MessagePro container.
#include <array>
#include <mutex>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "common/Logger.h"
#include "common/Random.h"
#include "csp/MessagePro.h"
#include "csp/MessageProBuffer.h"
#include "csp/MessageProContainer.h"
#include "csp/MessageProLock.h"
#include "csp/MessageProTempFolder.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Extensions.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SignerInfo.h"
#include "pki/SubjectDN.h"
#include "provider/KeyRecord.h"

namespace {

constexpr int SIGNER_BY_ALIAS = 2;
constexpr int SIGNER_BY_CERTIFICATE = 4;
constexpr int DETACHED = 1;
constexpr int REQUEST_DER = 15;
constexpr int REQUEST_TEXT = 14;
constexpr int SYSTEM_CODE_PAGE = 5;
constexpr unsigned REQUEST_NAME_BYTES = 16;

// The library's request subject and extensions are emptied however the request ends.
class RequestStateReset
{
public:
    RequestStateReset() = default;
    ~RequestStateReset()
    {
        (void)mespro::resetDistinguishedName();
        (void)mespro::resetExtensions();
        mespro::discardPending();
    }
    RequestStateReset(const RequestStateReset&) = delete;
    RequestStateReset& operator=(const RequestStateReset&) = delete;
};

void setSubject(const SubjectDN& subject)
{
    const std::array<std::pair<OidLiteral, const std::string*>, SubjectDNParser::FIELD_COUNT>
        fields = {{
            {cert::COUNTRY_NAME_OID, &subject.countryName},
            {cert::STATE_OR_PROVINCE_NAME_OID, &subject.stateOrProvinceName},
            {cert::LOCALITY_NAME_OID, &subject.localityName},
            {cert::ORGANIZATION_NAME_OID, &subject.organizationName},
            {cert::ORGANIZATIONAL_UNIT_NAME_OID, &subject.organizationalUnitName},
            {cert::TITLE_OID, &subject.title},
            {cert::COMMON_NAME_OID, &subject.commonName},
            {cert::EMAIL_ADDRESS_OID, &subject.emailAddress},
            {cert::SERIAL_NUMBER_OID, &subject.serialNumber},
            {cert::PSEUDONYM_OID, &subject.pseudonym},
            {cert::POSTAL_ADDRESS_OID, &subject.postalAddress},
            {cert::UNSTRUCTURED_NAME_OID, &subject.unstructuredName},
            {cert::SURNAME_OID, &subject.surname},
            {cert::GIVENNAME_OID, &subject.givenName},
            {cert::STREET_ADDRESS_OID, &subject.streetAddress},
            {cert::INN_OID, &subject.inn},
            {cert::RNS_FSS_OID, &subject.rnsFss},
            {cert::KP_FSS_OID, &subject.kpFss},
            {cert::OGRN_OID, &subject.ogrn},
            {cert::SNILS_OID, &subject.snils},
            {cert::OGRNIP_OID, &subject.ogrnip},
        }};
    for (const auto& [oid, value] : fields) {
        mespro::setSubjectField(oid.toString(), *value);
    }
}

void setExtensions(const Extensions& extensions)
{
    if (extensions.keyUsage != 0) {
        mespro::checkResponse(mespro::invoke(mespro::setKeyUsage, static_cast<uint32_t>(extensions.keyUsage),
                                             static_cast<uint8_t>(extensions.keyUsageCritical)));
    }
    for (const ObjectIdentifier& policy : extensions.certificatePolicies) {
        if (!policy.empty()) {
            mespro::checkResponse(
                mespro::invoke(mespro::addCertificatePolicy, policy.toString().c_str(),
                               static_cast<uint8_t>(extensions.certificatePoliciesCritical)));
        }
    }
    if (extensions.hasBasicConstraints) {
        mespro::checkResponse(mespro::invoke(mespro::setBasicConstraints,
                                             static_cast<uint8_t>(extensions.isCA),
                                             static_cast<uint8_t>(extensions.basicConstraintsCritical)));
    }
    for (const ObjectIdentifier& usage : extensions.extendedKeyUsage) {
        mespro::checkResponse(mespro::invoke(mespro::addExtendedKeyUsage, usage.toString().c_str(),
                                             static_cast<uint8_t>(extensions.extendedKeyUsageCritical)));
    }
    if (extensions.hasSubjectSignTool) {
        mespro::checkResponse(mespro::invoke(mespro::setSubjectSignTool));
    }
}

} // namespace

std::vector<Pkcs7> MessageProContainer::cmsSign(const KeyPtr& key,
                                                const std::vector<pkcs9::Attributes>& attributes, bool velmo)
{
    if (velmo && isGost34102001(key->signAlgorithm())) {
        throw FunctionNotImplemented();
    }
    // One lock from loading the key to the last signature: no other container's key gets in between.
    const std::lock_guard lock(mespro::libraryMutex());
    if (certSerial().empty()) {
        throw CertificateNotFound();
    }
    setKeyPassword(key, getCachedPassword(mespro::DEFAULT_KEY));
    loadCertificates(CERT_AUTHORITY);
    loadCertificates(CERT_CRL);

    const mespro::SignContext context;
    const std::string alias = encoding::utf8_to_sys(key->alias());
    mespro::checkResponse(
        mespro::invoke(mespro::addSigner, context.get(), SIGNER_BY_ALIAS, alias.c_str(), nullptr));
    const pkcs7::Format format = pkcs7::formatOf(velmo);
    std::vector<Pkcs7> result;
    for (const pkcs9::Attributes& set : attributes) {
        const zs::Bytes data = set.derEncoding();
        mespro::LibraryBuffer signedData;
        mespro::checkResponse(mespro::invoke(mespro::signBufferEx, context.get(), mespro::bytesOf(data),
                                             static_cast<uint32_t>(data.size()), signedData.data(),
                                             signedData.length(), DETACHED));
        const Pkcs7 message(signedData.bytes(), pkcs7::MESSAGE_PRO);
        const std::vector<SignerInfo> signers = message.signerInfos();
        if (signers.empty()) {
            throw std::runtime_error("MessagePro returned a signature without signer");
        }
        const zs::Bytes signature = signers.front().signature(pkcs7::VELMO);
        const X509 certificate = findCertificate(m_certSerial, {CERT_USER}, true);
        result.emplace_back(certificate, signature, set, format);
    }
    return result;
}

bool MessageProContainer::verifyCadesSign(const SignerInfo& signer)
{
    zs::Logger logger("MessageProContainer::verifyCadesSign");
    const std::lock_guard lock(mespro::libraryMutex());
    const mespro::SignContext context;
    const X509 certificate = signer.x509();
    const zs::Bytes certificateDer = certificate.data();
    uint64_t certificateLength = certificateDer.size();
    mespro::checkResponse(mespro::invoke(mespro::addSigner, context.get(), SIGNER_BY_CERTIFICATE,
                                         certificateDer.data(), &certificateLength));
    const Pkcs7 message(certificate, signer.signature(pkcs7::VELMO), pkcs9::Attributes(), pkcs7::MESSAGE_PRO);
    const zs::Bytes encoded = message.derEncoding(false);
    const zs::Bytes data = signer.attributes().derEncoding();
    const int result = mespro::invoke(mespro::checkBufferSignEx, context.get(), mespro::bytesOf(encoded),
                                      static_cast<uint32_t>(encoded.size()), nullptr, nullptr, nullptr,
                                      mespro::bytesOf(data), static_cast<uint32_t>(data.size()));
    if (result != 0) {
        logger.info("mespro::checkBufferSignEx result: " + std::to_string(result));
    }
    return result == 0;
}

zs::Bytes MessageProContainer::createPkcs10(const KeyPtr&, const SubjectDN& subject, Extensions& extensions,
                                            bool der, const AlgorithmId&)
{
    const std::lock_guard lock(mespro::libraryMutex());
    (void)mespro::invoke(mespro::setInputCodePage, SYSTEM_CODE_PAGE);
    if (createNew()) {
        throw KeyNotFound();
    }
    const mespro::TempFolder folder;
    const RequestStateReset reset;
    mespro::checkResponse(
        mespro::invoke(mespro::setCertificateRequestFlags, der ? REQUEST_DER : REQUEST_TEXT));
    setSubject(subject);
    setExtensions(extensions);
    const std::string file = folder.file(conv::bytes_to_hex(zs::getRandomBytes(REQUEST_NAME_BYTES)));
    mespro::checkResponse(mespro::invoke(mespro::makePseCertificateRequest, file.c_str(), psePath(), nullptr,
                                         nullptr, nullptr));
    zs::Bytes request = filesys::readFile(file, 0, 0);
    (void)mespro::invoke(mespro::eraseAndRemoveFile, file.c_str());
    return request;
}

zs::Bytes MessageProContainer::getPublicKey(const KeyPtr& key)
{
    const std::lock_guard lock(mespro::libraryMutex());
    setKeyPassword(key, getCachedPassword(mespro::DEFAULT_KEY));
    const zs::Bytes serial = certSerial();
    if (serial.empty()) {
        throw CertificateNotFound();
    }
    return findCertificate(serial, {CERT_USER}, true).publicKey(KeyByteOrder::STORE).gostKey();
}
