/* GOST R 34.10-94 verification by one dual exponentiation over two window tables. */
#include "module/crypto/gost3410_verify.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/ec_dh.h"
#include "module/crypto/ec_opt_data.h"
#include "module/crypto/vestra_api.h"

#define TABLE_LIMBS (16 * GFP_MAX_LIMBS)

gost3410_ctx* gost3410_alloc(void)
{
    gost3410_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx == NULL)
        return NULL;
    ctx->a_table = malloc(sizeof(uword_t) * TABLE_LIMBS);
    if (ctx->a_table == NULL) {
        free(ctx);
        return NULL;
    }
    ctx->magic = GOST3410_VERIFY_MAGIC;
    return ctx;
}

void gost3410_free(gost3410_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST3410_VERIFY_MAGIC)
        return;
    free(ctx->a_table);
    free(ctx->y_table);
    ctx->magic = 0;
    free(ctx);
}

static int record_ok(const gost3410_params* record)
{
    return record != NULL && (uint32_t)record->magic == GOST3410_PARAMS_MAGIC && (uint32_t)record->valid == 1;
}

static void set_up(gost3410_ctx* ctx, const gost3410_params* record)
{
    uword_t a[16];
    gfp_init(&ctx->modulus, record->p, 16, 1);
    gfp_init(&ctx->order, record->q, 4, 0);
    memcpy(ctx->p, record->p, sizeof(ctx->p));
    memcpy(ctx->q, record->q, sizeof(ctx->q));
    memcpy(ctx->a, record->a, sizeof(ctx->a));
    gfp_to_internal_domain(&ctx->modulus, record->a, a);
    gfp_calc_win_precomp(&ctx->modulus, a, 5, ctx->a_table);
}

uint32_t gost3410_init_verify(gost3410_ctx* ctx, const gost3410_params* record, const uint8_t* y_bytes)
{
    if (ctx == NULL || ctx->magic != GOST3410_VERIFY_MAGIC || !record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const uint32_t was_loaded = ctx->key_loaded;
    ctx->key_loaded = 0;
    if (!was_loaded || !int_equals(ctx->p, record->p, 16) || !int_equals(ctx->q, record->q, 4) ||
        !int_equals(ctx->a, record->a, 16))
        set_up(ctx, record);

    uword_t y[16], yi[16];
    ec_bytes_to_int(y_bytes, GOST3410_KEY_BYTES, y, 16);
    /* no subgroup test: y = p - 1 passes, as the format always allowed */
    if (int_is_zero(y, 16) || int_is_one(y, 16) || int_compare(y, ctx->p, 16) >= 0)
        return VESTRA_E_GOST94_PUBLIC;
    if (ctx->y_table == NULL)
        ctx->y_table = malloc(sizeof(uword_t) * TABLE_LIMBS);
    if (ctx->y_table == NULL)
        return VESTRA_E_NO_MEMORY;
    gfp_to_internal_domain(&ctx->modulus, y, yi);
    gfp_calc_win_precomp(&ctx->modulus, yi, 5, ctx->y_table);
    ctx->key_loaded = 1;
    return VESTRA_OK;
}

/* r = v mod m, v of n limbs, m of k <= n limbs, by long division on n limbs. */
static void mod_q(const uword_t* v, int n, const uword_t* m, int k, uword_t* r)
{
    uword_t wide[32] = {0}, mod[16] = {0}, rem[16];
    memcpy(wide + n, v, sizeof(uword_t) * (size_t)n);
    memcpy(mod + n - k, m, sizeof(uword_t) * (size_t)k);
    int_divide(wide, mod, n, NULL, rem);
    memcpy(r, rem + n - k, sizeof(uword_t) * (size_t)k);
}

uint32_t gost3410_verify(gost3410_ctx* ctx, const uint8_t* hash, const uint8_t* signature)
{
    if (ctx == NULL || ctx->magic != GOST3410_VERIFY_MAGIC || !ctx->key_loaded)
        return VESTRA_E_WRONG_CONTEXT;
    const uword_t* q = ctx->q;
    uword_t r[4], s[4], h[4], e[4], v[4], z1[4], z2[4], t[4], u[16], ui[16];
    const uword_t zero[4] = {0};
    ec_bytes_to_int(signature, 32, r, 4);
    ec_bytes_to_int(signature + 32, 32, s, 4);
    if (int_is_zero(r, 4) || int_is_zero(s, 4) || int_compare(r, q, 4) >= 0 || int_compare(s, q, 4) >= 0)
        return VESTRA_E_SIGNATURE;
    ec_bytes_to_int(hash, 32, h, 4);
    mod_q(h, 4, q, 4, e);
    if (int_is_zero(e, 4))
        e[3] = 1;
    gfp_invert(&ctx->order, e, v);
    gfp_multiply(&ctx->order, s, v, z1);
    gfp_subtract(&ctx->order, zero, r, t); /* q - r' */
    gfp_multiply(&ctx->order, t, v, z2);

    const gfp_precomp pa = {ctx->a_table, NULL, 0};
    const gfp_precomp py = {ctx->y_table, NULL, 0};
    gfp_dual_mod_pow(&ctx->modulus, &pa, z1, &py, z2, 4, ui);
    gfp_from_internal_domain(&ctx->modulus, ui, u);
    mod_q(u, 16, q, 4, t);
    return int_equals(t, r, 4) ? VESTRA_OK : VESTRA_E_SIGNATURE;
}
