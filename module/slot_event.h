#ifndef VARDO_SLOT_EVENT_H
#define VARDO_SLOT_EVENT_H
/* Slot events: the reader states C_WaitForSlotEvent watches, and the end of every wait. */

#include <winscard.h>

#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct reader_states {
    SCARD_READERSTATE* states;
    DWORD count;
    char* names; /* the service's reader list the states point into */
    SCARDCONTEXT context;
} reader_states;

/*
 * One state per reader of the service; a reader with a Vizizo token and an empty one are watched
 * (current state = event state), every other reader is ignored. No context: 0x90000001; a PC/SC
 * failure is returned as its result.
 */
err_code create_reader_states(SCARDCONTEXT context, reader_states* states);
void reader_states_free(reader_states* states);

/* Called by C_Finalize once is_scard_ready is clear: returns when every waiter has left, at the end
 * of its current wait step. */
void slot_waiters_leave(void);

#ifdef __cplusplus
}
#endif

#endif
