// The data-file enumeration over arbitrary answers: the control parameters of each file the
// application DF walk selects and the READ BINARY pieces of its content. Input: the answers, each
// a length byte and that many bytes (then 90 00). Allowed: any status; on success at most 255
// records, each of a number 1-255 with file identifier D1 number and a size of at most 7FFF, the
// rest all FF; a listed file below 255 reads back from the cache with its recorded size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/app.h"
#include "tests/fuzz/P11ScriptedCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384) {
        return 0;
    }
    vardo_test::ScriptedCard card(data, size);
    vestra11_config config = vardo_test::applicationConfig();
    app_data_record records[APP_DATA_ENTRIES];
    size_t count = APP_DATA_ENTRIES;
    if (app_enum_data_files(&card.ctx, &config, records, &count) != 0) {
        return 0;
    }
    if (count > APP_DATA_ENTRIES) {
        std::abort();
    }
    for (size_t i = 0; i < APP_DATA_ENTRIES; ++i) {
        const app_data_record& r = records[i];
        if (i >= count) {
            vardo_test::requireUnused(&r, sizeof(r));
            continue;
        }
        if (r.number == 0 || r.fid != (0xD100 | r.number) || r.size > 0x7FFF) {
            std::abort();
        }
    }
    // The last record of a number is the cached one.
    for (size_t i = count; i-- > 0;) {
        const app_data_record& r = records[i];
        bool later = false;
        for (size_t j = i + 1; j < count; ++j) {
            later = later || records[j].number == r.number;
        }
        if (r.number == 0xFF || later) {
            continue;
        }
        uint8_t* content = nullptr;
        size_t length = 0;
        if (app_read_data_file(&card.ctx, &config, r.number, &content, &length) != 0 || length != r.size) {
            std::abort();
        }
        std::free(content);
    }
    return 0;
}
