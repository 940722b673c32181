// The key-container enumeration over arbitrary answers: the control parameters of each file the
// key DF walk selects. Input: the answers, each a length byte and that many bytes (then 90 00).
// Allowed: any status; on success at most 110 records, each of index 0-109 with file identifier
// index + 8, reserved 0 and a protection flag of 0 or 1, the rest all FF; the cache then answers
// the listed containers' parameters without the card.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/app.h"
#include "tests/fuzz/P11ScriptedCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) {
        return 0;
    }
    vardo_test::ScriptedCard card(data, size);
    app_container_record records[APP_KEY_ENTRIES];
    size_t count = 0;
    const err_code rc = app_enum_keypairs(&card.ctx, records, &count);
    if (rc != 0) {
        return 0;
    }
    if (count > APP_KEY_ENTRIES) {
        std::abort();
    }
    for (size_t i = 0; i < APP_KEY_ENTRIES; ++i) {
        const app_container_record& r = records[i];
        if (i >= count) {
            vardo_test::requireUnused(&r, sizeof(r));
            continue;
        }
        if (r.index >= APP_KEY_ENTRIES || r.fid != r.index + APP_CONTAINER_FIRST || r.reserved != 0 ||
            r.is_protected > 1) {
            std::abort();
        }
        uint8_t set = 0;
        if (app_get_key_params(&card.ctx, r.index, &set, nullptr, nullptr) != 0) {
            std::abort();
        }
    }
    return 0;
}
