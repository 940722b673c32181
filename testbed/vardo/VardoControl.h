/* Test controls of the stand-in token module "vardo", looked up with dlsym in the loaded module. */
#pragma once

#include <p11-kit-1/p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slot of the software token and of the card token after a reset. */
#define VARDO_SOFTWARE_SLOT 0UL
#define VARDO_CARD_SLOT 1UL
/* Injection count that never runs out. */
#define VARDO_ALWAYS (-1L)

/* Back to the software slot 0 and one card slot 1: reader "Vizizo Reader 00", serial
   "0000012345ab", PIN "12345678", SO PIN "87654321", flags initialised and login required with 10
   user and 10 SO tries; no objects, sessions, injections or recorded calls. Whether the module is
   initialised is kept. */
typedef void (*vardo_reset_fn)(void);
/* Sets one field of a card slot, creating the slot when missing. Fields: "description", "present",
   "serial", "pin", "so_pin", "flags" (numbers in C notation). 0, or -1 for an unknown field or for
   the software slot. */
typedef int (*vardo_configure_fn)(CK_SLOT_ID slot, const char* field, const char* value);
/* A token object on the slot with the attributes; returns its handle (0 for an unknown slot). */
typedef CK_OBJECT_HANDLE (*vardo_add_object_fn)(CK_SLOT_ID slot, const CK_ATTRIBUTE* attributes,
                                                CK_ULONG count);
/* Copies up to size bytes of an attribute of any object; the full length, or -1 when missing. */
typedef long (*vardo_object_attribute_fn)(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                          unsigned char* buffer, unsigned long size);
/* The named function returns rv for its next `times` calls (VARDO_ALWAYS: every call). */
typedef void (*vardo_inject_fn)(const char* function, CK_RV rv, long times);
/* Number of calls of the named function since the last reset. */
typedef unsigned long (*vardo_calls_fn)(const char* function);
/* Byte input `index` of the last call of the function (C_Login: 0 PIN; C_DigestUpdate: 0 data;
   C_DigestInit, C_OpenSession: 0 mechanism or flags as a CK_ULONG). Copies up to size bytes;
   the full length, or -1 when there is no such input. */
typedef long (*vardo_last_input_fn)(const char* function, unsigned long index, unsigned char* buffer,
                                    unsigned long size);
/* Open sessions on the slot; ~0UL counts every slot. */
typedef unsigned long (*vardo_sessions_fn)(CK_SLOT_ID slot);

#ifdef __cplusplus
}
#endif
