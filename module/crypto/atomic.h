#ifndef VARDO_CRYPTO_ATOMIC_H
#define VARDO_CRYPTO_ATOMIC_H
/* Compare-and-swap spin locks and the process-wide handle counter (C only). */

#include <stdatomic.h>
#include <stdint.h>

/* A spin lock word: 0 free, 1 held. */
typedef _Atomic uint64_t spin_lock;

/* Next handle to give out; starts at 1, shared by keys and contexts. */
extern _Atomic uint64_t unique_id;

/* Atomic compare-and-swap on a 64-bit word; returns the value found. */
uint64_t cas(_Atomic uint64_t* word, uint64_t expected, uint64_t desired);
/* Spins on cas(lock, 0, 1) until it finds 0. */
void lock(spin_lock* word);
void unlock(spin_lock* word);

/* Takes the next handle: the low 32 bits of the counter, skipping values <= 0 after a wrap. */
int32_t get_unique_id(void);
/* True once the counter has passed 2^31, from where a new id may equal a live one. */
int unique_id_wrapped(void);

#endif
