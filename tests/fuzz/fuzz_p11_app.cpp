// The on-card application's readers of card answers, fed in process: get_tlv_data over the input
// itself, then the discovery and checks of the application (control parameters of the DFs and
// key files, the parent chain, GET DATA 01) or a whole-file read, over arbitrary answers.
// Input: byte 0 bit 0 picks the discovery (0) or read_binary_file (1); the rest are the answers,
// each a length byte and that many bytes, taken in turn (then 90 00). Allowed: any status; a
// failed discovery keeps no configuration, a successful one has a path of 2 to 32 bytes and
// version 0 or 1; a read returns a buffer only on success; the walk ends within the answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module/app.h"
#include "tests/module/p11/AnswerScript.h"
#include "tests/module/p11/FakePcsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    // The TLV walker over the raw input, for every tag that occurs first.
    const uint8_t* value = nullptr;
    size_t length = 0;
    if (get_tlv_data(data, size, data[0], &value, &length) == 0 &&
        (value < data || value + length > data + size)) {
        std::abort();
    }

    vardo_test::FakePcsc fake;
    fake.activeProtocol = SCARD_PROTOCOL_T1;
    vardo_test::AnswerScript answers(data + 1, size - 1);
    fake.card = [&](const std::vector<uint8_t>&) { return answers.next(); };
    sc_ctx ctx{};
    if (sc_connect("Fuzz Reader 00 00", "T1", &ctx) != 0) {
        std::abort();
    }
    if ((data[0] & 1) == 0) {
        vestra11_config config;
        std::memset(&config, 0xA5, sizeof(config));
        int version = -1;
        const err_code rc = app_get_vestra11_config(&ctx, &config, &version);
        if (rc != 0 && (config.path_length != 0 || config.flags_reader != nullptr || version != -1)) {
            std::abort();
        }
        if (rc == 0 &&
            (config.path_length < 2 || config.path_length > APP_PATH_MAX || (version != 0 && version != 1))) {
            std::abort();
        }
    } else {
        uint8_t* buffer = nullptr;
        size_t n = 0;
        sc_begin(&ctx);
        const err_code rc = read_binary_file(&ctx, 0xD101, &buffer, &n);
        if ((rc == 0) != (buffer != nullptr) || n > 0x7FFF) {
            std::abort();
        }
        std::free(buffer);
    }
    // Every answer is taken at most once and the walk ends after them: no endless loop.
    if (fake.transmits > static_cast<int>(answers.size()) + 300) {
        std::abort();
    }
    sc_disconnect(&ctx);
    return 0;
}
