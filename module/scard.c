/* PC/SC connection layer over the table of pcsc-lite calls. */
#include "module/scard.h"

#include <reader.h>
#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"
#include "module/errors.h"

const sc_api sc_pcsc_lite = {
    SCardEstablishContext, SCardReleaseContext,  SCardCancel,     SCardFreeMemory,       SCardListReaders,
    SCardConnect,          SCardReconnect,       SCardDisconnect, SCardBeginTransaction, SCardEndTransaction,
    SCardTransmit,         SCardGetStatusChange, SCardGetAttrib,
};

const sc_api* sc_api_table = &sc_pcsc_lite;

#define PCSC (*sc_api_table)

enum { PROTOCOL_T0 = 1, PROTOCOL_T1 = 2 };

/* The descriptor of an active protocol, null for one that is neither T=0 nor T=1. */
static const SCARD_IO_REQUEST* descriptor(DWORD active)
{
    return active == PROTOCOL_T0 ? SCARD_PCI_T0 : active == PROTOCOL_T1 ? SCARD_PCI_T1 : NULL;
}

LONG sc_alloc(SCARDCONTEXT* context)
{
    return PCSC.establish_context(SCARD_SCOPE_USER, NULL, NULL, context);
}

void sc_free(SCARDCONTEXT* context)
{
    PCSC.release_context(*context);
    *context = 0;
}

void sc_cancel(SCARDCONTEXT* context)
{
    PCSC.cancel(*context);
}

LONG sc_free_memory(SCARDCONTEXT context, LPCVOID memory)
{
    return PCSC.free_memory(context, memory);
}

LONG sc_get_readers_list(SCARDCONTEXT context, LPSTR* list)
{
    DWORD length = SCARD_AUTOALLOCATE;
    return PCSC.list_readers(context, NULL, (LPSTR)list, &length);
}

uint32_t sc_connect(const char* reader, const char* protocol, sc_ctx* ctx)
{
    LONG rc = sc_alloc(&ctx->context);
    if (rc != SCARD_S_SUCCESS) {
        return (uint32_t)rc;
    }
    ctx->wrap = NULL;
    ctx->unwrap = NULL;
    ctx->hook_ctx = NULL;
    ctx->cache = NULL;
    ctx->cache_release = NULL;
    if (protocol != NULL && strcmp(protocol, "T0") == 0) {
        ctx->preferred = PROTOCOL_T0;
    } else if (protocol != NULL && strcmp(protocol, "T1") == 0) {
        ctx->preferred = PROTOCOL_T1;
    } else {
        ctx->preferred = PROTOCOL_T0 | PROTOCOL_T1;
    }
    DWORD active = 0;
    rc = PCSC.connect(ctx->context, reader, SCARD_SHARE_SHARED, ctx->preferred, &ctx->card, &active);
    ctx->protocol = rc == SCARD_S_SUCCESS ? descriptor(active) : NULL;
    if (ctx->protocol == NULL) {
        /* A failed connection keeps nothing: neither the card nor the context. */
        if (rc == SCARD_S_SUCCESS) {
            PCSC.disconnect(ctx->card, SCARD_LEAVE_CARD);
        }
        sc_free(&ctx->context);
        ctx->card = 0;
        return ERR_SC_CONNECT;
    }
    return 0;
}

LONG sc_get_attrib(const sc_ctx* ctx, DWORD attribute, uint8_t* value, size_t* length)
{
    DWORD n = (DWORD)*length;
    const LONG rc = PCSC.get_attrib(ctx->card, attribute, value, &n);
    if (rc == SCARD_S_SUCCESS) {
        if (n > *length) {
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        *length = n;
    }
    return rc;
}

LONG sc_get_status_change(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count)
{
    return PCSC.get_status_change(context, timeout, states, count);
}

uint32_t sc_disconnect(sc_ctx* ctx)
{
    if (ctx == NULL) {
        return ERR_MISSING;
    }
    const LONG rc = PCSC.disconnect(ctx->card, SCARD_LEAVE_CARD);
    sc_free(&ctx->context);
    free(ctx->hook_ctx);
    if (ctx->cache_release != NULL) {
        ctx->cache_release(ctx->cache);
    }
    memset(ctx, 0, sizeof(*ctx));
    return rc == SCARD_S_SUCCESS ? 0 : ERR_SC_DISCONNECT;
}

uint32_t sc_begin(sc_ctx* ctx)
{
    LONG rc = PCSC.begin_transaction(ctx->card);
    if (rc == SCARD_W_RESET_CARD) {
        /* Someone reset the card since our last use: take it up again as it is. */
        DWORD active = 0;
        rc = PCSC.reconnect(ctx->card, SCARD_SHARE_SHARED, ctx->preferred, SCARD_LEAVE_CARD, &active);
        if (rc != SCARD_S_SUCCESS || active != ctx->preferred) {
            return ERR_SC_TRANSACTION;
        }
        rc = PCSC.begin_transaction(ctx->card);
    }
    return rc == SCARD_S_SUCCESS ? 0 : ERR_SC_TRANSACTION;
}

uint32_t sc_end(sc_ctx* ctx)
{
    LONG rc = PCSC.end_transaction(ctx->card, SCARD_LEAVE_CARD);
    if (rc == SCARD_W_RESET_CARD) {
        DWORD active = 0;
        rc = PCSC.reconnect(ctx->card, SCARD_SHARE_SHARED, ctx->preferred, SCARD_RESET_CARD, &active);
        if (rc != SCARD_S_SUCCESS) {
            return ERR_SC_RECONNECT;
        }
        ctx->protocol = descriptor(active);
        if (ctx->protocol == NULL) {
            return ERR_SC_CONNECT;
        }
        /* The work of the transaction may have been lost with the reset. */
        return ERR_SC_TRANSACTION;
    }
    return rc == SCARD_S_SUCCESS ? 0 : ERR_SC_TRANSACTION;
}

/* One exchange into [at, at + *room); *room becomes the bytes received. */
static uint32_t exchange(const sc_ctx* ctx, const uint8_t* apdu, size_t length, uint8_t* at, size_t* room)
{
    DWORD received = (DWORD)*room;
    if (PCSC.transmit(ctx->card, ctx->protocol, apdu, (DWORD)length, NULL, at, &received) !=
            SCARD_S_SUCCESS ||
        received > *room) {
        return ERR_SC_TRANSMIT;
    }
    *room = received;
    return 0;
}

uint32_t sc_transmit(sc_ctx* ctx, const uint8_t* apdu, size_t length, uint8_t* response,
                     size_t* response_length)
{
    if (ctx == NULL || apdu == NULL || response == NULL || response_length == NULL) {
        return ERR_MISSING;
    }
    const size_t capacity = *response_length;
    const uint8_t* const end = response + capacity;

    /* Under T=0 a command with data carries no Le byte: drop the trailing one. */
    if (ctx->protocol == SCARD_PCI_T0 && length > 5 && apdu[4] == length - 6) {
        --length;
    }

    uint8_t* out;
    size_t out_length = length;
    if (ctx->wrap != NULL) {
        out = ctx->wrap(ctx->hook_ctx, apdu, length, &out_length);
        if (out == NULL) {
            return ERR_SC_WRAP_HOOK;
        }
    } else {
        out = malloc(length > 0 ? length : 1);
        if (out == NULL) {
            return ERR_NO_MEMORY;
        }
        memcpy(out, apdu, length);
    }
    size_t received = capacity;
    uint32_t rc = exchange(ctx, out, out_length, response, &received);
    /* The copy may carry a PIN secret. */
    secure_set(out, 0, out_length);
    free(out);
    if (rc != 0) {
        return rc;
    }

    /* 61 xx: xx more bytes wait; GET RESPONSE writes them over the 61 xx, back to back. */
    uint8_t* last = response;
    while (received >= 2 && last[received - 2] == 0x61) {
        uint8_t* sw1 = last + received - 2;
        const uint8_t sw2 = sw1[1];
        const size_t wanted = (sw2 == 0 ? 256u : sw2) + 2u;
        if (sw1 >= end || (size_t)(end - sw1) < wanted) {
            /* The caller's buffer cannot take the next part; what came so far stays. */
            *response_length = (size_t)(sw1 + 2 - response);
            return ERR_MISSING;
        }
        const uint8_t get_response[5] = {0x00, 0xC0, 0x00, 0x00, sw2};
        last = sw1;
        received = (size_t)(end - sw1);
        rc = exchange(ctx, get_response, sizeof(get_response), last, &received);
        if (rc != 0) {
            return rc;
        }
    }
    *response_length = (size_t)(last + received - response);

    if (ctx->unwrap != NULL) {
        size_t plain_length = 0;
        uint8_t* plain = ctx->unwrap(ctx->hook_ctx, response, *response_length, &plain_length);
        if (plain == NULL) {
            return ERR_SC_UNWRAP_HOOK;
        }
        if (plain_length > capacity) {
            free(plain);
            return ERR_MISSING;
        }
        memcpy(response, plain, plain_length);
        *response_length = plain_length;
        free(plain);
    }
    return 0;
}

void scard_init(void)
{
    if (sc_alloc(&scard_ctx) == SCARD_S_SUCCESS) {
        is_scm_ready = 1;
    } else {
        scard_ctx = 0;
        is_scm_ready = 0;
    }
}

void scard_finalize(void)
{
    if (is_scm_ready) {
        sc_cancel(&scard_ctx);
        sc_free(&scard_ctx);
    }
    is_scm_ready = 0;
}

uint32_t sc_get_rds_list_by_atr(char** readers, const uint8_t* atr, const uint8_t* mask, size_t atr_length)
{
    if (readers == NULL || atr == NULL || mask == NULL) {
        return ERR_MISSING;
    }
    SCARDCONTEXT context = 0;
    if (sc_alloc(&context) != SCARD_S_SUCCESS) {
        return ERR_SC_READERS;
    }
    char* list = NULL;
    SCARD_READERSTATE* states = NULL;
    size_t count = 0;
    size_t names_length = 0;
    uint32_t rc = 0;
    const LONG listed = sc_get_readers_list(context, &list);
    if (listed != SCARD_S_SUCCESS && listed != SCARD_E_NO_READERS_AVAILABLE) {
        rc = ERR_SC_READERS;
        goto done;
    }
    for (const char* p = list; listed == SCARD_S_SUCCESS && *p != '\0'; p += strlen(p) + 1) {
        ++count;
    }
    if (count > 0) {
        states = calloc(count, sizeof(*states));
        if (states == NULL) {
            rc = ERR_NO_MEMORY;
            goto done;
        }
        size_t i = 0;
        for (const char* p = list; *p != '\0'; p += strlen(p) + 1) {
            states[i++].szReader = p;
        }
        if (PCSC.get_status_change(context, INFINITE, states, (DWORD)count) != SCARD_S_SUCCESS) {
            rc = ERR_SC_READERS;
            goto done;
        }
        for (i = 0; i < count; ++i) {
            SCARD_READERSTATE* s = &states[i];
            int match = (s->dwEventState & SCARD_STATE_PRESENT) != 0 && s->cbAtr == atr_length;
            for (size_t b = 0; match && b < atr_length; ++b) {
                match = ((s->rgbAtr[b] ^ atr[b]) & mask[b]) == 0;
            }
            if (match) {
                s->dwCurrentState |= SCARD_STATE_ATRMATCH;
                names_length += strlen(s->szReader) + 1;
            }
        }
    }
    char* out = malloc(names_length + 1);
    if (out == NULL) {
        rc = ERR_NO_MEMORY;
        goto done;
    }
    char* w = out;
    for (size_t i = count; i-- > 0;) {
        if (states[i].dwCurrentState & SCARD_STATE_ATRMATCH) {
            const size_t n = strlen(states[i].szReader) + 1;
            memcpy(w, states[i].szReader, n);
            w += n;
        }
    }
    *w = '\0';
    *readers = out;
done:
    free(states);
    if (list != NULL) {
        sc_free_memory(context, list);
    }
    sc_free(&context);
    return rc;
}

/* Reconnects with the disposition and takes the protocol the card came back with. */
static uint32_t reset(sc_ctx* ctx, DWORD disposition, uint32_t failure)
{
    DWORD active = 0;
    if (PCSC.reconnect(ctx->card, SCARD_SHARE_SHARED, ctx->preferred, disposition, &active) !=
        SCARD_S_SUCCESS) {
        return failure;
    }
    ctx->protocol = descriptor(active);
    return ctx->protocol != NULL ? 0 : ERR_SC_CONNECT;
}

uint32_t sc_atr(sc_ctx* ctx, uint8_t* atr, size_t* length)
{
    if (ctx == NULL || atr == NULL || length == NULL) {
        return ERR_MISSING;
    }
    DWORD active = 0;
    if (PCSC.reconnect(ctx->card, SCARD_SHARE_SHARED, ctx->preferred, SCARD_RESET_CARD, &active) !=
        SCARD_S_SUCCESS) {
        return ERR_SC_RECONNECT;
    }
    uint8_t* value = NULL;
    DWORD value_length = SCARD_AUTOALLOCATE;
    if (PCSC.get_attrib(ctx->card, SCARD_ATTR_ATR_STRING, (LPBYTE)&value, &value_length) != SCARD_S_SUCCESS) {
        /* pcsc-lite hands out its buffer even when the read fails. */
        if (value != NULL) {
            sc_free_memory(ctx->context, value);
        }
        return ERR_SC_ATR;
    }
    uint32_t rc = 0;
    ctx->protocol = descriptor(active);
    if (ctx->protocol == NULL) {
        rc = ERR_SC_CONNECT;
    } else if (value_length > *length) {
        rc = ERR_MISSING;
    } else {
        memcpy(atr, value, value_length);
        *length = value_length;
    }
    sc_free_memory(ctx->context, value);
    return rc;
}

uint32_t sc_warmrst(sc_ctx* ctx)
{
    return reset(ctx, SCARD_RESET_CARD, ERR_SC_RECONNECT);
}

uint32_t sc_coldrst(sc_ctx* ctx)
{
    return reset(ctx, SCARD_UNPOWER_CARD, ERR_SC_COLD_RESET);
}
