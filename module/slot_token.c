/* Token information: CK_TOKEN_INFO from the card's facts, and C_GetTokenInfo. */
#define _POSIX_C_SOURCE 200809L
#include <reader.h>
#include <string.h>

#include "module/function.h"
#include "module/globals.h"
#include "module/intermediate.h"
#include "module/mutex.h"
#include "module/slot.h"

static const char MANUFACTURER[] = "ZodudUvur";
#define TOKEN_SESSIONS_MAX 4
#define TOKEN_HARDWARE_MAJOR 8
#define TRIES_FULL 10

/* The count-low, final-try and locked flags of a secret with that many tries left. */
static CK_FLAGS tries_flags(int tries, CK_FLAGS count_low, CK_FLAGS final_try, CK_FLAGS locked)
{
    /* Ten or more tries left set none of the flags. One try sets count-low and final-try, zero or
       fewer set count-low and locked, and 2 to 9 set count-low alone. For example, 3 PIN tries add
       only CKF_USER_PIN_COUNT_LOW. */
    if (tries >= TRIES_FULL) {
        return 0;
    }
    if (tries == 1) {
        return count_low | final_try;
    }
    if (tries <= 0) {
        return count_low | locked;
    }
    return count_low;
}

CK_FLAGS token_flags(int pin_tries, int puk_tries, int pin_set, int structure_ok)
{
    /* The user PIN counts as initialised whatever the card says: it comes personalised. */
    CK_FLAGS flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
    /* CKF_TOKEN_INITIALIZED follows the structure check carried in the application configuration,
       not the PIN state. */
    if (structure_ok) {
        flags |= CKF_TOKEN_INITIALIZED;
    }
    flags |= tries_flags(pin_tries, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
    /* A card whose user PIN is not set gets CKF_USER_PIN_TO_BE_CHANGED. */
    if (!pin_set) {
        flags |= CKF_USER_PIN_TO_BE_CHANGED;
    }
    flags |= tries_flags(puk_tries, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
    /* Bits 12-15 and 28-31 carry the low four bits of the two counters; the core reads them. */
    flags |= (CK_FLAGS)(pin_tries & 0x0F) << 12 | (CK_FLAGS)(puk_tries & 0x0F) << 28;
    return flags;
}

/* Up to 16 bytes of a card text field (shorter when it holds a NUL), blank-padded. */
static void text_field(CK_UTF8CHAR* field, size_t size, const uint8_t* text)
{
    /* The field is blanked first, then at most size bytes are copied, stopping at a NUL or after
       INTER_TEXT_LENGTH bytes. A model reading "AB" therefore becomes AB followed by 14 blanks. */
    memset(field, ' ', size);
    const size_t n = strnlen((const char*)text, INTER_TEXT_LENGTH);
    memcpy(field, text, n < size ? n : size);
}

CK_RV read_token_info(const char* reader, vestra11_config* config, CK_TOKEN_INFO* info, int full)
{
    /* The text fields and flags are cleared before the card is read, so a failed read reports
       blanks and no flags. */
    memset(info->label, ' ', sizeof(info->label));
    memset(info->manufacturerID, ' ', sizeof(info->manufacturerID));
    memset(info->model, ' ', sizeof(info->model));
    memset(info->serialNumber, ' ', sizeof(info->serialNumber));
    info->flags = 0;
    inter_token_data data;
    memset(&data, 0, sizeof(data));
    sc_ctx c;
    memset(&c, 0, sizeof(c));
    err_code rc = sc_connect(reader, "T0", &c);
    if (rc == 0) {
        if (full) {
            /* A token without the application gets no configuration: its sessions are refused. */
            (void)inter_get_vestra11_config(&c, config);
        }
        /* A full read refreshes config first, so the structure flag below reflects the card just
           read; otherwise the stored configuration is used. */
        inter_get_token_info(&c, &data, config);
        rc = sc_disconnect(&c);
    }
    memcpy(info->utcTime, "0000000000000000", sizeof(info->utcTime));
    if (rc != 0) {
        info->ulTotalPrivateMemory = 0;
        info->ulFreePrivateMemory = 0;
        memset(&info->hardwareVersion, 0, sizeof(info->hardwareVersion));
        memset(&info->firmwareVersion, 0, sizeof(info->firmwareVersion));
        /* A refresh (full 0) that fails leaves the session counts and limits alone and still
           returns CKR_OK. Only a failed full read returns CKR_GENERAL_ERROR with the limits
           zeroed. */
        if (!full) {
            return CKR_OK;
        }
        info->ulMaxSessionCount = 0;
        info->ulSessionCount = 0;
        info->ulMaxRwSessionCount = 0;
        info->ulRwSessionCount = 0;
        info->ulMaxPinLen = 0;
        info->ulMinPinLen = 0;
        info->ulTotalPublicMemory = 0;
        info->ulFreePublicMemory = 0;
        return CKR_GENERAL_ERROR;
    }
    text_field(info->label, sizeof(info->label), data.label);
    memcpy(info->manufacturerID, MANUFACTURER, sizeof(MANUFACTURER) - 1);
    text_field(info->model, sizeof(info->model), data.model);
    text_field(info->serialNumber, sizeof(info->serialNumber), data.serial);
    info->flags = token_flags(data.pin_tries, data.puk_tries, data.user_pin_set, config->structure_ok);
    info->ulTotalPrivateMemory = (CK_ULONG)data.total_memory;
    info->ulFreePrivateMemory = (CK_ULONG)data.free_memory;
    info->hardwareVersion.major = TOKEN_HARDWARE_MAJOR;
    info->hardwareVersion.minor = 0;
    /* The firmware word is split with the high byte as major and the low byte as minor, so 0x0102
       becomes 1.2. */
    info->firmwareVersion.major = (CK_BYTE)(data.firmware >> 8);
    info->firmwareVersion.minor = (CK_BYTE)data.firmware;
    /* Only a full read sets the limits and zeroes the session counts. A refresh keeps the counts
       that the session layer maintains in the same record. */
    if (full) {
        info->ulMaxSessionCount = TOKEN_SESSIONS_MAX;
        info->ulMaxRwSessionCount = TOKEN_SESSIONS_MAX;
        info->ulSessionCount = 0;
        info->ulRwSessionCount = 0;
        info->ulMaxPinLen = CK_UNAVAILABLE_INFORMATION;
        info->ulMinPinLen = 1;
        info->ulTotalPublicMemory = 0;
        info->ulFreePublicMemory = 0;
    }
    return CKR_OK;
}

/* The reader still holds a Vizizo token: 0, or the CK_RV to return. */
static CK_RV token_still_present(const dev_ctx* token)
{
    if (token->reader_name == NULL || !is_scm_ready) {
        return err2ret(ERR_MISSING, 0);
    }
    SCARD_READERSTATE state;
    memset(&state, 0, sizeof(state));
    state.szReader = token->reader_name;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    /* With SCARD_STATE_UNAWARE and a zero timeout, the module-wide context reports the reader's
       current state at once without waiting. */
    const LONG rc = sc_get_status_change(scard_ctx, 0, &state, 1);
    if (rc != SCARD_S_SUCCESS) {
        return err2ret((err_code)rc, 0);
    }
    if (!(state.dwEventState & SCARD_STATE_PRESENT) || !is_vizizo_atr(state.rgbAtr, state.cbAtr)) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK) {
        return rv;
    }
    if (pInfo == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    /* slots_reach may run the enumeration, so it is called before the slot lock is taken. */
    rv = slots_reach(slotID);
    if (rv == CKR_OK) {
        rv = slot_lock(slotID);
    }
    if (rv != CKR_OK) {
        return rv;
    }
    dev_ctx* token = get_slot(slotID)->token;
    if (token == NULL) {
        rv = CKR_TOKEN_NOT_PRESENT;
    } else {
        rv = token_still_present(token);
    }
    /* The record is refreshed in place without full, so its session counts survive. A failed read
       still yields CKR_OK with zeroed memory fields, and the copy is taken under the slot lock. */
    if (rv == CKR_OK) {
        (void)read_token_info(token->reader_name, &token->config, token->token_info, 0);
        *pInfo = *token->token_info;
    }
    slot_unlock(slotID);
    return rv;
}
