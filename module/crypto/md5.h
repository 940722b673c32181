#ifndef VARDO_CRYPTO_MD5_H
#define VARDO_CRYPTO_MD5_H
/* MD5 (RFC 1321) around the mbed TLS block function. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct md5_ctx
{
    uint32_t magic;
    uint64_t count; /* bytes absorbed; the buffer holds count % 64 of them */
    uint32_t state[4];
    uint8_t buffer[64];
    int64_t ready;
} md5_ctx;

/* As md2.h: dofinal writes 16 bytes and starts a new message. */
md5_ctx* md_5_alloc(void);
uint32_t md_5_init(md5_ctx* ctx);
uint32_t md_5_update(md5_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t md_5_dofinal(md5_ctx* ctx, uint8_t* out);
void md_5_free(md5_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
