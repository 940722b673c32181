/* The key list. */
#include "module/crypto/wrap_util.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/atomic.h"

klist_node* khead = NULL;
spin_lock klist_lock = 0;

static int length_ok(int32_t length)
{
    return length >= 0 && length <= KEY_VALUE_MAX;
}

static size_t clamp_count(int32_t count)
{
    if (count < 0) {
        return 0;
    }
    return count > KEY_VALUE_MAX ? KEY_VALUE_MAX : (size_t)count;
}

/* Caller holds klist_lock. */
static klist_node* find_key(key_handle handle)
{
    for (klist_node* node = khead; node != NULL; node = node->next) {
        if (node->handle == handle) {
            return node;
        }
    }
    return NULL;
}

static void release_key(klist_node* node)
{
    secure_set(node, 0, sizeof(*node));
    free(node);
}

uint32_t klist_add_node(key_handle* handle, uint8_t type, const uint8_t* value, int32_t value_len,
                        const uint8_t* value2, int32_t value2_len, uint32_t counter_start, uint8_t param)
{
    if (handle == NULL || !length_ok(value_len) || (value == NULL && value_len != 0)) {
        return VESTRA_E_PARAM;
    }
    if (value2 != NULL && !length_ok(value2_len)) {
        return VESTRA_E_PARAM;
    }
    klist_node* node = calloc(1, sizeof(*node));
    if (node == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    if (value_len > 0) {
        memcpy(node->value, value, (size_t)value_len);
    }
    node->value_len = value_len;
    if (value2 != NULL) {
        memcpy(node->value2, value2, (size_t)value2_len);
        node->value2_len = value2_len;
    }
    node->type = type;
    node->param = param;
    node->counter = counter_start;

    lock(&klist_lock);
    /* After the counter wraps an id may still be live; such an id is passed over. */
    do {
        node->handle = get_unique_id();
    } while (unique_id_wrapped() && find_key(node->handle) != NULL);
    node->next = khead;
    khead = node;
    *handle = node->handle;
    unlock(&klist_lock);
    return VESTRA_OK;
}

uint32_t klist_get_node(key_handle handle, uint8_t* type, uint8_t* value, int32_t value_count,
                        int32_t* value_len, uint8_t* value2, int32_t value2_count, int32_t* value2_len,
                        uint64_t* counter, uint8_t* param, uint8_t* meshing)
{
    lock(&klist_lock);
    const klist_node* node = find_key(handle);
    if (node == NULL) {
        unlock(&klist_lock);
        return VESTRA_E_NO_KEY;
    }
    if (type != NULL) {
        *type = node->type;
    }
    if (value != NULL) {
        memcpy(value, node->value, clamp_count(value_count));
    }
    if (value_len != NULL) {
        *value_len = node->value_len;
    }
    if (value2 != NULL) {
        memcpy(value2, node->value2, clamp_count(value2_count));
    }
    if (value2_len != NULL) {
        *value2_len = node->value2_len;
    }
    if (counter != NULL) {
        *counter = node->counter;
    }
    if (param != NULL) {
        *param = node->param;
    }
    if (meshing != NULL) {
        *meshing = node->meshing;
    }
    unlock(&klist_lock);
    return VESTRA_OK;
}

uint32_t klist_update_node(key_handle handle, const uint8_t* value, int32_t value_len, const uint8_t* value2,
                           int32_t value2_len, uint64_t count, uint8_t param, uint8_t meshing)
{
    if ((value != NULL && !length_ok(value_len)) || (value2 != NULL && !length_ok(value2_len))) {
        return VESTRA_E_PARAM;
    }
    lock(&klist_lock);
    klist_node* node = find_key(handle);
    if (node == NULL) {
        unlock(&klist_lock);
        return VESTRA_E_NO_KEY;
    }
    if (value != NULL) {
        secure_set(node->value, 0, sizeof(node->value));
        memcpy(node->value, value, (size_t)value_len);
        node->value_len = value_len;
        node->param = param;
        if (value2 != NULL) {
            secure_set(node->value2, 0, sizeof(node->value2));
            memcpy(node->value2, value2, (size_t)value2_len);
            node->value2_len = value2_len;
        }
    }
    if (count != 0) {
        /* A meshing key changes its key every 1 KiB, so its counter restarts instead of growing. */
        node->counter = node->meshing ? 0 : node->counter + count;
    }
    node->meshing = meshing;
    unlock(&klist_lock);
    return VESTRA_OK;
}

static uint32_t add_link(key_handle handle, int32_t delta)
{
    lock(&klist_lock);
    klist_node* node = find_key(handle);
    if (node == NULL) {
        unlock(&klist_lock);
        return VESTRA_E_NO_KEY;
    }
    if (node->link_count + delta >= 0) {
        node->link_count += delta;
    }
    unlock(&klist_lock);
    return VESTRA_OK;
}

uint32_t klist_inc_link(key_handle handle)
{
    return add_link(handle, 1);
}

uint32_t klist_dec_link(key_handle handle)
{
    return add_link(handle, -1);
}

uint32_t klist_remove_node(key_handle handle)
{
    lock(&klist_lock);
    klist_node** link = &khead;
    while (*link != NULL && (*link)->handle != handle) {
        link = &(*link)->next;
    }
    klist_node* node = *link;
    if (node == NULL) {
        unlock(&klist_lock);
        return VESTRA_E_NO_KEY;
    }
    if (node->link_count > 0) {
        unlock(&klist_lock);
        return VESTRA_E_KEY_LINKED;
    }
    *link = node->next;
    unlock(&klist_lock);
    release_key(node);
    return VESTRA_OK;
}

uint32_t klist_free(void)
{
    uint32_t status = VESTRA_OK;
    lock(&klist_lock);
    while (khead != NULL) {
        if (khead->link_count > 0) {
            status = VESTRA_E_KEY_LINKED;
            break;
        }
        klist_node* node = khead;
        khead = node->next;
        release_key(node);
    }
    unlock(&klist_lock);
    return status;
}
