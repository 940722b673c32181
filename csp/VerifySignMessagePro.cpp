#include "csp/VerifySignMessagePro.h"

#include <string>

#include "common/CryptoProviderErrors.h"
#include "csp/MessagePro.h"
#include "csp/MessageProContainer.h"
#include "provider/DigestEngineFactory.h"
#include "provider/ProductProbes.h"
#include "provider/VerifySignFactories.h"

namespace {

[[maybe_unused]] const bool installed = (installMessageProServices(), true);

} // namespace

VerifySignMessagePro::VerifySignMessagePro(std::shared_ptr<MessageProContainer> container)
    : VerifySignEngine(getDigestEngine("ccom34")), m_container(std::move(container))
{
}

bool VerifySignMessagePro::verifyCades(const zs::Bytes& content, const std::vector<SignerInfo>& signers)
{
    const mespro::TokenSession session(m_container->psePath());
    m_container->loadCertificates(CERT_AUTHORITY);
    return VerifySignEngine::verifyCades(content, signers);
}

bool VerifySignMessagePro::verifyCadesSign(const SignerInfo& signer)
{
    return m_container->verifyCadesSign(signer);
}

bool VerifySignMessagePro::verifyGostSign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&,
                                          const AlgorithmId&, std::string_view, bool)
{
    throw FunctionNotImplemented();
}

void installMessageProServices()
{
    crypto::registerMessageProVerifier([](const std::shared_ptr<KeyStore>& store) {
        auto container = std::dynamic_pointer_cast<MessageProContainer>(store);
        if (container == nullptr) {
            throw KeyStoreNotSelected();
        }
        return std::shared_ptr<VerifySignEngine>(
            std::make_shared<VerifySignMessagePro>(std::move(container)));
    });
    crypto::ProductProbe probe;
    probe.cryptoType = [] {
        MessageProContainer::checkInstalled();
        return std::string("messagepro");
    };
    probe.version = [] {
        MessageProContainer::checkInstalled();
        return std::string();
    };
    crypto::registerProductProbe(crypto::Product::MessagePro, std::move(probe));
}
