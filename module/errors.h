#ifndef VARDO_ERRORS_H
#define VARDO_ERRORS_H
/*
 * The module's internal status (err_code, 0 = success) and its mapping to the CK_RV a Cryptoki
 * caller sees. The ranges:
 *   0x00000001-0x00005FFF   a CKR_ value used directly
 *   0x6xxx and other SWs   the card's status word SW1 SW2 (every answer but 9000 and 6200)
 *   0x8000xxxx             the cryptographic library (VESTRA_E_*)
 *   0x9000000x             general, 0x9100000x PC/SC, 0x920000xx on-card application,
 *   0x9300000x, 0x9130     restricted signing, 0x801000xx PC/SC results passed up unchanged
 *   0x950000xx             certificate code (no CK_RV of their own: callers choose one)
 */

#include <stdint.h>

#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t err_code;

#define ERR_OK 0x00000000u
#define ERR_CKR_LAST 0x00005FFFu /* the highest code that is a CKR_ value as it stands */

/* Card status words the module names. */
#define ERR_SW_SECURITY_STATUS 0x6982u /* security status not satisfied */
#define ERR_SW_WRONG_DATA 0x6A80u
#define ERR_SW_FILE_NOT_FOUND 0x6A82u
#define ERR_SW_VERIFY_FAILED 0x63C0u /* 0x63Cx: verification failed, x tries left */
#define ERR_SW_BLOCKED 0x6983u       /* the PIN or PUK has no tries left */

/* General codes. */
#define ERR_MISSING 0x90000001u   /* a needed argument or internal state is missing */
#define ERR_NO_MEMORY 0x90000002u /* also: no free key container on the card */
#define ERR_OBJ_LISTED 0x90000003u /* the handle already lists an object; the new one is not taken */

/* PC/SC layer. */
#define ERR_SC_TRANSMIT 0x91000001u
#define ERR_SC_WRAP_HOOK 0x91000002u
#define ERR_SC_UNWRAP_HOOK 0x91000003u
#define ERR_SC_CONNECT 0x91000004u
#define ERR_SC_DISCONNECT 0x91000005u
#define ERR_SC_READERS 0x91000006u
#define ERR_SC_ATR 0x91000007u
#define ERR_SC_RECONNECT 0x91000008u
#define ERR_SC_COLD_RESET 0x91000009u
#define ERR_SC_TRANSACTION 0x9100000Au

/* On-card application layer. */
#define ERR_APP_NO_CONNECTION 0x92000001u
#define ERR_APP_BAD_ARGUMENT 0x92000002u
#define ERR_APP_RANGE 0x92000003u
#define ERR_APP_EXISTS 0x92000004u
#define ERR_APP_PUBLIC_KEY 0x92000005u
#define ERR_APP_NO_KEY_INFO 0x92000006u
#define ERR_APP_STRUCTURE 0x92000007u
#define ERR_TLV_NOT_FOUND 0x920000A0u
#define ERR_TLV_DUPLICATE 0x920000A1u
#define ERR_TLV_OVERRUN 0x920000A2u

/* Restricted signing. */
#define ERR_RSIGN_DIGEST_ALLOC 0x93000001u
#define ERR_RSIGN_DIGEST_INIT 0x93000003u
#define ERR_RSIGN_NOT_RECOGNISED 0x9130u
#define ERR_RSIGN_WRONG_DIGEST 0x699Bu /* the request's key algorithm does not go with the digest */
#define ERR_RSIGN_OTHER_KEY 0x6A95u    /* the request names another key than the signing one */

/* Certificate code. */
#define ERR_PKIX_MEMORY 0x95000001u
#define ERR_PKIX_ARGUMENT 0x95000002u    /* missing argument, or a value failing its constraints */
#define ERR_PKIX_DECODE 0x95000003u      /* BER decoding, or a time that does not convert */
#define ERR_PKIX_READ 0x95000004u        /* OID arcs changed, parameters not decodable, no clock */
#define ERR_PKIX_NOT_FOUND 0x95000005u   /* no attribute of that type */
#define ERR_PKIX_SIGNATURE 0x95000006u   /* signature does not verify */
#define ERR_PKIX_UNSUPPORTED 0x95000007u /* algorithm or parameter set */
#define ERR_PKIX_VALIDITY 0x95000008u    /* not valid at the given time */
#define ERR_PKIX_NO_REVOKED 0x95000009u  /* empty revoked-certificates list */
#define ERR_PKIX_NAME_KIND 0x9500000Au   /* unsupported kind of general name */
#define ERR_PKIX_ENCODE 0x95000011u      /* the DER encoder failed */
#define ERR_PKIX_OID_TEXT 0x95000012u    /* dotted OID text that does not parse */

/* PC/SC result codes passed up unchanged lie in this range. */
#define ERR_PCSC_FIRST 0x80100000u
#define ERR_PCSC_LAST 0x801000FFu

/* The fallback that returns the code itself, sign-extended, without any mapping. */
#define ERR2RET_RAW ((CK_RV)0xFFFFFFFFu)

/*
 * Maps an internal status to the caller's CK_RV. fallback 0: codes without a mapping of their
 * own reach the caller in the vendor range (code | CKR_VENDOR_DEFINED, sign-extended); any other
 * fallback replaces them.
 */
CK_RV err2ret(err_code code, CK_RV fallback);

/* A failed PIN or PUK step: a blocked secret gives CKR_PIN_LOCKED, any other code err2ret with
 * CKR_PIN_INCORRECT as fallback. */
CK_RV pin_err2ret(err_code code);

#ifdef __cplusplus
}
#endif

#endif
