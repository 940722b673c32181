#ifndef VARDO_SESSION_H
#define VARDO_SESSION_H
/* Session records. */

#include "module/cryptoki.h"
#include "module/ht.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The operation states of a session, in this order. */
enum session_op {
    OP_ENCRYPT = 0,
    OP_DECRYPT,
    OP_DIGEST,
    OP_SIGN_MAC,
    OP_VERIFY_MAC,
    OP_SIGN_CARD,
    OP_VERIFY_PUBLIC,
    OP_KEYGEN_RANDOM,
    OP_IV_RANDOM,
    OP_COUNT
};

typedef struct pkcs11_session {
    CK_SESSION_HANDLE handle;
    int read_write;     /* 1 with CKF_RW_SESSION */
    int login_state;    /* LOGIN_* of module/slot.h */
    ht_table* objects;  /* the session's own objects, by handle */
    void* ops[OP_COUNT];
    CK_SLOT_ID slot_id;
} pkcs11_session;

#ifdef __cplusplus
}
#endif

#endif
