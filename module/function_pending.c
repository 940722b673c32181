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

PENDING(LISTED, C_GenerateKey,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR templ, CK_ULONG count,
         CK_OBJECT_HANDLE_PTR key))
PENDING(EXPORTED, C_GenerateKeyPair,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_template,
         CK_ULONG public_count, CK_ATTRIBUTE_PTR private_template, CK_ULONG private_count,
         CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key))
PENDING(LISTED, C_WrapKey,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key,
         CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped, CK_ULONG_PTR wrapped_length))
PENDING(LISTED, C_UnwrapKey,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key,
         CK_BYTE_PTR wrapped, CK_ULONG wrapped_length, CK_ATTRIBUTE_PTR templ, CK_ULONG count,
         CK_OBJECT_HANDLE_PTR key))
PENDING(LISTED, C_DeriveKey,
        (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key,
         CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR key))
