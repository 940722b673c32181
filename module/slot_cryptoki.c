/* The slot-level Cryptoki functions: slot list, slot information and mechanisms. */
#include <string.h>

#include "module/crypto.h"
#include "module/function.h"
#include "module/globals.h"
#include "module/mutex.h"
#include "module/slot.h"

VARDO_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK) {
        return rv;
    }
    if (pulCount == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    /* Each call runs the enumeration, so the list reflects readers attached or removed since the
       last call. */
    rv = slots_init();
    if (rv != CKR_OK) {
        return rv;
    }
    /* Another thread's enumeration may replace the table: it is read under global_mutex. */
    const int lock = is_use_mutex();
    if (lock && (rv = lock_mutex(global_mutex)) != CKR_OK) {
        return rv;
    }
    CK_ULONG listed = 0;
    /* Every matching slot is counted even past the buffer's end, so on CKR_BUFFER_TOO_SMALL
       *pulCount holds the size needed. With three matching slots and room for two, the first two
       ids are written and *pulCount becomes 3. A NULL pSlotList only counts and returns CKR_OK. */
    for (size_t i = 0; i < slots_count; ++i) {
        if (tokenPresent && !(slots_info[i]->slot_info->flags & CKF_TOKEN_PRESENT)) {
            continue;
        }
        if (pSlotList != NULL) {
            if (listed < *pulCount) {
                pSlotList[listed] = slots_info[i]->slot_id;
            } else {
                rv = CKR_BUFFER_TOO_SMALL;
            }
        }
        ++listed;
    }
    *pulCount = listed;
    if (lock) {
        unlock_mutex(global_mutex);
    }
    return rv;
}

VARDO_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK) {
        return rv;
    }
    if (pInfo == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    rv = slots_init();
    if (rv != CKR_OK) {
        return rv;
    }
    rv = slot_lock(slotID);
    if (rv != CKR_OK) {
        return rv;
    }
    *pInfo = *get_slot(slotID)->slot_info;
    slot_unlock(slotID);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                      CK_ULONG_PTR pulCount)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv == CKR_OK) {
        /* slots_reach enumerates only when the id is not yet in the table before the first
           enumeration. No slot lock is taken, since only the module-wide mechanism table is read. */
        rv = slots_reach(slotID);
    }
    if (rv != CKR_OK) {
        return rv;
    }
    if (get_slot(slotID) == NULL) {
        return CKR_SLOT_ID_INVALID;
    }
    if (pulCount == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    /* Every slot reports the same list, taken from the module-wide mechanism table. A buffer
       shorter than the table receives nothing but learns the size: with 12 mechanisms and
       *pulCount 8, the call returns CKR_BUFFER_TOO_SMALL and sets *pulCount to 12. */
    const CK_ULONG count = (CK_ULONG)mechanism_cnt;
    if (pMechanismList != NULL) {
        if (*pulCount < count) {
            *pulCount = count;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < count; ++i) {
            pMechanismList[i] = mechanism_list[i].type;
        }
    }
    *pulCount = count;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv == CKR_OK) {
        rv = slots_reach(slotID);
    }
    if (rv != CKR_OK) {
        return rv;
    }
    if (get_slot(slotID) == NULL) {
        return CKR_SLOT_ID_INVALID;
    }
    if (pInfo == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    /* Only the entry's key sizes and flags are copied, and they are the same for every slot. */
    const mechanism_entry* entry = mechanism_find(type);
    if (entry == NULL) {
        return CKR_MECHANISM_INVALID;
    }
    pInfo->ulMinKeySize = entry->min_key_size;
    pInfo->ulMaxKeySize = entry->max_key_size;
    pInfo->flags = entry->flags;
    return CKR_OK;
}
