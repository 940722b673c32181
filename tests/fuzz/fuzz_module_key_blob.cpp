// Key blobs a peer hands the module: a wrapped key (key_unwrap, 44 bytes, three KEK preparations)
// and a password key blob (import_secret, any length). The first byte picks the form and the
// wrap kind, the second the S-box set. Allowed results: 0 (a key is added, and removed again),
// VESTRA_E_WRAP_MAC, VESTRA_E_BLOB_MAC, VESTRA_E_PARAM (length, parameter), VESTRA_E_ALG (wrap
// kind), VESTRA_E_KEY_TYPE. Nothing else, and the key list holds only the KEK afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "module/crypto/key_wrap.h"
#include "module/crypto/vestra_api.h"
#include "module/crypto/wrap_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 400) {
        return 0;
    }
    static key_handle kek = [] {
        uint8_t value[32];
        for (int i = 0; i < 32; ++i) {
            value[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        key_handle h = 0;
        if (import_plain(value, 32, LIB_KEY_GOST28147, 0, &h) != VESTRA_OK) {
            std::abort();
        }
        return h;
    }();
    const uint8_t selector = data[0];
    const int32_t param = data[1] % 10;
    const uint8_t* blob = data + 2;
    const int32_t length = static_cast<int32_t>(size - 2);
    key_handle out = 0;
    uint32_t rc;
    if (selector & 0x80) {
        const uint8_t password[] = {'p', 'w'};
        rc = import_secret(blob, length, password, 2, &out);
    } else {
        const int32_t kinds[] = {WRAP_GOST28147, WRAP_CRYPTOPRO, WRAP_KDF_2012, 0x23};
        const int32_t types[] = {LIB_KEY_GOST28147, LIB_KEY_DES3, LIB_KEY_AES128, LIB_KEY_KUZNYECHIK};
        rc = key_unwrap(kinds[selector & 3], param, kek, blob, length, types[(selector >> 2) & 3], &out);
    }
    switch (rc) {
    case VESTRA_OK:
        if (clear_secret(out) != VESTRA_OK) {
            std::abort();
        }
        break;
    case VESTRA_E_WRAP_MAC:
    case VESTRA_E_BLOB_MAC:
    case VESTRA_E_PARAM:
    case VESTRA_E_ALG:
    case VESTRA_E_KEY_TYPE:
        if (out != 0) {
            std::abort();
        }
        break;
    default:
        std::abort();
    }
    if (khead == nullptr || khead->next != nullptr) {
        std::abort();
    }
    return 0;
}
