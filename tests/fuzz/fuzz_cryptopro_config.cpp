// CryptoPro's configuration file as the random-source check reads it, over arbitrary text: the
// check passes or throws CryptoProRndNotSetted, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "csp/CryptoProContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream config(std::string(reinterpret_cast<const char*>(data), size));
    try {
        CryptoProContainer::checkRndSettings(config);
    } catch (const CryptoProRndNotSetted&) {
    }
    return 0;
}
