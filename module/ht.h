#ifndef VARDO_HT_H
#define VARDO_HT_H
/*
 * The chained hash table behind every keyed collection of the Cryptoki layer: a fixed number of
 * buckets, 64-bit keys, untyped values the table never owns. A key lives in bucket key mod the
 * bucket count; within a bucket nodes keep the order in which their keys were first put, so
 * iteration runs over ascending buckets and, within one, in put order. No locking: the owner of
 * a table guards it. Statuses are CKR_ values: 0, HT_NO_MEMORY, HT_NO_TABLE, HT_NOT_FOUND.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HT_OK 0u
#define HT_NO_MEMORY 2u /* CKR_HOST_MEMORY */
#define HT_NO_TABLE 5u  /* CKR_GENERAL_ERROR: no table, a used holder, an iterator not valid */
#define HT_NOT_FOUND 7u /* CKR_ARGUMENTS_BAD: the key is absent */

/* Bucket counts in use: every object, attribute, session and token table; the attribute index. */
#define HT_BUCKETS 20u
#define HT_BUCKETS_ATTR_INDEX 108u

typedef struct ht_node {
    void* value;
    uint64_t key;
    uint64_t bucket;
    struct ht_node* next;
} ht_node;

typedef struct ht_table {
    uint64_t bucket_count;
    uint64_t count;
    ht_node** buckets; /* bucket_count chain heads */
} ht_table;

/* Valid while both fields are set; running off the end clears both. */
typedef struct ht_iter {
    ht_table* table;
    ht_node* node;
} ht_iter;

/* Makes an empty table in *holder, which must be empty. */
uint32_t ht_init(ht_table** holder, uint64_t bucket_count);
/* Frees the nodes and the table (never the values) and empties the holder. */
uint32_t ht_destroy(ht_table** holder);
/* A present key gets the new value in place; otherwise a node joins the tail of its chain. */
uint32_t ht_put(ht_table* table, uint64_t key, void* value);
uint32_t ht_get(const ht_table* table, uint64_t key, void** value);
uint32_t ht_remove(ht_table* table, uint64_t key);
uint32_t ht_exists(const ht_table* table, uint64_t key);

/* An empty table gives no iterator (*it = NULL) and 0. */
uint32_t ht_iter_init(ht_table* table, ht_iter** it);
bool ht_iter_valid(const ht_iter* it);
uint32_t ht_iter_inc(ht_iter* it);
/* key and value are optional. */
uint32_t ht_iter_deref(const ht_iter* it, uint64_t* key, void** value);
uint32_t ht_iter_duplicate(const ht_iter* it, ht_iter** copy);
/* Frees an iterator; NULL is accepted. Always 0. */
uint32_t ht_iter_destroy(ht_iter* it);
/* Removes the current element and leaves the iterator on the one after it. */
uint32_t ht_iter_del(ht_iter* it);

/* The process-wide source of session-object handles: the counter plus one, low 30 bits. */
uint32_t ht_next_handle(void);

#ifdef __cplusplus
}
#endif

#endif
