/* ECDSA verification on the shared elliptic-curve verifier context. */
#include "module/crypto/ecdsa_verify.h"

#include "module/crypto/ec_gost_verify.h"
#include "module/crypto/vestra_api.h"

static ec_curve_view view(const ecdsa_params* record)
{
    ec_curve_view v = {record->limbs, record->p, record->a, record->b, record->order, record->x, record->y};
    return v;
}

static int record_ok(const ecdsa_params* record)
{
    return record != NULL && (uint32_t)record->magic == ECDSA_PARAMS_MAGIC && record->valid == 1 &&
           record->limbs >= 3 && record->limbs <= ECDSA_MAX_LIMBS;
}

ecdsa_ctx* ec_dsa_alloc(void)
{
    static const uint32_t errors[3] = {VESTRA_E_ECDSA_PUBLIC_X, VESTRA_E_ECDSA_PUBLIC_Y,
                                       VESTRA_E_ECDSA_PUBLIC_POINT};
    /* buffers sized for the widest curve: the context takes any record */
    return ec_verify_alloc(ECDSA_VERIFY_MAGIC, ECDSA_OPT_DATA_MAGIC, ECDSA_MAX_LIMBS, errors);
}

uint32_t ec_dsa_init_verify(ecdsa_ctx* ctx, const ecdsa_params* record, const uint8_t* x, const uint8_t* y)
{
    if (ctx == NULL || ctx->magic != ECDSA_VERIFY_MAGIC || !record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const ec_curve_view v = view(record);
    const int skip = ECDSA_FIELD_BYTES - 8 * record->limbs;
    if (ctx->n != record->limbs) {
        ec_gost_clear(ctx, ECDSA_VERIFY_MAGIC); /* another size: key buffers and curve set up anew */
        ctx->n = record->limbs;
    }
    return ec_gost_init_verify(ctx, ECDSA_VERIFY_MAGIC, 1, &v, x + skip, y + skip);
}

static int order_bits(const ecdsa_ctx* ctx)
{
    return int_bit_len(ctx->record[3], ctx->n);
}

static uint32_t verify(ecdsa_ctx* ctx, const uint8_t* hash, size_t hash_len, const uint8_t* signature,
                       size_t signature_len)
{
    const int n = ctx->n;
    const uword_t* q = ctx->record[3];
    const size_t l = (size_t)(order_bits(ctx) + 7) / 8;
    if (signature_len < 2 * l || signature_len % 2 != 0)
        return VESTRA_E_SIGNATURE;
    const size_t half = signature_len / 2;
    for (size_t i = 0; i < half - l; ++i)
        if (signature[i] != 0 || signature[half + i] != 0)
            return VESTRA_E_SIGNATURE;

    uword_t r[ECP_MAX_LIMBS], s[ECP_MAX_LIMBS], e[ECP_MAX_LIMBS], t[ECP_MAX_LIMBS], w[ECP_MAX_LIMBS];
    uword_t u1[ECP_MAX_LIMBS], u2[ECP_MAX_LIMBS];
    ec_bytes_to_int(signature + half - l, (int)l, r, n);
    ec_bytes_to_int(signature + signature_len - l, (int)l, s, n);
    if (int_is_zero(r, n) || int_is_zero(s, n) || int_compare(r, q, n) >= 0 || int_compare(s, q, n) >= 0)
        return VESTRA_E_SIGNATURE;

    size_t used = (size_t)order_bits(ctx) / 8;
    if (hash_len < used)
        used = hash_len;
    ec_bytes_to_int(hash, (int)used, t, n);
    /* e may exceed q (P-192: a 24-byte hash); its residue gives the same u1 */
    ec_gost_reduce(ctx, t, e);

    ec_gost_order_inverse(ctx, s, w);
    gfp_multiply(&ctx->order, e, w, u1);
    gfp_multiply(&ctx->order, r, w, u2);
    return ec_gost_check(ctx, u1, u2, r);
}

uint32_t ec_dsa_opt_verify(ecdsa_ctx* ctx, const ecdsa_opt_data* base_obj, const ecdsa_opt_data* key_obj,
                           const uint8_t* hash, size_t hash_len, const uint8_t* signature,
                           size_t signature_len)
{
    if (ctx == NULL || ctx->magic != ECDSA_VERIFY_MAGIC || !ctx->key_loaded)
        return VESTRA_E_WRONG_CONTEXT;
    uint32_t rc = ec_gost_bind(ctx, base_obj, key_obj);
    if (rc == VESTRA_OK)
        rc = (signature == NULL || (hash == NULL && hash_len != 0))
                 ? VESTRA_E_SIGNATURE
                 : verify(ctx, hash, hash_len, signature, signature_len);
    ec_gost_unbind(ctx);
    return rc;
}

uint32_t ec_dsa_verify(ecdsa_ctx* ctx, const uint8_t* hash, size_t hash_len, const uint8_t* signature,
                       size_t signature_len)
{
    return ec_dsa_opt_verify(ctx, NULL, NULL, hash, hash_len, signature, signature_len);
}

void ecdsa_clear(ecdsa_ctx* ctx)
{
    ec_gost_clear(ctx, ECDSA_VERIFY_MAGIC);
}

void ec_dsa_free(ecdsa_ctx* ctx)
{
    ec_gost_free(ctx, ECDSA_VERIFY_MAGIC);
}

int ecdsa_params_equals(const ecdsa_params* stored, const ecdsa_params* record)
{
    const ec_curve_view a = view(stored);
    const ec_curve_view b = view(record);
    return ec_gost_values_equal(&a, &b);
}
