#include "tokens/KeyPasswordCheck.h"

#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/CryptoProviderErrors.h"
#include "provider/MetaInfoContainer.h"

namespace pkcs11 {

KeyPasswordVerdict checkKeyPassword(const zs::Bytes& label, const zs::Bytes& hash, bool countFailure)
{
    std::unique_ptr<MetaInfoContainer> block;
    try {
        block = std::make_unique<MetaInfoContainer>(
            std::string_view(reinterpret_cast<const char*>(label.data()), label.size()), false);
    } catch (const AccessDenied&) {
        return {};
    } catch (const std::invalid_argument&) { // not Base64
        return {};
    }
    if (!block->hasPass()) {
        return {};
    }
    if (block->maxTries() <= block->failedTries()) {
        return {KeyPasswordVerdict::BLOCKED, std::nullopt, 0};
    }
    if (block->passHash() == hash) {
        if (block->failedTries() == 0) {
            return {};
        }
        block->setFailedTries(0);
        return {KeyPasswordVerdict::ACCEPTED, block->base64(), 0};
    }
    std::optional<zs::Bytes> newLabel;
    if (countFailure) {
        block->setFailedTries(static_cast<uint8_t>(block->failedTries() + 1));
        newLabel = block->base64();
    }
    return {KeyPasswordVerdict::WRONG, newLabel, block->maxTries() - block->failedTries()};
}

void raise(const KeyPasswordVerdict& verdict)
{
    switch (verdict.outcome) {
    case KeyPasswordVerdict::ACCEPTED:
        return;
    case KeyPasswordVerdict::BLOCKED:
        throw KeyBlocked();
    case KeyPasswordVerdict::WRONG:
        throw InvalidPassword(verdict.triesLeft); // 0 tries left gives KeyBlocked
    }
}

} // namespace pkcs11
