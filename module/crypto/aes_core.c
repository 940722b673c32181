#include "module/crypto/aes_core.h"

void aes_setkey_enc(aes_core* core, const uint8_t* key, uint32_t key_bits)
{
    mbedtls_aes_init(core);
    (void)mbedtls_aes_setkey_enc(core, key, key_bits);
}

void aes_setkey_dec(aes_core* core, const uint8_t* key, uint32_t key_bits)
{
    mbedtls_aes_init(core);
    (void)mbedtls_aes_setkey_dec(core, key, key_bits);
}
