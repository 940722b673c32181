#ifndef MORVANE_GOSTCORE_SBOXES_H
#define MORVANE_GOSTCORE_SBOXES_H
/* GOST 28147-89 S-box sets and round key orders, shared by every GOST front end (plain C). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GOST28147_SBOX_SIZE 128
#define GOST28147_TABLE_WORDS 1024

/* Eight rows of sixteen 4-bit entries; row i substitutes bits 4i..4i+3 of the round input. */
extern const uint8_t SBOXS_DEFAULT_1[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_2[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_3[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_4[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_5[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_6[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_7[GOST28147_SBOX_SIZE];
extern const uint8_t SBOXS_DEFAULT_8[GOST28147_SBOX_SIZE];

/* Key-word index of each round: encryption 0-7 x3, 7-0; decryption 0-7, 7-0 x3; MAC 0-7 x2. */
extern const uint8_t KEY_ORDER_ENCRYPT[32];
extern const uint8_t KEY_ORDER_DECRYPT[32];
extern const uint8_t KEY_ORDER_MAC[16];

#ifdef __cplusplus
}
#endif

#endif
