#ifndef VARDO_SLOT_H
#define VARDO_SLOT_H
/*
 * Slots and token records. Reader slots have ids 1, 2, 3 ...; the software-token slot, which has
 * no card, has id 0. The table changes only in the enumeration (slots_init), which waits until no
 * slot lock is held: a slot record, its token record and its card connection are stable for the
 * holder of the slot's lock.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/app.h"
#include "module/cryptoki.h"
#include "module/errors.h"
#include "module/ht.h"
#include "module/scard.h"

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

#define SOFT_SLOT_ID 0
/* Reader names are told apart by their first bytes, blank-padded to this length. */
#define READER_KEY_LENGTH 64
#define SLOT_READERS_MAX 254

/* 3B 9E 96 00 80 31 C0 65 4D 53 00 00 00 72 F7 41 81 07; the mask ignores the last byte. */
#define VIZIZO_ATR_LENGTH 18
extern const uint8_t VIZIZO_ATR[VIZIZO_ATR_LENGTH];
extern const uint8_t VIZIZO_MASK[VIZIZO_ATR_LENGTH];

/* A recognised token. */
typedef struct dev_ctx {
    sc_ctx conn;               /* shared by the token's sessions; connected while it has any */
    CK_TOKEN_INFO* token_info; /* session counts kept by the session layer */
    char* reader_name;
    CK_SLOT_ID slot_id;
    ht_table* objects;  /* token objects read from the card, by tagged handle */
    int login_state;    /* LOGIN_* */
    int objects_login;  /* the login state when the objects were last read */
    int objects_loaded; /* OBJS_*: the kind last read */
    vestra11_config config;
} dev_ctx;

typedef struct pkcs11_slot {
    CK_SLOT_INFO* slot_info;
    dev_ctx* token; /* NULL unless a token is recognised */
    void* mutex;    /* the slot's own lock, NULL without locking */
    CK_SLOT_ID slot_id;
    char reader_key[READER_KEY_LENGTH]; /* blanks for the software-token slot */
    uint64_t instance;                  /* new for every slot object the enumeration builds */
    uint32_t card_events;               /* the service's count of insertions and removals */
} pkcs11_slot;

/* The slot table: reader slots in the service's order, then the software-token slot. */
extern pkcs11_slot** slots_info;
extern size_t slots_count;
/* The last reader-slot id handed out. */
extern CK_SLOT_ID slot_id_counter;

/* The slot with that id, or NULL; searched under global_mutex. */
pkcs11_slot* get_slot(CK_SLOT_ID id);
/* The same without global_mutex, for a caller that holds a slot lock or global_mutex (the table
 * cannot change then); what runs under session_mutex uses this one, so that global_mutex is never
 * taken inside session_mutex. */
pkcs11_slot* slot_find(CK_SLOT_ID id);

/* The slot lock: CKR_SLOT_ID_INVALID for an unknown slot, CKR_GENERAL_ERROR for one without a
 * mutex; 0 without locking. global_mutex_cnt counts the slot locks held. */
CK_RV slot_lock(CK_SLOT_ID id);
CK_RV slot_unlock(CK_SLOT_ID id);
/* The start of a Cryptoki call on a slot: CKR_CRYPTOKI_NOT_INITIALIZED, the readers' slots at the
 * first call (slots_reach), then the slot lock. */
CK_RV slot_enter(CK_SLOT_ID id);

/*
 * The enumeration: rebuilds the table from the service's readers and repairs the sessions. Lock
 * order in the module: a slot mutex before global_mutex or session_mutex, global_mutex before
 * session_mutex. The enumeration holds global_mutex while no slot lock is held, so it needs none.
 */
CK_RV slots_init(void);
/* The table of C_Initialize: the software-token slot alone, the readers not yet enumerated. */
CK_RV slots_start(void);
/* Before the first enumeration the readers' slots are not in the table: a slot id the table does
 * not hold runs it then. Called without any lock held, at the start of a call given a slot id. */
CK_RV slots_reach(CK_SLOT_ID id);
/* Closes every session and frees the table; the next reader slot gets id 1 again. */
void slots_finalize(void);

/* True for an ATR of a Vizizo token. */
int is_vizizo_atr(const uint8_t* atr, size_t length);
/* The key of a reader name: its first 64 bytes, blank-padded. */
void reader_key(const char* name, char key[READER_KEY_LENGTH]);
/* The token flags of CK_TOKEN_INFO from the retry counters, the PIN-set flag and the structure. */
CK_FLAGS token_flags(int pin_tries, int puk_tries, int pin_set, int structure_ok);
/* Fills CK_TOKEN_INFO over a connection of its own; full: also the application configuration,
 * the session limits and the fixed fields. */
CK_RV read_token_info(const char* reader, vestra11_config* config, CK_TOKEN_INFO* info, int full);

#ifdef __cplusplus
}
#endif

#endif
