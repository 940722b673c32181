/* C_GenerateRandom: bytes from the token's own generator, GET CHALLENGE by GET CHALLENGE. */
#include "module/app.h"
#include "module/function.h"
#include "module/mutex.h"
#include "module/session.h"
#include "module/slot.h"

/* One GET CHALLENGE asks for at most this many bytes (Le 00). */
#define CHALLENGE_MAX 256

/* Fills out[0, length) piece by piece; a piece must bring 1 to the asked bytes. */
static CK_RV draw(sc_ctx* conn, CK_BYTE_PTR out, CK_ULONG length)
{
    for (CK_ULONG at = 0; at < length;) {
        const size_t asked = length - at < CHALLENGE_MAX ? (size_t)(length - at) : CHALLENGE_MAX;
        size_t got = asked;
        const err_code rc = app_get_challenge(conn, out + at, &got);
        /* An answer longer than asked is refused before anything is written (0x90000001); an
         * empty one would leave the buffer's old bytes passing for random ones. */
        if (rc == ERR_MISSING || (rc == 0 && (got == 0 || got > asked))) {
            return CKR_DEVICE_ERROR;
        }
        if (rc != 0) {
            return err2ret(rc, 0);
        }
        at += got;
    }
    return CKR_OK;
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pRandomData != NULL, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    dev_ctx* token = session_token(session);
    rv = token == NULL ? CKR_TOKEN_NOT_PRESENT : draw(&token->conn, pRandomData, ulRandomLen);
    slot_unlock(session->slot_id);
    return rv;
}
