/* The slot table, the slot lock and the enumeration of the PC/SC readers. */
#define _POSIX_C_SOURCE 200809L
#include "module/slot.h"

#include <reader.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "module/globals.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/session.h"

/* An ATR matches when each byte agrees with this one wherever VIZIZO_MASK has bits set. The final
   mask byte of 0x00 accepts any value in that position. */
const uint8_t VIZIZO_ATR[VIZIZO_ATR_LENGTH] = {0x3B, 0x9E, 0x96, 0x00, 0x80, 0x31, 0xC0, 0x65, 0x4D,
                                               0x53, 0x00, 0x00, 0x00, 0x72, 0xF7, 0x41, 0x81, 0x07};
const uint8_t VIZIZO_MASK[VIZIZO_ATR_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

/* The current slot table of slots_count pointers. enumerate replaces it whole, and a failed
   enumeration leaves it as it was. */
pkcs11_slot** slots_info = NULL;
size_t slots_count = 0;
/* The last id handed to a new reader slot. Only a reader that takes over its old slot keeps an id
   it already had. slots_finalize resets this counter to 0. */
CK_SLOT_ID slot_id_counter = 0;
/* Each new slot record takes the next value, so a slot rebuilt under the same id has a different
   instance. slots_finalize does not reset this counter. */
static uint64_t instance_counter = 0;
/* Whether an enumeration has built the readers' slots since C_Initialize; under global_mutex. */
static int readers_enumerated = 0;

/* The enumeration polls this often until no slot lock is held. */
#define ENUMERATION_POLL_NS 100000000L

static const char SOFT_DESCRIPTION[] = "vardo: public software-token slot";

/* A NULL atr, or any length other than VIZIZO_ATR_LENGTH, gives 0. */
int is_vizizo_atr(const uint8_t* atr, size_t length)
{
    if (atr == NULL || length != VIZIZO_ATR_LENGTH) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        if ((atr[i] ^ VIZIZO_ATR[i]) & VIZIZO_MASK[i]) {
            return 0;
        }
    }
    return 1;
}

/* Copies text of at most `length` bytes (up to a NUL) into a blank-padded field. */
static void blank_padded(uint8_t* field, size_t size, const char* text, size_t length)
{
    /* The field is never NUL-terminated. At most min(length, size) bytes are copied, fewer if a
       NUL comes first. For example, "ab" into a 4-byte field gives "ab" followed by two blanks. */
    memset(field, ' ', size);
    const size_t n = strnlen(text, length < size ? length : size);
    memcpy(field, text, n);
}

void reader_key(const char* name, char key[READER_KEY_LENGTH])
{
    /* The key is the reader name cut or blank-padded to READER_KEY_LENGTH, so two names that agree
       over that many bytes give the same key. */
    blank_padded((uint8_t*)key, READER_KEY_LENGTH, name, READER_KEY_LENGTH);
}

static int locking(void)
{
    /* When mutexes are not in use, or global_mutex does not exist yet, every locking step in this
       file is skipped. */
    return is_use_mutex() && global_mutex != NULL;
}

/* A linear search that takes no lock itself; the callers here hold global_mutex when locking() is
   on. */
pkcs11_slot* slot_find(CK_SLOT_ID id)
{
    for (size_t i = 0; i < slots_count; ++i) {
        if (slots_info[i] != NULL && slots_info[i]->slot_id == id) {
            return slots_info[i];
        }
    }
    return NULL;
}

/* global_mutex is released before the pointer is returned, so nothing here holds the slot record
   in place afterwards. */
pkcs11_slot* get_slot(CK_SLOT_ID id)
{
    if (locking() && lock_mutex(global_mutex) != CKR_OK) {
        return NULL;
    }
    pkcs11_slot* slot = slot_find(id);
    if (locking()) {
        unlock_mutex(global_mutex);
    }
    return slot;
}

/* The lock is taken in two stages. First, under global_mutex, the slot is found and
   global_mutex_cnt is raised. Then, with global_mutex released, the call waits on the slot's own
   mutex. A missing slot gives CKR_SLOT_ID_INVALID and a slot without a mutex gives
   CKR_GENERAL_ERROR; neither raises the count. */
CK_RV slot_lock(CK_SLOT_ID id)
{
    if (!locking()) {
        return slot_find(id) != NULL ? CKR_OK : CKR_SLOT_ID_INVALID;
    }
    CK_RV rv = lock_mutex(global_mutex);
    if (rv != CKR_OK) {
        return rv;
    }
    pkcs11_slot* slot = slot_find(id);
    rv = slot == NULL ? CKR_SLOT_ID_INVALID : slot->mutex == NULL ? CKR_GENERAL_ERROR : CKR_OK;
    if (rv == CKR_OK) {
        ++global_mutex_cnt;
    }
    unlock_mutex(global_mutex);
    if (rv != CKR_OK) {
        return rv;
    }
    /* The count keeps the enumeration, and so the slot's release, away from here on. */
    rv = lock_mutex(slot->mutex);
    /* When the slot mutex cannot be taken, the count is lowered again so that slots_init does not
       wait for a lock that is never held. */
    if (rv != CKR_OK && lock_mutex(global_mutex) == CKR_OK) {
        --global_mutex_cnt;
        unlock_mutex(global_mutex);
    }
    return rv;
}

/* The order is: the library must be initialised, then slots_reach may enumerate the readers for an
   id not yet known, then the slot lock is taken. */
CK_RV slot_enter(CK_SLOT_ID id)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv == CKR_OK) {
        rv = slots_reach(id);
    }
    return rv != CKR_OK ? rv : slot_lock(id);
}

/* Pairs with a successful slot_lock on the same id and lowers global_mutex_cnt by one. */
CK_RV slot_unlock(CK_SLOT_ID id)
{
    if (!locking()) {
        return CKR_OK;
    }
    CK_RV rv = lock_mutex(global_mutex);
    if (rv != CKR_OK) {
        return rv;
    }
    pkcs11_slot* slot = slot_find(id);
    if (slot == NULL || slot->mutex == NULL) {
        unlock_mutex(global_mutex);
        return slot == NULL ? CKR_SLOT_ID_INVALID : CKR_GENERAL_ERROR;
    }
    /* The slot mutex is released before the count drops: once it is 0 an enumeration may free it. */
    rv = unlock_mutex(slot->mutex);
    --global_mutex_cnt;
    unlock_mutex(global_mutex);
    return rv;
}

/* ---- slot and token records ---- */

static void free_token(dev_ctx* token)
{
    if (token == NULL) {
        return;
    }
    /* A token replaced or gone with sessions still open: its connection ends here. */
    if (token->conn.context != 0) {
        sc_disconnect(&token->conn);
    }
    obj_table_release(&token->objects);
    free(token->token_info);
    free(token->reader_name);
    free(token);
}

/* The token and its connection go first, then the slot mutex. The caller makes sure nobody holds
   that mutex; slots_init waits until global_mutex_cnt is 0. */
static void free_slot(pkcs11_slot* slot)
{
    if (slot == NULL) {
        return;
    }
    free_token(slot->token);
    if (slot->mutex != NULL) {
        destroy_mutex(slot->mutex);
    }
    free(slot->slot_info);
    free(slot);
}

/* Builds a zeroed record with the next instance, a blank reader_key and, when locking, its own
   mutex. On failure nothing stays allocated. */
static CK_RV new_slot(CK_SLOT_ID id, pkcs11_slot** out)
{
    pkcs11_slot* slot = calloc(1, sizeof(*slot));
    if (slot == NULL || (slot->slot_info = calloc(1, sizeof(*slot->slot_info))) == NULL) {
        free(slot);
        return CKR_HOST_MEMORY;
    }
    slot->slot_id = id;
    slot->instance = ++instance_counter;
    memset(slot->reader_key, ' ', sizeof(slot->reader_key));
    if (locking()) {
        const CK_RV rv = create_mutex(&slot->mutex);
        if (rv != CKR_OK) {
            free_slot(slot);
            return rv;
        }
    }
    *out = slot;
    return CKR_OK;
}

/* Description, manufacturer and firmware from the reader's attributes over a connection of our
 * own; each attribute that cannot be read keeps its fall-back. */
static void fill_reader_info(const char* name, CK_SLOT_INFO* info)
{
    /* The reader name is the fall-back description. The manufacturer stays blank and the firmware
       version stays 0.0 from the zeroed slot_info. */
    blank_padded(info->slotDescription, sizeof(info->slotDescription), name, strlen(name));
    memset(info->manufacturerID, ' ', sizeof(info->manufacturerID));
    info->flags = CKF_HW_SLOT;
    sc_ctx c;
    memset(&c, 0, sizeof(c));
    if (sc_connect(name, "T0", &c) != 0) {
        return;
    }
    /* value has one byte more than the room passed in, so value[n] = '\0' stays inside it. */
    char value[260];
    size_t n = sizeof(value) - 1;
    if (sc_get_attrib(&c, SCARD_ATTR_DEVICE_FRIENDLY_NAME, (uint8_t*)value, &n) == SCARD_S_SUCCESS) {
        value[n] = '\0';
        blank_padded(info->slotDescription, sizeof(info->slotDescription), value, n);
    }
    n = sizeof(value) - 1;
    if (sc_get_attrib(&c, SCARD_ATTR_VENDOR_NAME, (uint8_t*)value, &n) == SCARD_S_SUCCESS) {
        value[n] = '\0';
        blank_padded(info->manufacturerID, sizeof(info->manufacturerID), value, n);
    }
    n = sizeof(value) - 1;
    int major = 0;
    int minor = 0;
    if (sc_get_attrib(&c, SCARD_ATTR_VENDOR_IFD_VERSION, (uint8_t*)value, &n) == SCARD_S_SUCCESS) {
        value[n] = '\0';
        /* Only a "major.minor" string sets the version; for example, "2.5" gives 2 and 5. The
           CK_BYTE cast cuts larger numbers. */
        if (sscanf(value, "%d.%d", &major, &minor) == 2) {
            info->firmwareVersion.major = (CK_BYTE)major;
            info->firmwareVersion.minor = (CK_BYTE)minor;
        }
    }
    sc_disconnect(&c);
}

/* The token is attached to the slot before its parts are allocated, so when a step fails,
   free_slot in build_reader_slot releases whatever was made. */
static CK_RV new_token(pkcs11_slot* slot, const char* reader)
{
    dev_ctx* token = calloc(1, sizeof(*token));
    if (token == NULL) {
        return CKR_HOST_MEMORY;
    }
    slot->token = token;
    token->slot_id = slot->slot_id;
    token->reader_name = strdup(reader);
    token->token_info = calloc(1, sizeof(*token->token_info));
    if (token->reader_name == NULL || token->token_info == NULL) {
        return CKR_HOST_MEMORY;
    }
    const uint32_t rc = ht_init(&token->objects, HT_BUCKETS);
    if (rc != HT_OK) {
        return err2ret(rc, 0);
    }
    slot->slot_info->flags |= CKF_TOKEN_PRESENT;
    /* A token whose information cannot be read keeps its slot with zero limits. */
    (void)read_token_info(reader, &token->config, token->token_info, 1);
    return CKR_OK;
}

static CK_RV build_reader_slot(const char* reader, const char key[READER_KEY_LENGTH], CK_SLOT_ID id,
                               int vizizo, pkcs11_slot** out)
{
    pkcs11_slot* slot = NULL;
    CK_RV rv = new_slot(id, &slot);
    if (rv != CKR_OK) {
        return rv;
    }
    memcpy(slot->reader_key, key, READER_KEY_LENGTH);
    fill_reader_info(reader, slot->slot_info);
    /* Only a card whose ATR matches gets a token record. An empty reader, or one holding another
       card, keeps slot->token NULL and no CKF_TOKEN_PRESENT. */
    if (vizizo) {
        rv = new_token(slot, reader);
    }
    if (rv != CKR_OK) {
        free_slot(slot);
        return rv;
    }
    *out = slot;
    return CKR_OK;
}

/* The software-token slot always takes SOFT_SLOT_ID and flags 0, so it reports no token and no
   hardware slot. */
static CK_RV build_soft_slot(pkcs11_slot** out)
{
    pkcs11_slot* slot = NULL;
    const CK_RV rv = new_slot(SOFT_SLOT_ID, &slot);
    if (rv != CKR_OK) {
        return rv;
    }
    CK_SLOT_INFO* info = slot->slot_info;
    blank_padded(info->slotDescription, sizeof(info->slotDescription), SOFT_DESCRIPTION,
                 sizeof(SOFT_DESCRIPTION) - 1);
    blank_padded(info->manufacturerID, sizeof(info->manufacturerID), "ZARMO", 5);
    info->flags = 0;
    info->firmwareVersion.major = 1;
    info->firmwareVersion.minor = 4;
    *out = slot;
    return CKR_OK;
}

/* ---- the enumeration ---- */

/* The service's reader list (a multi-string to release with sc_free_memory), or NULL for none. */
static CK_RV list_readers(char** list)
{
    *list = NULL;
    if (!is_scm_ready) {
        /* No service at start-up or after a lost one: it may be back. */
        scard_init();
        if (!is_scm_ready) {
            return CKR_OK;
        }
    }
    /* When the service was lost, the context is rebuilt once and the list is read again. */
    LONG rc = sc_get_readers_list(scard_ctx, list);
    if (rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED) {
        scard_finalize();
        scard_init();
        /* A service that stays away leaves the software-token slot alone in the table. */
        rc = is_scm_ready ? sc_get_readers_list(scard_ctx, list) : SCARD_E_NO_READERS_AVAILABLE;
    }
    if (rc == SCARD_E_NO_READERS_AVAILABLE) {
        *list = NULL;
        return CKR_OK;
    }
    /* Other PC/SC errors go through err2ret, and enumerate then keeps the old table. */
    return rc == SCARD_S_SUCCESS ? CKR_OK : err2ret((err_code)rc, 0);
}

/* The old slot a reader takes over: moved whole, or only its id. */
typedef struct old_slot {
    pkcs11_slot* slot;
    /* 0 means the slot was neither moved nor reused and is freed at the end. */
    int taken; /* 1 moved into the new table, 2 only its id reused */
} old_slot;

/* Builds a new table with one slot per reader, up to SLOT_READERS_MAX, and the software slot last.
   An old slot whose reader key, token presence and card event count are unchanged moves over
   whole. A changed one keeps only its id on a fresh record. The caller holds global_mutex while no
   slot lock is held. */
static CK_RV enumerate(void)
{
    char* list = NULL;
    CK_RV rv = list_readers(&list);
    if (rv != CKR_OK) {
        return rv;
    }
    size_t readers = 0;
    /* Readers beyond SLOT_READERS_MAX are ignored. table has readers + 1 entries so the software
       slot always fits. */
    for (const char* p = list; p != NULL && *p != '\0' && readers < SLOT_READERS_MAX; p += strlen(p) + 1) {
        ++readers;
    }
    pkcs11_slot** table = calloc(readers + 1, sizeof(*table));
    old_slot* old = calloc(slots_count + 1, sizeof(*old));
    size_t count = 0;
    if (table == NULL || old == NULL) {
        rv = CKR_HOST_MEMORY;
        goto done;
    }
    for (size_t i = 0; i < slots_count; ++i) {
        old[i].slot = slots_info[i];
    }
    const char* name = list;
    for (size_t r = 0; r < readers; ++r, name += strlen(name) + 1) {
        SCARD_READERSTATE state;
        memset(&state, 0, sizeof(state));
        state.szReader = name;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        /* A timeout of 0 reads the state without waiting. A failed call counts as no card. */
        const int present = sc_get_status_change(scard_ctx, 0, &state, 1) == SCARD_S_SUCCESS &&
                            (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        const int vizizo = present && is_vizizo_atr(state.rgbAtr, state.cbAtr);
        /* pcsc-lite counts a reader's card insertions and removals in the high half: a card
         * swapped between two enumerations is a new token too. */
        const uint32_t events = (uint32_t)(state.dwEventState >> 16);
        char key[READER_KEY_LENGTH];
        reader_key(name, key);
        old_slot* match = NULL;
        /* Old slots already taken, and the software slot, are skipped, so each old slot serves at
           most one reader. */
        for (size_t i = 0; i < slots_count && match == NULL; ++i) {
            if (!old[i].taken && old[i].slot->slot_id != SOFT_SLOT_ID &&
                memcmp(old[i].slot->reader_key, key, READER_KEY_LENGTH) == 0) {
                match = &old[i];
            }
        }
        /* For example, a reader whose matching card is still in with the same event count keeps
           its record. If a card was inserted, removed or swapped since, a new record is built
           under the same id. */
        if (match != NULL && (match->slot->token != NULL) == present &&
            (!present || match->slot->card_events == events)) {
            match->taken = 1;
            table[count++] = match->slot;
            continue;
        }
        CK_SLOT_ID id;
        if (match != NULL) {
            match->taken = 2;
            id = match->slot->slot_id;
        } else {
            /* The first new reader after slots_start or slots_finalize gets id 1. */
            id = ++slot_id_counter;
        }
        rv = build_reader_slot(name, key, id, vizizo, &table[count]);
        if (rv != CKR_OK) {
            goto done;
        }
        /* The event count is stored so that the next enumeration can tell a swapped card from the
           same one. */
        table[count++]->card_events = events;
    }
    /* The old software slot moves over whole, together with the sessions opened on it. */
    for (size_t i = 0; i < slots_count; ++i) {
        if (old[i].slot->slot_id == SOFT_SLOT_ID && !old[i].taken) {
            old[i].taken = 1;
            table[count++] = old[i].slot;
            break;
        }
    }
    /* A software slot is built only when none was carried over. */
    if (count == 0 || table[count - 1]->slot_id != SOFT_SLOT_ID) {
        rv = build_soft_slot(&table[count]);
        if (rv != CKR_OK) {
            goto done;
        }
        ++count;
    }
    /* Slots with taken 0 or 2 are freed. A slot with taken 2 lives on only as the id of its new
       record. */
    for (size_t i = 0; i < slots_count; ++i) {
        if (old[i].taken != 1) {
            free_slot(old[i].slot);
        }
    }
    free(slots_info);
    slots_info = table;
    slots_count = count;
    /* The flag is set only on success, so slots_reach tries again after a failed enumeration. */
    readers_enumerated = 1;
    table = NULL;
done:
    /* Only records built in this run are freed. Moved ones still belong to slots_info, which is
       unchanged. */
    if (table != NULL) {
        /* A failed enumeration keeps the table it found; what it built goes. */
        for (size_t i = 0; i < count; ++i) {
            int moved = 0;
            for (size_t j = 0; j < slots_count && !moved; ++j) {
                moved = old[j].taken == 1 && old[j].slot == table[i];
            }
            if (!moved) {
                free_slot(table[i]);
            }
        }
        free(table);
    }
    free(old);
    if (list != NULL) {
        sc_free_memory(scard_ctx, list);
    }
    if (rv == CKR_OK) {
        /* Sessions are checked against the new table only after it is in place. */
        repair_sessions();
    }
    return rv;
}

CK_RV slots_init(void)
{
    const int lock = locking();
    if (lock) {
        CK_RV rv = lock_mutex(global_mutex);
        if (rv != CKR_OK) {
            return rv;
        }
        /* global_mutex stays held from here on, so no slot lock can be taken meanwhile. */
        while (global_mutex_cnt != 0) {
            unlock_mutex(global_mutex);
            const struct timespec pause = {0, ENUMERATION_POLL_NS};
            nanosleep(&pause, NULL);
            rv = lock_mutex(global_mutex);
            if (rv != CKR_OK) {
                return rv;
            }
        }
    }
    const CK_RV rv = enumerate();
    if (lock) {
        unlock_mutex(global_mutex);
    }
    return rv;
}

/* Starts with a table holding only the software slot; slots_reach enumerates the readers later,
   when they are first needed. */
CK_RV slots_start(void)
{
    pkcs11_slot** table = calloc(1, sizeof(*table));
    if (table == NULL) {
        return CKR_HOST_MEMORY;
    }
    const CK_RV rv = build_soft_slot(&table[0]);
    if (rv != CKR_OK) {
        free(table);
        return rv;
    }
    slots_info = table;
    slots_count = 1;
    readers_enumerated = 0;
    return CKR_OK;
}

/* Enumerates only while no enumeration has succeeded and the id is not in the table. After that,
   an unknown id reaches slot_lock and gives CKR_SLOT_ID_INVALID. */
CK_RV slots_reach(CK_SLOT_ID id)
{
    const int lock = locking();
    if (lock) {
        const CK_RV rv = lock_mutex(global_mutex);
        if (rv != CKR_OK) {
            return rv;
        }
    }
    const int reached = readers_enumerated || slot_find(id) != NULL;
    if (lock) {
        unlock_mutex(global_mutex);
    }
    return reached ? CKR_OK : slots_init();
}

void slots_finalize(void)
{
    /* C_Finalize runs alone: global_mutex only keeps the lock order of the enumeration. */
    const int lock = locking() && lock_mutex(global_mutex) == CKR_OK;
    /* Sessions are closed before the slots they refer to are freed. */
    close_sessions();
    for (size_t i = 0; i < slots_count; ++i) {
        free_slot(slots_info[i]);
    }
    free(slots_info);
    slots_info = NULL;
    slots_count = 0;
    /* Ids start from 1 again after the next C_Initialize, while instance_counter keeps counting. */
    slot_id_counter = 0;
    readers_enumerated = 0;
    if (lock) {
        unlock_mutex(global_mutex);
    }
}
