// Public-key blobs a CSP exports, over arbitrary bytes: only capi::Error (NTE_BAD_DATA) may come
// out, and a key that comes out fits inside the blob.
#include <cstddef>
#include <cstdint>

#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes blob(data, data + size);
    try {
        if (capi::gostPublicKeyFromBlob(blob).size() + 18 > blob.size() && size >= 18) {
            __builtin_trap();
        }
    } catch (const capi::Error& e) {
        if (e.code() != 0x80090005) {
            __builtin_trap();
        }
    }
    try {
        if (capi::rsaPublicKeyFromBlob(blob).modulus.size() + 20 > blob.size()) {
            __builtin_trap();
        }
    } catch (const capi::Error& e) {
        if (e.code() != 0x80090005) {
            __builtin_trap();
        }
    }
    return 0;
}
