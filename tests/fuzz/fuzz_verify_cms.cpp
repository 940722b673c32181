// The verification engine's CMS checks (content digest, signing-certificate digest, signed
// attributes handed to the checker) over messages parsed from arbitrary bytes, with a checker that
// accepts everything and a digest that is the first bytes of the data. Only these may come out:
// the parsers' errors, CertificateNotFound for a signer without certificate, the engine's argument
// errors (std::invalid_argument, std::runtime_error "empty data", PublicKeyEmpty), unsupported or
// unknown algorithms and GOST parameter sets, and UnknownPublicKeyType for a certificate whose key
// is neither GOST nor RSA.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsErrors.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/PublicKey.h"
#include "pki/Tlv.h"
#include "provider/DigestEngine.h"
#include "provider/VerifySignEngine.h"

namespace {

class PrefixDigest : public DigestEngine
{
public:
    void init(const AlgorithmId&, std::string_view) override { m_data.clear(); }
    void update(const zs::Bytes& data) override { m_data.insert(m_data.end(), data.begin(), data.end()); }
    zs::Bytes doFinal(DigestByteOrder) override
    {
        return zs::Bytes(m_data.begin(),
                         m_data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(m_data.size(), 32)));
    }

private:
    zs::Bytes m_data;
};

class AcceptingEngine : public VerifySignEngine
{
public:
    AcceptingEngine() : VerifySignEngine(std::make_shared<PrefixDigest>()) {}
    bool verifyGostSign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                        std::string_view, bool) override
    {
        return true;
    }
    bool verifyRsaSign(const zs::Bytes&, const zs::Bytes&, const RsaPublicKey&, const AlgorithmId&) override
    {
        return true;
    }
};

template <typename Body> void allowed(Body&& body)
{
    try {
        body();
    } catch (const ParseCmsContainerError&) {
    } catch (const Asn1DecodingError&) {
    } catch (const UnsupportedAlgorithm&) {
    } catch (const UnknownAlgorithm&) {
    } catch (const IncorrectPKCS9Attribute&) {
    } catch (const pkcs9::SingleValuedException&) {
    } catch (const pkcs9::NoAttribute&) {
    } catch (const CertificateNotFound&) {
    } catch (const PublicKeyEmpty&) {
    } catch (const UnknownPublicKeyType&) {
    } catch (const Gost3410ECParamsEmpty&) {
    } catch (const Gost3410ECParamsIncompatible&) {
    } catch (const Gost3410ECParamsUnsupported&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::runtime_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes input(data, data + size);
    const zs::Bytes content{'c', 'o', 'n', 't', 'e', 'n', 't'};
    for (const auto format : {pkcs7::VELMO, pkcs7::STANDARD}) {
        allowed([&] {
            const Pkcs7 message(input, format);
            AcceptingEngine engine;
            const auto signers = message.signerInfos();
            allowed([&] { engine.verifyCades(content, signers); });
            allowed([&] {
                engine.verifyCmsSign(content, signers, format == pkcs7::VELMO, PublicKey(zs::Bytes(64, 1)),
                                     "1.2.643.7.1.2.1.1.1");
            });
            allowed([&] {
                engine.verifyCmsSign(content, signers, false,
                                     PublicKey(RsaPublicKey{zs::Bytes(128, 0xC1), 3}), "");
            });
        });
    }
    return 0;
}
