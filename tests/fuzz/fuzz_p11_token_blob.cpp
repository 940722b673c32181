// The card blob of a token object read by raw2obj, as a token object and as a session object.
// Allowed results: CKR_OK, the module status 0x90000001 (a malformed blob: a record past the end,
// a number of a length other than 0, 4 or 8) and CKR_ARGUMENTS_BAD (a type outside the attribute
// index). A read object is listed, carries CKA_TOKEN and CKA_OBJECT_ID as given and the blob's
// size; written back with obj2raw and read again it holds the same attributes; nothing is left
// listed after its removal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

namespace {

// A card slot with a token record and one session on it, made once.
struct Bench {
    pkcs11_slot slot{};
    dev_ctx token{};
    pkcs11_slot* table[1]{};
    pkcs11_session session{};

    Bench()
    {
        if (objs_init() != CKR_OK || ht_init(&token.objects, HT_BUCKETS) != HT_OK ||
            ht_init(&session.objects, HT_BUCKETS) != HT_OK)
            std::abort();
        slot.slot_id = 1;
        slot.token = &token;
        token.slot_id = 1;
        table[0] = &slot;
        slots_info = table;
        slots_count = 1;
        session.slot_id = 1;
        session.handle = 2;
    }
};

bool sameAttributes(const pkcs11_obj* a, const pkcs11_obj* b)
{
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        const CK_ATTRIBUTE* x = obj_attr(a, i);
        const CK_ATTRIBUTE* y = obj_attr(b, i);
        if ((x == nullptr) != (y == nullptr))
            return false;
        if (x == nullptr)
            continue;
        const size_t nx = x->pValue != nullptr ? x->ulValueLen : 0;
        const size_t ny = y->pValue != nullptr ? y->ulValueLen : 0;
        if (nx != ny || (nx > 0 && std::memcmp(x->pValue, y->pValue, nx) != 0))
            return false;
    }
    return true;
}

void readOne(Bench& bench, const uint8_t* data, size_t size, bool token)
{
    const CK_ULONG reference = 0x2A;
    CK_OBJECT_HANDLE handle = reference | OBJ_TAG_DATA;
    pkcs11_obj* obj = nullptr;
    const CK_RV rv = raw2obj(&bench.session, &bench.slot, reference, data, size, token, &obj, &handle);
    ht_table* table = token ? bench.token.objects : bench.session.objects;
    if (rv != CKR_OK) {
        if ((rv != ERR_MISSING && rv != CKR_ARGUMENTS_BAD) || table->count != 0)
            std::abort();
        return;
    }
    CK_ULONG id = 0;
    CK_BBOOL flag = CK_FALSE;
    if (obj == nullptr || table->count != 1 || obj->size != size || !obj_attr_ulong(obj, AI_OBJECT_ID, &id) ||
        id != reference || !obj_attr_bool(obj, AI_TOKEN, &flag) || (flag != CK_FALSE) != token)
        std::abort();
    uint8_t* raw = nullptr;
    size_t length = 0;
    if (obj2raw(obj, &raw, &length, false) != CKR_OK)
        std::abort();
    pkcs11_obj* again = nullptr;
    if (obj_create(&again) != CKR_OK || obj_blob_read(again, raw, length) != ERR_OK || !sameAttributes(obj, again))
        std::abort();
    obj_destroy(again);
    free(raw);
    if (obj_remove(&bench.session, handle, false) != CKR_OK || table->count != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    if (size > 8192)
        return 0;
    readOne(bench, data, size, true);
    readOne(bench, data, size, false);
    return 0;
}
