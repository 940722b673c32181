#pragma once
// CAdES verification by the MessagePro library: it checks each signer's signed attributes with the
// signer's certificate; content and certificate digests stay with the base class. Raw and
// single-signer checks are not served.

#include <memory>

#include "provider/VerifySignEngine.h"

class MessageProContainer;

class VerifySignMessagePro : public VerifySignEngine
{
public:
    // Digests come from the CryptoCom engine ("ccom34").
    explicit VerifySignMessagePro(std::shared_ptr<MessageProContainer> container);

    // Holds a library session on the container's PSE and loads its CA certificates for the call.
    bool verifyCades(const zs::Bytes& content, const std::vector<SignerInfo>& signers) override;
    bool verifyCadesSign(const SignerInfo& signer) override;
    // FunctionNotImplemented: the library checks whole signers only.
    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;

private:
    std::shared_ptr<MessageProContainer> m_container;
};

// Registers the verifier and the product probe ("messagepro", version "") with the provider core.
// Runs when the library is loaded; tests that link the layer statically call it themselves.
void installMessageProServices();
