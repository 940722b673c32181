/* The slot table. */
#include "module/slot.h"

pkcs11_slot** slots_info = NULL;
size_t slots_count = 0;

pkcs11_slot* get_slot(CK_SLOT_ID id)
{
    for (size_t i = 0; i < slots_count; ++i)
        if (slots_info[i] != NULL && slots_info[i]->slot_id == id)
            return slots_info[i];
    return NULL;
}
