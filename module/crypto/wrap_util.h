#ifndef VARDO_CRYPTO_WRAP_UTIL_H
#define VARDO_CRYPTO_WRAP_UTIL_H
/*
 * Library-internal: the key list, the five context lists and the context life cycle that every
 * front end (cipher, digest, MAC, verification, random generator) shares.
 *
 * Each list is singly linked, newest node in front, and guarded by its own spin lock, held only for
 * the list operation itself. Nodes found by get_ctx are used after the lock is released: only the
 * list structure is protected, so one context must not be used by two threads at once.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One key of the key list. */
typedef struct klist_node
{
    key_handle handle;
    uint8_t type; /* lib_key_type */
    uint8_t value[KEY_VALUE_MAX];
    int32_t value_len;
    uint8_t value2[KEY_VALUE_MAX]; /* second secret: the primes of an RSA private key (import_rsa_private) */
    int32_t value2_len;
    uint8_t param;      /* lib_param stored with the key */
    uint8_t meshing;    /* 1: used with CryptoPro key meshing, counter not limited */
    uint64_t counter;   /* bytes processed under the key */
    int32_t link_count; /* contexts that currently use the key */
    struct klist_node* next;
} klist_node;

/* One context of a context list. */
typedef struct ctx_node
{
    ctx_handle handle;
    void* state;    /* the front end's record, owned by the node */
    key_handle key; /* linked key, 0 when none */
    struct ctx_node* next;
} ctx_node;

extern klist_node* khead;
extern ctx_node* chead_rng;
extern ctx_node* chead_cipher;
extern ctx_node* chead_digest;
extern ctx_node* chead_mac;
extern ctx_node* chead_eds;

#ifndef __cplusplus
#include "module/crypto/atomic.h"
extern spin_lock klist_lock;
extern spin_lock clist_lock_rng;
extern spin_lock clist_lock_cipher;
extern spin_lock clist_lock_digest;
extern spin_lock clist_lock_mac;
extern spin_lock clist_lock_eds;
#endif

/* ---- Key list: every operation locks the list; an unknown handle gives VESTRA_E_NO_KEY -------- */

/* Adds a key; value2 may be null (length stored as 0). Lengths above KEY_VALUE_MAX or below 0
 * give VESTRA_E_PARAM, allocation failure VESTRA_E_NO_MEMORY; nothing is added then. */
uint32_t klist_add_node(key_handle* handle, uint8_t type, const uint8_t* value, int32_t value_len,
                        const uint8_t* value2, int32_t value2_len, uint32_t counter_start, uint8_t param);
/* Copies out the requested fields (null pointers are skipped). value receives value_count bytes of
 * the zero-padded field, so more than the key's length yields the key followed by zeros; counts
 * are clamped to 0..KEY_VALUE_MAX. */
uint32_t klist_get_node(key_handle handle, uint8_t* type, uint8_t* value, int32_t value_count,
                        int32_t* value_len, uint8_t* value2, int32_t value2_count, int32_t* value2_len,
                        uint64_t* counter, uint8_t* param, uint8_t* meshing);
/* Under the lock, in order: a new value (if given) replaces the old one and the parameter; a new
 * second value likewise; a non-zero count is added to the usage counter, or resets it to 0 when the
 * key's meshing flag is set; the meshing flag is always written. */
uint32_t klist_update_node(key_handle handle, const uint8_t* value, int32_t value_len, const uint8_t* value2,
                           int32_t value2_len, uint64_t count, uint8_t param, uint8_t meshing);
uint32_t klist_inc_link(key_handle handle);
/* Never takes the link count below 0. */
uint32_t klist_dec_link(key_handle handle);
/* VESTRA_E_KEY_LINKED while the link count is above 0; the node is zeroised before release. */
uint32_t klist_remove_node(key_handle handle);
/* Removes keys from the head until one is linked (VESTRA_E_KEY_LINKED; it and the keys behind it
 * stay) or the list is empty (0). */
uint32_t klist_free(void);

/* ---- Context lists: each operation locks only its list; unknown type or handle gives
 * VESTRA_E_WRONG_CONTEXT -------------------------------------------------------------------------- */

/* Registers a state in a new node with no linked key. */
uint32_t add_ctx(int type, ctx_handle* handle, void* state);
uint32_t get_ctx(int type, ctx_handle handle, ctx_node** node);
/* Unlinks the node and hands it to the caller, who releases state, node and handle cell. */
uint32_t rem_ctx(int type, ctx_handle handle, ctx_node** node);

/* ---- Context life cycle -------------------------------------------------------------------------
 *
 *   X_alloc:  build the record, then  cell = ctx_alloc(CTX_X, record, X_record_free);
 *   X_init:   ctx_find(CTX_X, cell, &node); ctx_unlink_key(node); rebuild node->state;
 *             ctx_link_key(node, key);
 *   X_free:   ctx_release(CTX_X, cell, X_record_free);
 */

typedef void (*ctx_state_free)(void* state);

/* Allocates the handle cell and registers the state. Returns the cell, or null when the state is
 * null or memory runs out; on failure the state is released through release. */
ctx_handle* ctx_alloc(int type, void* state, ctx_state_free release);
/* Finds the node behind a handle cell; a null cell gives VESTRA_E_WRONG_CONTEXT. */
uint32_t ctx_find(int type, const ctx_handle* cell, ctx_node** node);
/* Drops the link of the node's key, if any, and clears the node's key. */
void ctx_unlink_key(ctx_node* node);
/* Links a key (key 0: none) and stores it in the node; an unknown key gives VESTRA_E_NO_KEY and
 * leaves the node without a key. */
uint32_t ctx_link_key(ctx_node* node, key_handle key);
/* Takes the context out of its list, drops its key's link, releases the state, node and cell.
 * A null cell or a handle that is not in the list returns without touching anything. */
void ctx_release(int type, ctx_handle* cell, ctx_state_free release);

#ifdef __cplusplus
}
#endif

#endif
