#pragma once
// Signature verifier: raw signatures under a given key, single-signer CMS under a given key, and
// CAdES-BES signers under their own certificates. The CMS work (content and certificate digests,
// the signed-attribute encoding, the Velmo conversions) is done here; subclasses supply the pure
// GOST and RSA checks.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Endian.h"
#include "pki/PublicKey.h"

class DigestEngine;
class SignerInfo;

class VerifySignEngine
{
public:
    explicit VerifySignEngine(std::shared_ptr<DigestEngine> digestEngine);
    virtual ~VerifySignEngine();
    VerifySignEngine(const VerifySignEngine&) = delete;
    VerifySignEngine& operator=(const VerifySignEngine&) = delete;

    // Every signer in order: content digest, signing-certificate digest, signature; the first
    // failure ends the check with false. std::invalid_argument "CP-011001" without signers.
    virtual bool verifyCades(const zs::Bytes& content, const std::vector<SignerInfo>& signers);

    // The data are digested by the checker. The key is X || Y as prepared by verifySign.
    virtual bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) = 0;
    // PKCS#1 v1.5 under the digest algorithm; FunctionNotImplemented unless a checker has it.
    virtual bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                               const AlgorithmId& digestAlgorithm);
    // The signed attributes of the signer under the key of its certificate.
    virtual bool verifyCadesSign(const SignerInfo& signer);

    // Dispatch by key kind; a GOST key is byte-reversed per half unless velmo.
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const PublicKey& publicKey,
                    const AlgorithmId& algorithm, std::string_view paramsOid, bool velmo);
    // A GOST signature s || r reaches the checker as r || s unless velmo.
    bool verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature, const PublicKey& publicKey,
                       const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo);
    // Exactly one signer, checked under the caller's key; the signing certificate is not looked at.
    bool verifyCmsSign(const zs::Bytes& content, const std::vector<SignerInfo>& signers, bool velmo,
                       const PublicKey& publicKey, std::string_view paramsOid);
    // The messageDigest attribute against the content's digest; false on a mismatch or without one.
    bool verifyContentDigest(const zs::Bytes& content, const SignerInfo& signer, bool velmo);
    // The signingCertificateV2 hash against the signer's certificate; passes without the attribute
    // (issuer and serial are not compared). CertificateNotFound for a signer without certificate.
    bool verifyCertDigest(const SignerInfo& signer);

    zs::Bytes digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                     std::string_view paramSet);

protected:
    const std::shared_ptr<DigestEngine>& digestEngine() const { return m_digestEngine; }

private:
    std::shared_ptr<DigestEngine> m_digestEngine;
};

namespace verify_sign {

// The parameter set a GOST check uses: the key-exchange sets 36.0 and 36.1 become the signature
// sets 35.1 and 35.3; Gost3410ECParamsEmpty for an empty OID.
std::string gost3410Params(std::string_view oid);

} // namespace verify_sign
