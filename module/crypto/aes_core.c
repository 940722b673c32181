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

void aes_block_crypt(aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out)
{
    (void)mbedtls_aes_crypt_ecb(core, direction ? MBEDTLS_AES_DECRYPT : MBEDTLS_AES_ENCRYPT, in, out);
}
