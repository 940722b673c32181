#pragma once
// Where the token stores get their digest engines: the software slot 0 of the system's own
// module, or a slot of a token's PKCS#11 module.

#include <memory>
#include <string>

#include "tokens/Pkcs11Helper.h"

class DigestEngine;

namespace token_digest {

// Digest engine on slot 0 of the system's module; throws when the module cannot serve it.
std::shared_ptr<DigestEngine> softwareSlotEngine();
// Digest engine on a slot of the module at the path, in a session of the mode.
std::shared_ptr<DigestEngine> moduleEngine(const std::string& modulePath, CK_SLOT_ID slot,
                                           pkcs11::SessionMode mode);

} // namespace token_digest
