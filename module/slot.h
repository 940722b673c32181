#ifndef VARDO_SLOT_H
#define VARDO_SLOT_H
/*
 * Slots and token records. Reader slots have ids 1, 2, 3 ...; the software-token slot, which has
 * no card, has id 0.
 */

#include <stddef.h>

#include "module/cryptoki.h"
#include "module/ht.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Login states of a token and of its sessions. */
#define LOGIN_PUBLIC 0
#define LOGIN_USER 1
#define LOGIN_SO 2

/* Kinds of token objects read from the card. */
#define OBJS_NONE 0
#define OBJS_ALL 1
#define OBJS_KEY_PAIRS 2
#define OBJS_DATA_FILES 3

/* A recognised token. */
typedef struct dev_ctx {
    CK_TOKEN_INFO* token_info;
    char* reader_name;
    CK_SLOT_ID slot_id;
    ht_table* objects;  /* token objects read from the card, by tagged handle */
    int login_state;    /* LOGIN_* */
    int objects_login;  /* the login state when the objects were last read */
    int objects_loaded; /* OBJS_*: the kind last read */
} dev_ctx;

typedef struct pkcs11_slot {
    CK_SLOT_INFO* slot_info;
    dev_ctx* token; /* NULL unless a token is recognised */
    void* mutex;    /* the slot's own lock, NULL without locking */
    CK_SLOT_ID slot_id;
} pkcs11_slot;

/* The slot table: reader slots in the service's order, then the software-token slot. */
extern pkcs11_slot** slots_info;
extern size_t slots_count;

/* The slot with that id, or NULL. */
pkcs11_slot* get_slot(CK_SLOT_ID id);

#ifdef __cplusplus
}
#endif

#endif
