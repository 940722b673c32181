// Digests for MessagePro keys come from the token module's software slot.
#include <memory>

#include "csp/MessageProContainer.h"
#include "tokens/DigestVizizo.h"

namespace {

[[maybe_unused]] const bool installed =
    (MessageProContainer::setDigestEngineFactory([] { return std::make_shared<DigestVizizo>(); }), true);

} // namespace
