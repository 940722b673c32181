/* Chained hash tables with a fixed bucket count, and the session-object handle counter. */
#include "module/ht.h"

#include <stdatomic.h>
#include <stdlib.h>

_Atomic uint32_t handle_counter = 0;

uint32_t ht_init(ht_table** holder, uint64_t bucket_count)
{
    if (holder == NULL || *holder != NULL || bucket_count == 0)
        return HT_NO_TABLE;
    ht_table* table = malloc(sizeof(*table));
    if (table == NULL)
        return HT_NO_MEMORY;
    table->buckets = calloc(bucket_count, sizeof(*table->buckets));
    if (table->buckets == NULL) {
        free(table);
        return HT_NO_MEMORY;
    }
    table->bucket_count = bucket_count;
    table->count = 0;
    *holder = table;
    return HT_OK;
}

uint32_t ht_destroy(ht_table** holder)
{
    if (holder == NULL || *holder == NULL)
        return HT_NO_TABLE;
    ht_table* table = *holder;
    for (uint64_t b = 0; b < table->bucket_count; ++b) {
        ht_node* node = table->buckets[b];
        while (node != NULL) {
            ht_node* next = node->next;
            free(node);
            node = next;
        }
    }
    free(table->buckets);
    free(table);
    *holder = NULL;
    return HT_OK;
}

static ht_node* find(const ht_table* table, uint64_t key)
{
    ht_node* node = table->buckets[key % table->bucket_count];
    while (node != NULL && node->key != key)
        node = node->next;
    return node;
}

uint32_t ht_put(ht_table* table, uint64_t key, void* value)
{
    if (table == NULL)
        return HT_NO_TABLE;
    ht_node* node = find(table, key);
    if (node != NULL) {
        node->value = value;
        return HT_OK;
    }
    node = malloc(sizeof(*node));
    if (node == NULL)
        return HT_NO_MEMORY;
    node->value = value;
    node->key = key;
    node->bucket = key % table->bucket_count;
    node->next = NULL;
    ht_node** tail = &table->buckets[node->bucket];
    while (*tail != NULL)
        tail = &(*tail)->next;
    *tail = node;
    table->count++;
    return HT_OK;
}

uint32_t ht_get(const ht_table* table, uint64_t key, void** value)
{
    if (table == NULL)
        return HT_NO_TABLE;
    const ht_node* node = find(table, key);
    if (node == NULL)
        return HT_NOT_FOUND;
    if (value != NULL)
        *value = node->value;
    return HT_OK;
}

uint32_t ht_remove(ht_table* table, uint64_t key)
{
    if (table == NULL)
        return HT_NO_TABLE;
    ht_node** link = &table->buckets[key % table->bucket_count];
    while (*link != NULL && (*link)->key != key)
        link = &(*link)->next;
    if (*link == NULL)
        return HT_NOT_FOUND;
    ht_node* node = *link;
    *link = node->next;
    free(node);
    table->count--;
    return HT_OK;
}

uint32_t ht_exists(const ht_table* table, uint64_t key)
{
    if (table == NULL)
        return HT_NO_TABLE;
    return find(table, key) != NULL ? HT_OK : HT_NOT_FOUND;
}

/* The first node of the lowest non-empty bucket from `from` on, or NULL. */
static ht_node* first_from(const ht_table* table, uint64_t from)
{
    for (uint64_t b = from; b < table->bucket_count; ++b)
        if (table->buckets[b] != NULL)
            return table->buckets[b];
    return NULL;
}

uint32_t ht_iter_init(ht_table* table, ht_iter** it)
{
    if (it == NULL)
        return HT_NO_TABLE;
    *it = NULL;
    if (table == NULL)
        return HT_NO_TABLE;
    if (table->count == 0)
        return HT_OK;
    ht_iter* iter = malloc(sizeof(*iter));
    if (iter == NULL)
        return HT_NO_MEMORY;
    iter->table = table;
    iter->node = first_from(table, 0);
    *it = iter;
    return HT_OK;
}

bool ht_iter_valid(const ht_iter* it)
{
    return it != NULL && it->table != NULL && it->node != NULL;
}

uint32_t ht_iter_inc(ht_iter* it)
{
    if (!ht_iter_valid(it))
        return HT_NO_TABLE;
    ht_node* next = it->node->next;
    if (next == NULL)
        next = first_from(it->table, it->node->bucket + 1);
    it->node = next;
    if (next == NULL)
        it->table = NULL;
    return HT_OK;
}

uint32_t ht_iter_deref(const ht_iter* it, uint64_t* key, void** value)
{
    if (!ht_iter_valid(it))
        return HT_NO_TABLE;
    if (key != NULL)
        *key = it->node->key;
    if (value != NULL)
        *value = it->node->value;
    return HT_OK;
}

uint32_t ht_iter_duplicate(const ht_iter* it, ht_iter** copy)
{
    if (copy == NULL)
        return HT_NO_TABLE;
    ht_iter* dup = malloc(sizeof(*dup));
    if (dup == NULL)
        return HT_NO_MEMORY;
    dup->table = it != NULL ? it->table : NULL;
    dup->node = it != NULL ? it->node : NULL;
    *copy = dup;
    return HT_OK;
}

uint32_t ht_iter_destroy(ht_iter* it)
{
    free(it);
    return HT_OK;
}

uint32_t ht_iter_del(ht_iter* it)
{
    if (!ht_iter_valid(it))
        return HT_NO_TABLE;
    ht_iter* here = NULL;
    uint32_t rc = ht_iter_duplicate(it, &here);
    if (rc == HT_OK)
        rc = ht_iter_inc(it);
    if (rc == HT_OK)
        rc = ht_remove(here->table, here->node->key);
    ht_iter_destroy(here);
    return rc;
}

uint32_t ht_next_handle(void)
{
    return (atomic_fetch_add(&handle_counter, 1u) + 1u) & 0x3FFFFFFFu;
}
