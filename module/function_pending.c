/*
 * Entry points whose layers are not built yet: each checks initialisation and then answers
 * CKR_FUNCTION_NOT_SUPPORTED. A function leaves this list when its layer defines it.
 */
#include "module/function.h"
#include "module/mutex.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define PENDING(export, name, params)                                                                        \
    export CK_RV name params                                                                                 \
    {                                                                                                        \
        const CK_RV rv = is_cryptoki_inited();                                                               \
        return rv != CKR_OK ? rv : CKR_FUNCTION_NOT_SUPPORTED;                                               \
    }
#define EXPORTED VARDO_EXPORT
#define LISTED

PENDING(EXPORTED, C_EncryptInit,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key))
PENDING(EXPORTED, C_Encrypt,
        (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
         CK_ULONG_PTR out_length))
PENDING(LISTED, C_EncryptUpdate,
        (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
         CK_ULONG_PTR out_length))
PENDING(LISTED, C_EncryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR out_length))
PENDING(EXPORTED, C_DecryptInit,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key))
PENDING(EXPORTED, C_Decrypt,
        (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
         CK_ULONG_PTR out_length))
PENDING(LISTED, C_DecryptUpdate,
        (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
         CK_ULONG_PTR out_length))
PENDING(LISTED, C_DecryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR out_length))
