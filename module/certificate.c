/* X.509 certificates: decoding, validity and GOST signature verification. */
#include "module/certificate.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <GostR3410-2012-PublicKeyParameters.h>

#include "module/crypto/digest.h"
#include "module/crypto/eds.h"
#include "module/pkix_utils.h"

Certificate_t* cert_alloc(void)
{
    /* Returns a zeroed structure, to be released with cert_free. */
    return calloc(1, sizeof(Certificate_t));
}

void cert_free(Certificate_t* cert)
{
    if (cert != NULL)
        ASN_STRUCT_FREE(asn_DEF_Certificate, cert);
}

err_code cert_decode(Certificate_t** cert, const uint8_t* der, size_t length)
{
    if (cert == NULL || der == NULL)
        return ERR_PKIX_ARGUMENT;
    return decode_type(&asn_DEF_Certificate, der, length, (void**)cert);
}

err_code pkix_time_seconds(const Time_t* time, time_t* seconds)
{
    /* -1 is the failure value of both converters, so it also covers a Time with neither choice
       present. */
    time_t value = -1;
    errno = 0;
    /* The final argument 1 asks for the time read as UTC rather than local time. */
    if (time->present == Time_PR_utcTime)
        value = asn_UT2time(&time->choice.utcTime, NULL, 1);
    else if (time->present == Time_PR_generalTime)
        value = asn_GT2time(&time->choice.generalTime, NULL, 1);
    if (value == -1)
        return ERR_PKIX_DECODE;
    *seconds = value;
    return ERR_OK;
}

err_code cert_check_validity_with_date(const Certificate_t* cert, time_t when)
{
    err_code rc = check_type(&asn_DEF_Certificate, cert);
    if (rc != ERR_OK)
        return rc;
    time_t not_before = 0;
    time_t not_after = 0;
    const Validity_t* validity = &cert->tbsCertificate.validity;
    if (pkix_time_seconds(&validity->notBefore, &not_before) != ERR_OK ||
        pkix_time_seconds(&validity->notAfter, &not_after) != ERR_OK)
        return ERR_PKIX_DECODE;
    /* A bound that converts to 0 (the epoch itself) sets no limit. */
    if ((not_before != 0 && when < not_before) || (not_after != 0 && when > not_after))
        return ERR_PKIX_VALIDITY;
    return ERR_OK;
}

err_code cert_check_validity(const Certificate_t* cert)
{
    const time_t now = time(NULL);
    /* time() returns (time_t)-1 when the clock cannot be read. */
    if (now == (time_t)-1)
        return ERR_PKIX_READ;
    return cert_check_validity_with_date(cert, now);
}

/* A signature algorithm with the issuer's digestParamSet it needs, its digest and verification. */
typedef struct sign_row
{
    /* The signatureAlgorithm OID of cert that selects this row. */
    pkix_oid algorithm;
    /* The digestParamSet that the issuer's key parameters must name for this row. */
    pkix_oid digest_params;
    /* The library digest algorithm and its parameter, passed to digest_init. */
    int32_t digest_alg;
    int32_t digest_param;
    /* The library verification algorithm, passed to eds_init. */
    int32_t verify_alg;
} sign_row;

/* An issuer curve and its library parameter. */
typedef struct curve_row
{
    /* OID arcs, of which only the first n are compared. */
    int32_t arcs[9];
    int n;
    int32_t lib_param;
} curve_row;

/* Maps the issuer's publicKeyParamSet to the curve given to eds_init. The rows ending 36,0 and
   36,1 reuse the parameters of 35,1 and 35,3. */
static const curve_row CURVES[] = {
    {{1, 2, 643, 2, 2, 35, 1}, 7, LIB_PARAM_GOST2001_CRYPTOPRO_A},
    {{1, 2, 643, 2, 2, 35, 2}, 7, LIB_PARAM_GOST2001_CRYPTOPRO_B},
    {{1, 2, 643, 2, 2, 35, 3}, 7, LIB_PARAM_GOST2001_CRYPTOPRO_C},
    {{1, 2, 643, 2, 2, 36, 0}, 7, LIB_PARAM_GOST2001_CRYPTOPRO_A},
    {{1, 2, 643, 2, 2, 36, 1}, 7, LIB_PARAM_GOST2001_CRYPTOPRO_C},
    {{1, 2, 643, 7, 1, 2, 1, 1, 1}, 9, LIB_PARAM_TC26_256_A},
    {{1, 2, 643, 7, 1, 2, 1, 2, 1}, 9, LIB_PARAM_TC26_512_A},
    {{1, 2, 643, 7, 1, 2, 1, 2, 2}, 9, LIB_PARAM_TC26_512_B},
    {{1, 2, 643, 7, 1, 2, 1, 2, 3}, 9, LIB_PARAM_TC26_512_C},
};

/* The zero start vector of GOST R 34.11-94. */
static const uint8_t ZERO_START[32];

/* Digest of the DER, reversed (last byte first) into out. */
static err_code reversed_digest(const sign_row* row, const uint8_t* der, size_t length, uint8_t* out,
                                int32_t* out_length)
{
    /* digest_update takes an int32_t length, so longer input is refused rather than truncated. */
    if (length > INT32_MAX)
        return ERR_PKIX_ARGUMENT;
    ctx_handle* ctx = digest_alloc();
    if (ctx == NULL)
        return ERR_PKIX_MEMORY;
    uint8_t digest[DIGEST_MAX_LENGTH];
    int32_t digest_length = 0;
    uint32_t rc = digest_init(ctx, row->digest_alg, row->digest_param, ZERO_START, sizeof(ZERO_START));
    if (rc == 0)
        rc = digest_update(ctx, der, (int32_t)length);
    if (rc == 0)
        rc = digest_dofinal(ctx, digest, &digest_length);
    digest_free(ctx);
    if (rc != 0)
        return rc == VESTRA_E_NO_MEMORY ? ERR_PKIX_MEMORY : rc;
    /* For example, a 32-byte digest d0..d31 is written as out[0] = d31 through out[31] = d0, so
       out must hold DIGEST_MAX_LENGTH bytes. */
    for (int32_t i = 0; i < digest_length; ++i)
        out[i] = digest[digest_length - 1 - i];
    *out_length = digest_length;
    return ERR_OK;
}

/* The issuer's public-key parameters: the table row for the signature and the curve. */
static err_code issuer_params(const Certificate_t* cert, const Certificate_t* issuer, const sign_row** row,
                              int32_t* curve)
{
    static const sign_row ROWS[] = {
        {{id_cp_gost_r3411_r3410el, 6},
         {id_GostR3411_94_CryptoProParamSet, 7},
         LIB_ALG_GOST3411_94,
         LIB_PARAM_SBOX_GOST3411_CRYPTOPRO,
         LIB_ALG_GOST3410_2001},
        {{id_tc26_signwithdigest_gost3410_12_256, 8},
         {id_tc26_gost3411_12_256, 8},
         LIB_ALG_GOST3411_2012,
         LIB_PARAM_STREEBOG_256,
         LIB_ALG_GOST3410_2001},
        {{id_tc26_signwithdigest_gost3410_12_512, 8},
         {id_tc26_gost3411_12_512, 8},
         LIB_ALG_GOST3411_2012,
         LIB_PARAM_STREEBOG_512,
         LIB_ALG_GOST3410_2012_512},
    };
    /* The parameters come from the issuer's key, not from cert. They must name both the curve and
       the digest parameter set. */
    const ANY_t* encoded = issuer->tbsCertificate.subjectPublicKeyInfo.algorithm.parameters;
    GostR3410_2012_PublicKeyParameters_t* params = NULL;
    if (encoded == NULL || decode_type(&asn_DEF_GostR3410_2012_PublicKeyParameters, encoded->buf,
                                       (size_t)encoded->size, (void**)&params) != ERR_OK)
        return ERR_PKIX_READ;
    const OBJECT_IDENTIFIER_t* algorithm = &cert->signatureAlgorithm.algorithm;
    err_code rc = ERR_PKIX_UNSUPPORTED;
    *row = NULL;
    /* A row matches only when cert's signature OID and the issuer's digestParamSet both agree with
       it, so a missing digestParamSet matches no row. */
    for (size_t i = 0; i < sizeof(ROWS) / sizeof(ROWS[0]) && *row == NULL; ++i)
        if (check_oid_equal(algorithm, ROWS[i].algorithm.arcs, ROWS[i].algorithm.n) &&
            params->digestParamSet != NULL &&
            check_oid_equal(params->digestParamSet, ROWS[i].digest_params.arcs, ROWS[i].digest_params.n))
            *row = &ROWS[i];
    /* The curve is looked up only once a row is found. With no row, or a curve not in CURVES, rc
       stays ERR_PKIX_UNSUPPORTED. */
    for (size_t i = 0; *row != NULL && i < sizeof(CURVES) / sizeof(CURVES[0]); ++i)
        if (check_oid_equal(&params->publicKeyParamSet, CURVES[i].arcs, CURVES[i].n)) {
            *curve = CURVES[i].lib_param;
            rc = ERR_OK;
            break;
        }
    /* params is released on every path after a successful decode. */
    ASN_STRUCT_FREE(asn_DEF_GostR3410_2012_PublicKeyParameters, params);
    return rc;
}

err_code cert_verify(const Certificate_t* cert, const Certificate_t* issuer)
{
    if (check_type(&asn_DEF_Certificate, cert) != ERR_OK ||
        check_type(&asn_DEF_Certificate, issuer) != ERR_OK)
        return ERR_PKIX_ARGUMENT;
    uint8_t* tbs = NULL;
    size_t tbs_length = 0;
    uint8_t* signature = NULL;
    size_t signature_length = 0;
    uint8_t* key = NULL;
    size_t key_length = 0;
    const sign_row* row = NULL;
    int32_t curve = 0;
    /* The TBS part is re-encoded to DER from the decoded structure, and the digest is taken over
       these bytes. */
    err_code rc = encode_type(&asn_DEF_TBSCertificate, &cert->tbsCertificate, &tbs, &tbs_length);
    if (rc == ERR_OK)
        rc = sign_bs_to_bytes(&cert->signature, &cert->signatureAlgorithm.algorithm, &signature,
                              &signature_length);
    if (rc == ERR_OK)
        rc = issuer_params(cert, issuer, &row, &curve);
    if (rc == ERR_OK)
        rc = convert_pub_key_bs_to_bytes(&issuer->tbsCertificate.subjectPublicKeyInfo.subjectPublicKey, &key,
                                         &key_length);
    uint8_t digest[DIGEST_MAX_LENGTH];
    int32_t digest_length = 0;
    /* Each step runs only when all earlier ones succeeded, so row and curve are set before they
       are used here. */
    if (rc == ERR_OK)
        rc = reversed_digest(row, tbs, tbs_length, digest, &digest_length);
    if (rc == ERR_OK) {
        ctx_handle* ctx = eds_alloc();
        uint32_t status = ctx == NULL ? VESTRA_E_NO_MEMORY : eds_init(ctx, row->verify_alg, curve);
        /* The issuer key bytes are split into two equal halves passed separately. For example, 64
           bytes become two 32-byte halves. */
        const int32_t half = (int32_t)(key_length / 2);
        if (status == 0)
            status = eds_verify(ctx, key, key + half, half, half, digest, digest_length, signature,
                                (int32_t)signature_length);
        eds_free(ctx);
        /* Any failure other than out-of-memory, including a failed eds_init, is reported as
           ERR_PKIX_SIGNATURE. */
        rc = status == 0 ? ERR_OK : status == VESTRA_E_NO_MEMORY ? ERR_PKIX_MEMORY : ERR_PKIX_SIGNATURE;
    }
    /* free(NULL) does nothing, so this cleanup serves every exit of the chain above. */
    free(tbs);
    free(signature);
    free(key);
    return rc;
}

err_code cert_encode(const Certificate_t* cert, uint8_t** der, size_t* length)
{
    if (check_type(&asn_DEF_Certificate, cert) != ERR_OK || der == NULL || length == NULL)
        return ERR_PKIX_ARGUMENT;
    /* Any encoding failure is reported as ERR_PKIX_ARGUMENT. */
    return encode_type(&asn_DEF_Certificate, cert, der, length) == ERR_OK ? ERR_OK : ERR_PKIX_ARGUMENT;
}

err_code cert_get_tbs_cert(const Certificate_t* cert, TBSCertificate_t** tbs)
{
    if (cert == NULL || tbs == NULL)
        return ERR_PKIX_ARGUMENT;
    return copy_type(&asn_DEF_TBSCertificate, &cert->tbsCertificate, (void**)tbs);
}
