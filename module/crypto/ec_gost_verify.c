/* GOST R 34.10-2001/2012 signature verification over the interleaved dual multiplication. */
#include "module/crypto/ec_gost_verify.h"

#include <stdlib.h>

#include "module/crypto/vestra_api.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

/* One table holds ECP_WINDOW_ENTRIES points of two n-limb coordinates. */
static size_t window_table_limbs(int n)
{
    return (size_t)ECP_WINDOW_ENTRIES * 2 * (size_t)n;
}

ec_gost_ctx* ec_gost_alloc(uint64_t magic, uint64_t opt_magic, int n)
{
    /* Statuses for x out of range, for y zero or out of range, and for a point off the curve, in
       the order load_key indexes them. */
    static const uint32_t errors[3] = {VESTRA_E_GOST_PUBLIC_X, VESTRA_E_GOST_PUBLIC_Y,
                                       VESTRA_E_GOST_PUBLIC_POINT};
    return ec_verify_alloc(magic, opt_magic, n, errors);
}

ec_gost_ctx* ec_verify_alloc(uint64_t magic, uint64_t opt_magic, int n, const uint32_t key_errors[3])
{
    ec_gost_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx == NULL)
        return NULL;
    /* The base buffers are allocated here and kept until ec_gost_free; the key's buffers are
       allocated on the first key load. */
    ctx->base.window_table = malloc(sizeof(uword_t) * window_table_limbs(n));
    /* One signed recoding digit per bit of a 64n-bit scalar, plus one byte. */
    ctx->base.digits = malloc((size_t)(64 * n + 1));
    if (ctx->base.window_table == NULL || ctx->base.digits == NULL) {
        free(ctx->base.window_table);
        free(ctx->base.digits);
        free(ctx);
        return NULL;
    }
    ctx->magic = magic;
    ctx->opt_magic = opt_magic;
    ctx->n = n;
    for (int i = 0; i < 3; ++i)
        ctx->key_errors[i] = key_errors[i];
    return ctx;
}

void ec_gost_clear(ec_gost_ctx* ctx, uint64_t magic)
{
    /* Releases only the key tables and marks no key loaded; the curve, the base tables and the
       magic stay. */
    if (ctx == NULL || ctx->magic != magic)
        return;
    free(ctx->key.window_table);
    free(ctx->key.digits);
    ctx->key.window_table = NULL;
    ctx->key.digits = NULL;
    ctx->key_loaded = 0;
}

void ec_gost_free(ec_gost_ctx* ctx, uint64_t magic)
{
    if (ctx == NULL || ctx->magic != magic)
        return;
    ec_gost_clear(ctx, magic);
    free(ctx->base.window_table);
    free(ctx->base.digits);
    ctx->magic = 0;
    free(ctx);
}

int ec_gost_values_equal(const ec_curve_view* x, const ec_curve_view* y)
{
    const int n = x->n;
    /* n is compared first, so the limb comparisons run only when both views have the same size. */
    return n == y->n && int_equals(x->p, y->p, n) && int_equals(x->a, y->a, n) && int_equals(x->b, y->b, n) &&
           int_equals(x->q, y->q, n) && int_equals(x->x, y->x, n) && int_equals(x->y, y->y, n);
}

/* The view points into ctx->record, so it reflects whatever curve set_up_curve copied last. */
static ec_curve_view stored_view(const ec_gost_ctx* ctx)
{
    ec_curve_view v = {ctx->n,         ctx->record[0], ctx->record[1], ctx->record[2],
                       ctx->record[3], ctx->record[4], ctx->record[5]};
    return v;
}

static uint32_t set_up_curve(ec_gost_ctx* ctx, const ec_curve_view* record)
{
    const int n = ctx->n;
    ecp_init(&ctx->curve, record->p, record->a, record->b, n);
    gfp_init(&ctx->order, record->q, n, 1);
    /* G is stored in the field's working form, which is the form bind compares comb entries
       against. */
    gfp_to_internal_domain(&ctx->curve.field, record->x, ctx->base_point);
    gfp_to_internal_domain(&ctx->curve.field, record->y, ctx->base_point + n);
    /* A new curve invalidates the lazily built base window table. */
    ctx->base_table_ready = 0;
    const uword_t* values[6] = {record->p, record->a, record->b, record->q, record->x, record->y};
    for (int i = 0; i < 6; ++i)
        copy(values[i], n, ctx->record[i]);
    return VESTRA_OK;
}

static uint32_t load_key(ec_gost_ctx* ctx, const uint8_t* xb, const uint8_t* yb)
{
    const int n = ctx->n;
    const uword_t* p = ctx->record[0];
    uword_t x[EC_GOST_MAX_LIMBS], y[EC_GOST_MAX_LIMBS];
    ec_bytes_to_int(xb, 8 * n, x, n);
    ec_bytes_to_int(yb, 8 * n, y, n);
    if (int_compare(x, p, n) >= 0)
        return ctx->key_errors[0];
    if (int_is_zero(y, n) || int_compare(y, p, n) >= 0)
        return ctx->key_errors[1];
    if (!ecp_is_on_curve(&ctx->curve, x, y))
        return ctx->key_errors[2];
    /* Key buffers are kept across inits and reused. */
    if (ctx->key.window_table == NULL)
        ctx->key.window_table = malloc(sizeof(uword_t) * window_table_limbs(n));
    if (ctx->key.digits == NULL)
        ctx->key.digits = malloc((size_t)(64 * n + 1));
    if (ctx->key.window_table == NULL || ctx->key.digits == NULL)
        return VESTRA_E_NO_MEMORY;
    /* The key's window table is built from the plain x and y; its first 2n limbs are what bind
       compares a key comb object with. */
    return ecp_calc_win_precomp(&ctx->curve, x, y, ECP_WINDOW_WIDTH, ctx->key.window_table);
}

uint32_t ec_gost_init_verify(ec_gost_ctx* ctx, uint64_t magic, int record_ok, const ec_curve_view* record,
                             const uint8_t* x, const uint8_t* y)
{
    if (ctx == NULL || ctx->magic != magic || !record_ok)
        return VESTRA_E_WRONG_CONTEXT;
    /* key_loaded is dropped first, so a failed init leaves no usable key. The curve is rebuilt
       only when no key was loaded or the record differs, which keeps the base table across key
       changes on one curve. */
    const uint32_t was_loaded = ctx->key_loaded;
    ctx->key_loaded = 0;
    const ec_curve_view stored = stored_view(ctx);
    uint32_t rc = VESTRA_OK;
    if (!was_loaded || !ec_gost_values_equal(&stored, record))
        rc = set_up_curve(ctx, record);
    if (rc == VESTRA_OK)
        rc = load_key(ctx, x, y);
    if (rc != VESTRA_OK) {
        ec_gost_clear(ctx, magic);
        return rc;
    }
    ctx->key_loaded = 1;
    return VESTRA_OK;
}

/* Binds a comb object to the multiplier of `point` (x and y, working form). */
static uint32_t bind(const ec_gost_ctx* ctx, const ec_opt_data* obj, const uword_t* point, ecp_precomp* pre)
{
    const int n = ctx->n;
    /* No object, or an object of width 0, leaves the window method in place. */
    if (obj == NULL)
        return VESTRA_OK;
    if (obj->magic != ctx->opt_magic)
        return VESTRA_E_WRONG_CONTEXT;
    if (obj->width == 0)
        return VESTRA_OK;
    /* The comb's entry at offset 2n must equal the point it is meant for, otherwise
       VESTRA_E_PRECOMP. */
    if (!int_equals(obj->table + 2 * n, point, 2 * n))
        return VESTRA_E_PRECOMP;
    pre->comb_table = obj->table;
    pre->comb_width = obj->width;
    /* With n = 8 and width 4: (512 + 3) / 4 = 128 columns. */
    pre->comb_columns = (64 * n + obj->width - 1) / obj->width;
    return VESTRA_OK;
}

/* Bound comb tables belong to the caller's objects, so the pointers are cleared after each
   verification. */
void ec_gost_unbind(ec_gost_ctx* ctx)
{
    ctx->base.comb_table = NULL;
    ctx->key.comb_table = NULL;
}

uint32_t ec_gost_bind(ec_gost_ctx* ctx, const ec_opt_data* base_obj, const ec_opt_data* key_obj)
{
    uint32_t rc = bind(ctx, base_obj, ctx->base_point, &ctx->base);
    if (rc == VESTRA_OK)
        rc = bind(ctx, key_obj, ctx->key.window_table, &ctx->key);
    return rc;
}

uint32_t ec_gost_check(ec_gost_ctx* ctx, const uword_t* u1, const uword_t* u2, const uword_t* r)
{
    /* Without a base comb, the window table of G is built once per curve from record[4] and
       record[5]. */
    if (ctx->base.comb_table == NULL && !ctx->base_table_ready) {
        const uint32_t rc = ecp_calc_win_precomp(&ctx->curve, ctx->record[4], ctx->record[5], ECP_WINDOW_WIDTH,
                                                 ctx->base.window_table);
        if (rc != VESTRA_OK)
            return rc;
        ctx->base_table_ready = 1;
    }
    return ecp_dual_multiply_x_equals(&ctx->curve, &ctx->base, u1, &ctx->key, u2, r, ctx->record[3])
               ? VESTRA_OK
               : VESTRA_E_SIGNATURE;
}

void ec_gost_order_inverse(const ec_gost_ctx* ctx, const uword_t* a, uword_t* v)
{
    uword_t t[EC_GOST_MAX_LIMBS];
    if (ctx->order.kind == GFP_KIND_MONTGOMERY)
        gfp_multiply(&ctx->order, a, ctx->order.montgomery[2], t); /* a R */
    else
        copy(a, ctx->n, t);
    gfp_invert_binary(&ctx->order, t, v); /* public values: fewer steps than the exponent chain */
}

/* Remainder of an n-limb number by q, as a double-length number with zero upper half. */
void ec_gost_reduce(const ec_gost_ctx* ctx, const uword_t* v, uword_t* r)
{
    const int n = ctx->n;
    uword_t wide[2 * EC_GOST_MAX_LIMBS] = {0};
    /* The value goes in the low half, wide[n..2n-1], since limbs run most significant first. */
    copy(v, n, wide + n);
    int_divide(wide, ctx->record[3], n, NULL, r);
}

static uint32_t verify(ec_gost_ctx* ctx, const uint8_t* hash, const uint8_t* signature)
{
    const int n = ctx->n;
    const uword_t* q = ctx->record[3];
    uword_t r[EC_GOST_MAX_LIMBS], s[EC_GOST_MAX_LIMBS], e[EC_GOST_MAX_LIMBS], v[EC_GOST_MAX_LIMBS];
    uword_t z1[EC_GOST_MAX_LIMBS], z2[EC_GOST_MAX_LIMBS], t[EC_GOST_MAX_LIMBS];
    const uword_t zero[EC_GOST_MAX_LIMBS] = {0};

    ec_bytes_to_int(signature, 8 * n, r, n);
    ec_bytes_to_int(signature + 8 * n, 8 * n, s, n);
    /* r and s must lie in 1..q-1. */
    if (int_is_zero(r, n) || int_is_zero(s, n) || int_compare(r, q, n) >= 0 || int_compare(s, q, n) >= 0)
        return VESTRA_E_SIGNATURE;

    ec_bytes_to_int(hash, 8 * n, t, n);
    ec_gost_reduce(ctx, t, e);
    /* e = 0 becomes 1; e[n - 1] is the least significant limb. */
    if (int_is_zero(e, n))
        e[n - 1] = 1;

    /* z1 = s / e and z2 = -r / e mod q, the scalars of the check x(z1 G + z2 Q) = r. */
    ec_gost_order_inverse(ctx, e, v);
    gfp_multiply(&ctx->order, s, v, z1);
    gfp_multiply(&ctx->order, r, v, t);
    gfp_subtract(&ctx->order, zero, t, z2);

    return ec_gost_check(ctx, z1, z2, r);
}

uint32_t ec_gost_opt_verify(ec_gost_ctx* ctx, uint64_t magic, const ec_opt_data* base_obj,
                            const ec_opt_data* key_obj, const uint8_t* hash, const uint8_t* signature)
{
    /* Needs a successful ec_gost_init_verify on this context. */
    if (ctx == NULL || ctx->magic != magic || !ctx->key_loaded)
        return VESTRA_E_WRONG_CONTEXT;
    /* The comb binding lasts only for this call; unbind runs whether binding or verification
       failed. */
    uint32_t rc = ec_gost_bind(ctx, base_obj, key_obj);
    if (rc == VESTRA_OK)
        rc = verify(ctx, hash, signature);
    ec_gost_unbind(ctx);
    return rc;
}
