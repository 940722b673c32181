// Key-password checks over private-key labels read from a token: byte 0 bit 0 is the count flag,
// the next 32 bytes the password hash, the rest the label. checkKeyPassword never throws; raise
// throws KeyBlocked or InvalidPassword only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/CryptoProviderErrors.h"
#include "provider/MetaInfoContainer.h"
#include "tokens/KeyPasswordCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool countFailure = (data[0] & 1) != 0;
    const size_t hashSize =
        size - 1 < MetaInfoContainer::PASS_HASH_SIZE ? size - 1 : MetaInfoContainer::PASS_HASH_SIZE;
    const zs::Bytes hash(data + 1, data + 1 + hashSize);
    const zs::Bytes label(data + 1 + hashSize, data + size);
    const pkcs11::KeyPasswordVerdict verdict = pkcs11::checkKeyPassword(label, hash, countFailure);
    if (verdict.triesLeft < 0 || verdict.triesLeft > 255) {
        std::abort();
    }
    if (verdict.newLabel) {
        // What is written back is always a block again.
        const MetaInfoContainer written(
            std::string_view(reinterpret_cast<const char*>(verdict.newLabel->data()),
                             verdict.newLabel->size()),
            false);
        if (verdict.outcome == pkcs11::KeyPasswordVerdict::ACCEPTED && written.failedTries() != 0) {
            std::abort();
        }
    }
    try {
        pkcs11::raise(verdict);
    } catch (const KeyBlocked&) {
    } catch (const InvalidPassword&) {
    }
    return 0;
}
