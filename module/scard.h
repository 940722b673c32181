#ifndef VARDO_SCARD_H
#define VARDO_SCARD_H
/*
 * PC/SC connection layer: contexts, one record per card connection, transactions with recovery
 * from a reset by another application, and the exchange of one APDU (T=0 adaptation, 61 xx
 * chaining, optional wrap hooks). Every pcsc-lite call goes through the table `sc_api_table`,
 * which tests and fuzzers replace with an in-process transport.
 */

#include <stddef.h>
#include <stdint.h>
#include <winscard.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transforms a whole buffer; returns a new malloc'ed buffer (released by the caller) or null. */
typedef uint8_t* (*sc_hook_fn)(void* hook_ctx, const uint8_t* data, size_t length, size_t* out_length);

typedef struct sc_ctx
{
    SCARDHANDLE card;
    SCARDCONTEXT context;               /* the connection's own context */
    const SCARD_IO_REQUEST* protocol;   /* T=0 or T=1 descriptor of the active protocol */
    DWORD preferred;                    /* protocol mask asked for at connection */
    sc_hook_fn wrap;                    /* every outgoing APDU */
    sc_hook_fn unwrap;                  /* every complete response */
    void* hook_ctx;                     /* freed at disconnection */
    void* cache;                        /* card-content cache */
    void (*cache_release)(void* cache); /* called with the cache at disconnection */
} sc_ctx;

/* The pcsc-lite calls of the layer. */
typedef struct sc_api
{
    LONG (*establish_context)(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context);
    LONG (*release_context)(SCARDCONTEXT context);
    LONG (*cancel)(SCARDCONTEXT context);
    LONG (*free_memory)(SCARDCONTEXT context, LPCVOID memory);
    LONG (*list_readers)(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
    LONG (*connect)
    (SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred, LPSCARDHANDLE card, LPDWORD active);
    LONG (*reconnect)(SCARDHANDLE card, DWORD share, DWORD preferred, DWORD initialization, LPDWORD active);
    LONG (*disconnect)(SCARDHANDLE card, DWORD disposition);
    LONG (*begin_transaction)(SCARDHANDLE card);
    LONG (*end_transaction)(SCARDHANDLE card, DWORD disposition);
    LONG (*transmit)
    (SCARDHANDLE card, const SCARD_IO_REQUEST* send_pci, LPCBYTE send, DWORD send_length,
     SCARD_IO_REQUEST* recv_pci, LPBYTE recv, LPDWORD recv_length);
    LONG (*get_status_change)(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count);
    LONG (*get_attrib)(SCARDHANDLE card, DWORD attribute, LPBYTE value, LPDWORD length);
} sc_api;

/* pcsc-lite itself. */
extern const sc_api sc_pcsc_lite;
/* The table in use; points to sc_pcsc_lite unless a test replaced it. */
extern const sc_api* sc_api_table;

/* Module-wide context for reader enumeration and token presence (a slot-event wait has one of its
 * own); is_scm_ready is 1 while it exists. */
extern SCARDCONTEXT scard_ctx;
extern uint8_t is_scm_ready;

LONG sc_alloc(SCARDCONTEXT* context);
void sc_free(SCARDCONTEXT* context);
void sc_cancel(SCARDCONTEXT* context);
LONG sc_free_memory(SCARDCONTEXT context, LPCVOID memory);
/* The multi-string reader list, allocated by the service (release with sc_free_memory). */
LONG sc_get_readers_list(SCARDCONTEXT context, LPSTR* list);

/* protocol "T0": T=0 only, "T1": T=1 only, anything else (null too): either. A failed
 * connection leaves no context open. */
uint32_t sc_connect(const char* reader, const char* protocol, sc_ctx* ctx);
uint32_t sc_disconnect(sc_ctx* ctx);
/* A reader attribute of a connected card; *length: the capacity on entry, the bytes on return. */
LONG sc_get_attrib(const sc_ctx* ctx, DWORD attribute, uint8_t* value, size_t* length);
LONG sc_get_status_change(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count);
uint32_t sc_begin(sc_ctx* ctx);
uint32_t sc_end(sc_ctx* ctx);
/* *response_length: the buffer's capacity on entry, the bytes stored on return. */
uint32_t sc_transmit(sc_ctx* ctx, const uint8_t* apdu, size_t length, uint8_t* response,
                     size_t* response_length);

/* Establishes scard_ctx; never fails (without a service the module keeps its software slot). */
void scard_init(void);
void scard_finalize(void);

/* Kept in the layer, reached by no Cryptoki function. */
uint32_t sc_get_rds_list_by_atr(char** readers, const uint8_t* atr, const uint8_t* mask, size_t atr_length);
uint32_t sc_atr(sc_ctx* ctx, uint8_t* atr, size_t* length);
uint32_t sc_warmrst(sc_ctx* ctx);
uint32_t sc_coldrst(sc_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
