// The token facts over arbitrary answers: the device-information TLVs (80 FE), the serial (GET
// DATA D1 with its 6C xx retry), the MF's memory values, the flags and the retry counters. Input:
// the answers, each a length byte and that many bytes (then 90 00). Allowed: any answer; the call
// never fails, the texts stay in their 16 bytes (a value longer than 16 cut to 15), the firmware
// fits 16 bits, the memory values 24 bits, and the manufacturer is always set.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/intermediate.h"
#include "tests/fuzz/P11ScriptedCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    vardo_test::ScriptedCard card(data, size);
    vestra11_config config = vardo_test::applicationConfig();
    config.normaliser = normalize_pwd_version_0;
    inter_token_data facts;
    std::memset(&facts, 0xA5, sizeof(facts));
    inter_get_token_info(&card.ctx, &facts, &config);
    if (facts.firmware < 0 || facts.firmware > 0xFFFF || facts.total_memory < 0 ||
        facts.total_memory > 0xFFFFFF || facts.free_memory < 0 || facts.free_memory > 0xFFFFFF ||
        std::memcmp(facts.manufacturer, "ZodudUvur\0\0\0\0\0\0\0", 16) != 0) {
        std::abort();
    }
    uint8_t key[256];
    size_t length = sizeof(key);
    if (inter_get_pub_key(&card.ctx, 0, key, &length) == 0 && length > sizeof(key)) {
        std::abort();
    }
    return 0;
}
