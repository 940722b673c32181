/* Test controls of the Rutoken stand-in module (besides those of P11StubControl.h). */
#pragma once

#include <p11-kit-1/p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the extended token-information record the vendor function fills (8-byte CK_ULONG). */
#define RTSTUB_EXTENDED_SIZE 240UL

/* Extended information of a slot: flags word, the 8 serial bytes and the token class. A slot never
   set answers flags 0, a zero serial and class 0. */
typedef void (*rtstub_extended_fn)(CK_SLOT_ID slot, CK_ULONG flags, const unsigned char serial[8],
                                   CK_ULONG tokenClass);
/* The vendor function answers rv from its next call on (CKR_OK again after rtstub_reset). */
typedef void (*rtstub_extended_fails_fn)(CK_RV rv);
/* Forgets the extended information, the failure and the call count. */
typedef void (*rtstub_reset_fn)(void);
/* Calls of the vendor function since the last reset. */
typedef unsigned long (*rtstub_extended_calls_fn)(void);

#ifdef __cplusplus
}
#endif
