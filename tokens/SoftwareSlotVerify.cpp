#include "tokens/SoftwareSlotVerify.h"

#include "common/CryptoProviderErrors.h"

namespace software_slot {

bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&, std::string_view,
                bool)
{
    throw FunctionNotImplemented();
}

} // namespace software_slot
