// New key aliases from Java. Allowed errors: EmptyKeyAlias and InvalidKeyAlias. An accepted alias is
// valid UTF-8 of one- and two-byte sequences and holds no control character but LF and CR.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "provider/KeyAliasRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string alias(reinterpret_cast<const char*>(data), size);
    try {
        checkKeyAliasSyntax(alias);
    } catch (const EmptyKeyAlias&) {
        return 0;
    } catch (const InvalidKeyAlias&) {
        return 0;
    }
    if (alias.empty() || !encoding::isValidUTF8(alias)) {
        std::abort();
    }
    for (const char c : alias) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F) {
            std::abort();
        }
    }
    return 0;
}
