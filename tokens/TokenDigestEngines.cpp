#include "tokens/TokenDigestEngines.h"

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngine.h"

// Both engines are built elsewhere; until they are linked in, asking for one is an operation this
// build does not offer.
namespace token_digest {

std::shared_ptr<DigestEngine> softwareSlotEngine()
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> moduleEngine(const std::string&, CK_SLOT_ID, pkcs11::SessionMode)
{
    throw FunctionNotImplemented();
}

} // namespace token_digest
