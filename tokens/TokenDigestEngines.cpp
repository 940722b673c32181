/*
 * Builds a new digest engine at each call, either on the software slot or on a given module path,
 * slot and session mode.
 */
#include "tokens/TokenDigestEngines.h"

#include "tokens/DigestPkcs11.h"
#include "tokens/DigestVizizo.h"

namespace token_digest {

std::shared_ptr<DigestEngine> softwareSlotEngine()
{
    return std::make_shared<DigestVizizo>();
}

std::shared_ptr<DigestEngine> moduleEngine(const std::string& modulePath, CK_SLOT_ID slot, pkcs11::SessionMode mode)
{
    return std::make_shared<DigestPkcs11>(modulePath, slot, mode);
}

} // namespace token_digest
