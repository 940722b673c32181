#ifndef VARDO_CRYPTO_MD2_H
#define VARDO_CRYPTO_MD2_H
/* MD2 (RFC 1319) around the mbed TLS block function. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct md2_ctx md2_ctx;

/* alloc: magic set, not ready, null when memory runs out. init, update and dofinal give
 * VESTRA_E_WRONG_CONTEXT for a foreign magic, update and dofinal also before init; a length of 0
 * or less changes nothing. dofinal writes 16 bytes and starts a new message. */
md2_ctx* md_2_alloc(void);
uint32_t md_2_init(md2_ctx* ctx);
uint32_t md_2_update(md2_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t md_2_dofinal(md2_ctx* ctx, uint8_t* out);
/* Zeroises and releases; null or a foreign magic is left alone. */
void md_2_free(md2_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
