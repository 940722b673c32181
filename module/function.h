#ifndef VARDO_FUNCTION_H
#define VARDO_FUNCTION_H
/*
 * The module's entry points: the function list, start-up and shut-down, and the two extension
 * exports. VARDO_EXPORT marks the 48 names the shared library exports (see libvardo.map).
 */

#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VARDO_EXPORT __attribute__((visibility("default")))

/* Certificate request for a key pair on the card; the string lists hold (name, value) pairs. */
VARDO_EXPORT CK_RV VizizoPKCS11_CreateCSR(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, char** subject,
                                          CK_ULONG subject_count, char** attributes, CK_ULONG attribute_count,
                                          char** extensions, CK_ULONG extension_count, CK_BYTE_PTR out,
                                          CK_ULONG_PTR out_length);
/* Checks a certificate chain up to trusted certificates against the given CRLs. */
VARDO_EXPORT CK_RV VizizoPKCS11_VerifyCertificate(CK_SESSION_HANDLE session,
                                                  CK_OBJECT_HANDLE_PTR certificates,
                                                  CK_ULONG certificate_count, CK_OBJECT_HANDLE_PTR trusted,
                                                  CK_ULONG trusted_count, CK_BYTE_PTR* crls,
                                                  CK_ULONG_PTR crl_lengths, CK_ULONG crl_count,
                                                  CK_ULONG_PTR index);

#ifdef __cplusplus
}
#endif

#endif
