/* The five context lists and the context life cycle of the front ends. */
#include <stdlib.h>

#include "module/crypto/atomic.h"
#include "module/crypto/wrap_util.h"

ctx_node* chead_rng = NULL;
ctx_node* chead_cipher = NULL;
ctx_node* chead_digest = NULL;
ctx_node* chead_mac = NULL;
ctx_node* chead_eds = NULL;
spin_lock clist_lock_rng = 0;
spin_lock clist_lock_cipher = 0;
spin_lock clist_lock_digest = 0;
spin_lock clist_lock_mac = 0;
spin_lock clist_lock_eds = 0;

typedef struct ctx_list
{
    ctx_node** head;
    spin_lock* lock;
} ctx_list;

static int list_of(int type, ctx_list* list)
{
    switch (type) {
    case CTX_RNG:
        *list = (ctx_list){&chead_rng, &clist_lock_rng};
        return 1;
    case CTX_CIPHER:
        *list = (ctx_list){&chead_cipher, &clist_lock_cipher};
        return 1;
    case CTX_DIGEST:
        *list = (ctx_list){&chead_digest, &clist_lock_digest};
        return 1;
    case CTX_MAC:
        *list = (ctx_list){&chead_mac, &clist_lock_mac};
        return 1;
    case CTX_EDS:
        *list = (ctx_list){&chead_eds, &clist_lock_eds};
        return 1;
    default:
        return 0;
    }
}

/* Caller holds the list's lock. Returns the link that points at the node, or at the null end. */
static ctx_node** find_link(const ctx_list* list, ctx_handle handle)
{
    ctx_node** link = list->head;
    while (*link != NULL && (*link)->handle != handle) {
        link = &(*link)->next;
    }
    return link;
}

uint32_t add_ctx(int type, ctx_handle* handle, void* state)
{
    ctx_list list;
    if (!list_of(type, &list) || handle == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ctx_node* node = calloc(1, sizeof(*node));
    if (node == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    node->state = state;
    lock(list.lock);
    /* After the counter wraps an id may still be live; such an id is passed over. */
    do {
        node->handle = get_unique_id();
    } while (unique_id_wrapped() && *find_link(&list, node->handle) != NULL);
    node->next = *list.head;
    *list.head = node;
    *handle = node->handle;
    unlock(list.lock);
    return VESTRA_OK;
}

uint32_t get_ctx(int type, ctx_handle handle, ctx_node** node)
{
    ctx_list list;
    if (!list_of(type, &list) || node == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    lock(list.lock);
    ctx_node* found = *find_link(&list, handle);
    unlock(list.lock);
    if (found == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    *node = found;
    return VESTRA_OK;
}

uint32_t rem_ctx(int type, ctx_handle handle, ctx_node** node)
{
    ctx_list list;
    if (!list_of(type, &list) || node == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    lock(list.lock);
    ctx_node** link = find_link(&list, handle);
    ctx_node* found = *link;
    if (found != NULL) {
        *link = found->next;
        found->next = NULL;
    }
    unlock(list.lock);
    if (found == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    *node = found;
    return VESTRA_OK;
}

ctx_handle* ctx_alloc(int type, void* state, ctx_state_free release)
{
    if (state == NULL) {
        return NULL;
    }
    ctx_handle* cell = malloc(sizeof(*cell));
    if (cell == NULL || add_ctx(type, cell, state) != VESTRA_OK) {
        free(cell);
        release(state);
        return NULL;
    }
    return cell;
}

uint32_t ctx_find(int type, const ctx_handle* cell, ctx_node** node)
{
    if (cell == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    return get_ctx(type, *cell, node);
}

void ctx_unlink_key(ctx_node* node)
{
    if (node->key != 0) {
        klist_dec_link(node->key);
        node->key = 0;
    }
}

uint32_t ctx_link_key(ctx_node* node, key_handle key)
{
    ctx_unlink_key(node);
    if (key == 0) {
        return VESTRA_OK;
    }
    const uint32_t status = klist_inc_link(key);
    if (status == VESTRA_OK) {
        node->key = key;
    }
    return status;
}

void ctx_release(int type, ctx_handle* cell, ctx_state_free release)
{
    ctx_node* node = NULL;
    if (cell == NULL || rem_ctx(type, *cell, &node) != VESTRA_OK) {
        return;
    }
    ctx_unlink_key(node);
    if (node->state != NULL) {
        release(node->state);
    }
    free(node);
    free(cell);
}
