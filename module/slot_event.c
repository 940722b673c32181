/* C_WaitForSlotEvent and the waiters C_Finalize waits for. */
#define _POSIX_C_SOURCE 200809L
#include <reader.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "module/function.h"
#include "module/globals.h"
#include "module/mutex.h"
#include "module/slot.h"
#include "module/slot_event.h"

/* Threads inside C_WaitForSlotEvent. */
static int waiters = 0;

/* A waiter looks at the module's state this often: C_Finalize waits no longer for it to leave. */
#define WAIT_STEP_MS 100
#define FINALIZE_POLL_NS 5000000L

static const char PNP_NOTIFICATION[] = "\\\\?PnP?\\Notification";

/* The module is initialised and not being finalised. */
static int ready(void)
{
    return __atomic_load_n(&is_scard_ready, __ATOMIC_SEQ_CST) && is_cryptoki_inited() == CKR_OK;
}

/* Whether the module-wide context exists, as the enumeration left it. */
static int service_ready(void)
{
    const int lock = is_use_mutex() && global_mutex != NULL;
    if (lock && lock_mutex(global_mutex) != CKR_OK) {
        return 0;
    }
    const int ready_now = is_scm_ready;
    if (lock) {
        unlock_mutex(global_mutex);
    }
    return ready_now;
}

void reader_states_free(reader_states* rs)
{
    free(rs->states);
    if (rs->names != NULL) {
        sc_free_memory(rs->context, rs->names);
    }
    memset(rs, 0, sizeof(*rs));
}

err_code create_reader_states(SCARDCONTEXT context, reader_states* rs)
{
    memset(rs, 0, sizeof(*rs));
    if (context == 0) {
        return ERR_MISSING;
    }
    rs->context = context;
    LONG rc = sc_get_readers_list(context, &rs->names);
    if (rc == SCARD_E_NO_READERS_AVAILABLE) {
        rs->names = NULL;
        return ERR_OK;
    }
    if (rc != SCARD_S_SUCCESS) {
        rs->names = NULL;
        return (err_code)rc;
    }
    for (const char* p = rs->names; *p != '\0'; p += strlen(p) + 1) {
        ++rs->count;
    }
    if (rs->count == 0) {
        return ERR_OK;
    }
    rs->states = calloc(rs->count, sizeof(*rs->states));
    if (rs->states == NULL) {
        reader_states_free(rs);
        return ERR_NO_MEMORY;
    }
    const char* name = rs->names;
    for (DWORD i = 0; i < rs->count; ++i, name += strlen(name) + 1) {
        rs->states[i].szReader = name;
    }
    rc = sc_get_status_change(context, 0, rs->states, rs->count);
    if (rc != SCARD_S_SUCCESS) {
        reader_states_free(rs);
        return (err_code)rc;
    }
    for (DWORD i = 0; i < rs->count; ++i) {
        SCARD_READERSTATE* s = &rs->states[i];
        const DWORD event = s->dwEventState;
        const int token = (event & SCARD_STATE_PRESENT) && is_vizizo_atr(s->rgbAtr, s->cbAtr);
        if (token || (event & SCARD_STATE_EMPTY)) {
            s->dwCurrentState = event;
            if (event & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_MUTE)) {
                s->dwCurrentState |= SCARD_STATE_IGNORE;
            }
        } else {
            s->dwCurrentState = SCARD_STATE_IGNORE;
        }
    }
    return ERR_OK;
}

/* The id of the reader's slot in the current table; all ones when it has none. */
static CK_SLOT_ID slot_of_reader(const char* name)
{
    char key[READER_KEY_LENGTH];
    reader_key(name, key);
    const int lock = is_use_mutex() && global_mutex != NULL;
    if (lock && lock_mutex(global_mutex) != CKR_OK) {
        return CK_UNAVAILABLE_INFORMATION;
    }
    CK_SLOT_ID id = CK_UNAVAILABLE_INFORMATION;
    for (size_t i = 0; i < slots_count; ++i) {
        if (slots_info[i]->slot_id != SOFT_SLOT_ID && memcmp(slots_info[i]->reader_key, key, sizeof(key)) == 0) {
            id = slots_info[i]->slot_id;
            break;
        }
    }
    if (lock) {
        unlock_mutex(global_mutex);
    }
    return id;
}

/* The slot of a reader that took part in an event, after the enumeration saw it; a reader that no
 * enumeration has seen yet is looked up after this one. */
static CK_RV report(const char* reader, CK_SLOT_ID_PTR slot, int enumerate_first)
{
    CK_SLOT_ID id = enumerate_first ? CK_UNAVAILABLE_INFORMATION : slot_of_reader(reader);
    const CK_RV rv = slots_init();
    if (id == CK_UNAVAILABLE_INFORMATION) {
        id = slot_of_reader(reader);
    }
    if (slot != NULL) {
        *slot = id;
    }
    return rv;
}

static int known(const reader_states* rs, const char* name)
{
    for (DWORD i = 0; i < rs->count; ++i) {
        if (strcmp(rs->states[i].szReader, name) == 0) {
            return 1;
        }
    }
    return 0;
}

/*
 * The wait runs on a PC/SC context of its own, in bounded steps: the service serialises the calls
 * on one context, so a wait on the module-wide one would hold up every other thread's listing, and
 * each step ends in time to see C_Finalize.
 */
static CK_RV wait_on(SCARDCONTEXT context, CK_SLOT_ID_PTR slot)
{
    reader_states watched;
    err_code rc = create_reader_states(context, &watched);
    if (rc != 0) {
        return err2ret(rc, 0);
    }
    CK_RV rv = CKR_OK;
    for (;;) {
        LONG result;
        if (watched.count > 0) {
            result = sc_get_status_change(context, WAIT_STEP_MS, watched.states, watched.count);
        } else {
            SCARD_READERSTATE pnp;
            memset(&pnp, 0, sizeof(pnp));
            pnp.szReader = PNP_NOTIFICATION;
            result = sc_get_status_change(context, WAIT_STEP_MS, &pnp, 1);
        }
        /* C_Finalize may have begun meanwhile: nothing of the module is used after it. */
        if (!ready()) {
            rv = CKR_CRYPTOKI_NOT_INITIALIZED;
            break;
        }
        if (watched.count > 0 && result == SCARD_S_SUCCESS) {
            const char* changed = NULL;
            for (DWORD i = 0; i < watched.count && changed == NULL; ++i) {
                if (watched.states[i].dwEventState & SCARD_STATE_CHANGED) {
                    changed = watched.states[i].szReader;
                }
            }
            if (changed != NULL) {
                rv = report(changed, slot, 0);
                break;
            }
        } else if (result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT) {
            rv = err2ret((err_code)result, 0);
            break;
        }
        reader_states fresh;
        rc = create_reader_states(context, &fresh);
        if (rc != 0) {
            rv = err2ret(rc, 0);
            break;
        }
        if (fresh.count <= watched.count) {
            reader_states_free(&fresh);
            continue;
        }
        const char* added = NULL;
        for (DWORD i = 0; i < fresh.count && added == NULL; ++i) {
            if (fresh.states[i].dwCurrentState != SCARD_STATE_IGNORE && !known(&watched, fresh.states[i].szReader)) {
                added = fresh.states[i].szReader;
            }
        }
        reader_states_free(&watched);
        watched = fresh;
        if (added != NULL) {
            rv = report(added, slot, 1);
            break;
        }
    }
    reader_states_free(&watched);
    return rv;
}

static CK_RV wait_event(CK_FLAGS flags, CK_SLOT_ID_PTR slot)
{
    if (!ready()) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (flags & CKF_DONT_BLOCK) {
        return CKR_NO_EVENT;
    }
    SCARDCONTEXT context = 0;
    if (!service_ready() || sc_alloc(&context) != SCARD_S_SUCCESS) {
        return slots_init();
    }
    const CK_RV rv = wait_on(context, slot);
    sc_free(&context);
    return rv;
}

VARDO_EXPORT CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved)
{
    (void)pReserved;
    __atomic_add_fetch(&waiters, 1, __ATOMIC_SEQ_CST);
    const CK_RV rv = wait_event(flags, pSlot);
    __atomic_sub_fetch(&waiters, 1, __ATOMIC_SEQ_CST);
    return rv;
}

void slot_waiters_leave(void)
{
    /* is_scard_ready is already clear: a waiter that enters from now on leaves at once, and one
     * inside leaves at the end of its current step. */
    while (__atomic_load_n(&waiters, __ATOMIC_SEQ_CST) > 0) {
        const struct timespec pause = {0, FINALIZE_POLL_NS};
        nanosleep(&pause, NULL);
    }
}
