/*
 * Builds DES and three-key triple-DES round-key schedules on top of mbed TLS's single-key setup.
 * tdes_set3key fills both directions at once. The _enc and _dec wrappers keep one direction in
 * core->sk and zeroise the other.
 */
#include "module/crypto/des_core.h"

#include "module/crypto/vestra_api.h"

void des_setkey(uint32_t schedule[32], const uint8_t key[8])
{
    mbedtls_des_setkey(schedule, key);
}

/* A decrypting stage runs the round keys of its encrypting schedule backwards, pair by pair. */
void tdes_set3key(uint32_t encrypt[96], uint32_t decrypt[96], const uint8_t key[24])
{
    des_setkey(encrypt, key);
    des_setkey(decrypt + 32, key + 8);
    des_setkey(encrypt + 64, key + 16);
    /* Each pass copies one round-key pair; at i = 0, decrypt[0..1] takes encrypt[94..95], the last
       pair of the K3 schedule. */
    for (unsigned i = 0; i < 32; i += 2) {
        decrypt[i] = encrypt[94 - i];
        decrypt[i + 1] = encrypt[95 - i];
        encrypt[i + 32] = decrypt[62 - i];
        encrypt[i + 33] = decrypt[63 - i];
        decrypt[i + 64] = encrypt[30 - i];
        decrypt[i + 65] = encrypt[31 - i];
    }
}

void tdes_set3key_enc(tdes_core* core, const uint8_t key[24])
{
    uint32_t other[96];
    tdes_set3key(core->sk, other, key);
    secure_set(other, 0, sizeof(other));
}

void tdes_set3key_dec(tdes_core* core, const uint8_t key[24])
{
    uint32_t other[96];
    tdes_set3key(other, core->sk, key);
    secure_set(other, 0, sizeof(other));
}
