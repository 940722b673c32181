/*
 * Works on token objects through an open Helper session. nextKeyId scans the token's private keys
 * to pick an unused CKA_ID, and writeKeyRecord rewrites a private key's label so that the block in
 * it carries the key record.
 */
#include "tokens/TokenKeyObjects.h"

#include <set>

#include "common/CryptoProviderErrors.h"
#include "provider/MetaInfoContainer.h"

namespace pkcs11 {

zs::Bytes nextKeyId(const Helper& helper)
{
    std::set<unsigned> used;
    for (const CK_OBJECT_HANDLE object :
         helper.findObjects({attribute(CKA_TOKEN, TRUE_VALUE), attribute(CKA_CLASS, PRIVATE_KEY_VALUE)})) {
        try {
            const zs::Bytes id = helper.readAttribute(object, CKA_ID);
            // Only the last byte of each id counts, so ids 01 05 and 02 05 both take number 5. An
            // empty id marks 0, which the search below never hands out anyway.
            used.insert(id.empty() ? 0u : id.back());
        } catch (const std::exception&) {
            // An object whose id cannot be read holds no number.
        }
    }
    // Example: private keys with ids ending in 1, 2 and 4 give the new id 01 03.
    for (unsigned n = 1; n <= 0xFF; ++n) {
        if (used.count(n) == 0) {
            return {0x01, static_cast<uint8_t>(n)};
        }
    }
    throw CardIsFull();
}

void writeKeyRecord(const Helper& helper, CK_OBJECT_HANDLE privateKey, const TokenKeyRecord& record)
{
    zs::Bytes label;
    try {
        label = helper.readAttribute(privateKey, CKA_LABEL);
    } catch (const std::exception&) {
        // Read as an empty label: a fresh block.
    }
    // The current label text is parsed as the block, so the block's other parts carry over; a
    // label that cannot be read is parsed as empty text.
    MetaInfoContainer block(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                            true);
    block.setPayload(record.data(TokenKeyRecord::PKCS11));
    helper.writeAttribute(privateKey, block.base64(), CKA_LABEL);
}

} // namespace pkcs11
