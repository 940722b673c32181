/* Test controls of the stand-in PKCS#11 module, looked up with dlsym in the loaded module.
   GOST keys generated with a known CKA_GOSTR3410_PARAMS, or written with one and a CKA_VALUE, sign
   and verify for real (C_Sign takes the digest in its usual byte order and answers s||r; CKA_VALUE
   holds X and Y, or d, least significant byte first); C_Digest and friends compute GOST R 34.11-94
   (parameter OID optional), GOST R 34.11-2012 and SHA. Other key objects sign a placeholder whose
   bytes count up from 0, and verify only that. */
#pragma once

#include <p11-kit-1/p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Matches any attribute in p11stub_inject. */
#define P11STUB_ANY_ATTRIBUTE (~0UL)
/* Injection count that never runs out. */
#define P11STUB_ALWAYS (-1L)

/* Back to one slot (id 1) holding an initialised token: serial "0001", PIN "1234", SO PIN
   "87654321", PIN length 4..32; no objects, injections, recorded calls or sessions. Whether the
   module is initialised is kept. */
typedef void (*p11stub_reset_fn)(void);
/* Sets one field of a slot, creating the slot when missing. Fields: "description", "present",
   "label", "model", "serial", "pin", "so_pin", "min_pin", "max_pin", "flags" (numbers in C
   notation). Returns 0, or -1 for an unknown field. */
typedef int (*p11stub_configure_fn)(CK_SLOT_ID slot, const char* field, const char* value);
/* The named function returns rv for its next `times` calls (P11STUB_ALWAYS: every call); with an
   attribute type, only calls whose template holds that attribute. */
typedef void (*p11stub_inject_fn)(const char* function, CK_RV rv, long times, CK_ATTRIBUTE_TYPE attribute);
/* Number of calls of the named function since the last reset. */
typedef unsigned long (*p11stub_calls_fn)(const char* function);
/* Byte input `index` of the last call of the function (C_Login: 0 PIN; C_Sign and C_Verify: 0 data,
   1 signature; C_Initialize: 0 the flags as a CK_ULONG, empty for a null argument). Copies up to
   size bytes; returns the full length, or -1 when there is no such input. */
typedef long (*p11stub_last_input_fn)(const char* function, unsigned long index, unsigned char* buffer,
                                      unsigned long size);
/* Value of an attribute in the last template given to the function ("C_GenerateKeyPair.public" and
   "C_GenerateKeyPair.private" for the two key templates); as p11stub_last_input. */
typedef long (*p11stub_last_attribute_fn)(const char* function, CK_ATTRIBUTE_TYPE type, unsigned char* buffer,
                                          unsigned long size);
/* Extra bytes added to the signature length that C_Sign reports for a null buffer. */
typedef void (*p11stub_sign_slack_fn)(unsigned long extra);
/* Open sessions, or with loggedIn set those on slots with a login. */
typedef unsigned long (*p11stub_sessions_fn)(int loggedIn);
/* Objects held, session objects included. */
typedef unsigned long (*p11stub_objects_fn)(void);
/* The next `calls` calls of C_GetSlotList list no slot at all, as if no token were inserted. */
typedef void (*p11stub_hide_slots_fn)(unsigned long calls);

#ifdef __cplusplus
}
#endif
