#include "provider/VerifySignEngine.h"

#include <stdexcept>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs9.h"
#include "pki/Pkcs9Builders.h"
#include "pki/SignerInfo.h"
#include "provider/DigestEngine.h"

namespace {

const zs::Logger logger("VerifySignEngine");

[[noreturn]] void throwEmptyData()
{
    throw std::runtime_error(cp::localization.text("CP-008060"));
}

} // namespace

namespace verify_sign {

std::string gost3410Params(std::string_view oid)
{
    if (oid.empty()) {
        throw Gost3410ECParamsEmpty();
    }
    if (oid == "1.2.643.2.2.36.0") {
        return "1.2.643.2.2.35.1";
    }
    if (oid == "1.2.643.2.2.36.1") {
        return "1.2.643.2.2.35.3";
    }
    return std::string(oid);
}

} // namespace verify_sign

VerifySignEngine::VerifySignEngine(std::shared_ptr<DigestEngine> digestEngine)
    : m_digestEngine(std::move(digestEngine))
{
}

VerifySignEngine::~VerifySignEngine() = default;

zs::Bytes VerifySignEngine::digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                                   std::string_view paramSet)
{
    return m_digestEngine->digest(data, algorithm, order, paramSet);
}

bool VerifySignEngine::verifyRsaSign(const zs::Bytes&, const zs::Bytes&, const RsaPublicKey&,
                                     const AlgorithmId&)
{
    throw FunctionNotImplemented();
}

bool VerifySignEngine::verifySign(const zs::Bytes& data, const zs::Bytes& signature,
                                  const PublicKey& publicKey, const AlgorithmId& algorithm,
                                  std::string_view paramsOid, bool velmo)
{
    if (publicKey.isGost()) {
        const zs::Bytes key = velmo ? publicKey.gostKey() : publicKey.reverseVelmo2().gostKey();
        return verifyGostSign(data, signature, key, algorithm, paramsOid, velmo);
    }
    if (publicKey.isRsa()) {
        return verifyRsaSign(data, signature, publicKey.rsaKey(), getDigestAlgorithm(algorithm));
    }
    throw UnknownPublicKeyType();
}

bool VerifySignEngine::verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature,
                                     const PublicKey& publicKey, const AlgorithmId& signAlgorithm,
                                     std::string_view paramsOid, bool velmo)
{
    if (data.empty() || signature.empty()) {
        throwEmptyData();
    }
    if (publicKey.empty()) {
        throw PublicKeyEmpty();
    }
    const zs::Bytes value = publicKey.isGost() && !velmo ? pkcs7::exchangeHalves(signature) : signature;
    const std::string paramSet =
        signAlgorithm.isRsa() ? std::string() : verify_sign::gost3410Params(paramsOid);
    return verifySign(data, value, publicKey, signAlgorithm, paramSet, velmo);
}

bool VerifySignEngine::verifyContentDigest(const zs::Bytes& content, const SignerInfo& signer, bool velmo)
{
    if (content.empty()) {
        throwEmptyData();
    }
    const zs::Bytes check =
        digest(content, signer.digestAlgorithmId(), velmo ? DigestByteOrder::BIG : DigestByteOrder::LITTLE,
               gost3411::paramSet(velmo));
    if (check != signer.digest()) {
        logger.error("digestCheck != digestEtalon");
        return false;
    }
    return true;
}

bool VerifySignEngine::verifyCertDigest(const SignerInfo& signer)
{
    const X509 certificate = signer.x509();
    if (certificate.empty()) {
        logger.error(CertificateNotFound().what());
        throw CertificateNotFound();
    }
    pkcs9::EssCertIdV2 certId;
    try {
        const pkcs9::Attributes attributes = signer.attributes();
        const zs::Bytes value = attributes.getSingleValue(pkcs9::oid::SIGNING_CERTIFICATE_V2);
        certId = pkcs9::EssCertIdV2(value);
    } catch (const pkcs9::NoAttribute&) {
        // CAdES-BES is taken leniently: a signer without the attribute is judged by its digest and
        // signature alone.
        return true;
    }
    const zs::Bytes check = digest(certificate.data(), certId.hashAlgorithm, DigestByteOrder::LITTLE,
                                   gost3411::CRYPTOPRO_PARAM_SET.text());
    if (check != certId.digest) {
        logger.error("p_verifySignEngine->digest(x509.data) != EssCertIdV2.digest");
        return false;
    }
    return true;
}

bool VerifySignEngine::verifyCadesSign(const SignerInfo& signer)
{
    const zs::Bytes data = signer.attributes().derEncoding();
    const X509 certificate = signer.x509();
    const AlgorithmId signAlgorithm = signer.signAlgorithmId();
    const std::string paramSet =
        signAlgorithm.isRsa() ? std::string() : verify_sign::gost3410Params(certificate.gost3410ParamsOid());
    return verifySign(data, signer.signature(pkcs7::VELMO), certificate.publicKey(KeyByteOrder::X509),
                      getSignAlgorithm(signer.digestAlgorithmId()), paramSet, false);
}

bool VerifySignEngine::verifyCades(const zs::Bytes& content, const std::vector<SignerInfo>& signers)
{
    if (signers.empty()) {
        throw std::invalid_argument(cp::localization.text("CP-011001"));
    }
    for (const SignerInfo& signer : signers) {
        if (!verifyContentDigest(content, signer, false) || !verifyCertDigest(signer) ||
            !verifyCadesSign(signer)) {
            return false;
        }
    }
    return true;
}

bool VerifySignEngine::verifyCmsSign(const zs::Bytes& content, const std::vector<SignerInfo>& signers,
                                     bool velmo, const PublicKey& publicKey, std::string_view paramsOid)
{
    if (signers.empty()) {
        throw std::invalid_argument(cp::localization.text("CP-011001"));
    }
    if (signers.size() > 1) {
        throw std::invalid_argument(cp::localization.text("CP-011002"));
    }
    if (publicKey.empty()) {
        throw PublicKeyEmpty();
    }
    const SignerInfo signer = signers.front();
    if (!verifyContentDigest(content, signer, velmo)) {
        return false;
    }
    AlgorithmId algorithm = signer.signAlgorithmId();
    std::string paramSet;
    if (isGost2001(algorithm) || isGost2012_256(algorithm) || isGost2012_512(algorithm)) {
        paramSet = verify_sign::gost3410Params(paramsOid);
        checkGost3410Params(algorithm, paramSet);
    } else if (algorithm.isRsa()) {
        algorithm = getSignAlgorithm(signer.digestAlgorithmId());
    }
    return verifySign(signer.attributes().derEncoding(), signer.signature(pkcs7::VELMO), publicKey, algorithm,
                      paramSet, velmo);
}
