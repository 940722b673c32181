// The module's PC/SC exchange over arbitrary card answers, fed in process: sc_transmit with its
// T=0 adaptation and 61 xx chaining. Input: byte 0 picks the protocol (bit 0: T=1) and whether
// the service fails the n-th exchange (bits 4-7, 0: never); bytes 1-2 the response buffer's
// capacity (0..511); then the answers, each a length byte and that many bytes, taken in turn
// (when they run out the card answers 90 00). Allowed results: 0, 0x90000001 (the next part does
// not fit), 0x91000001 (an exchange failed or its answer is larger than the room left). The
// stored length never exceeds the capacity, and the buffer is exactly that large (ASan).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/module/p11/AnswerScript.h"
#include "tests/module/p11/FakePcsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 4096) {
        return 0;
    }
    vardo_test::FakePcsc fake;
    fake.activeProtocol = (data[0] & 1) ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
    const int failAt = data[0] >> 4;
    const size_t capacity = static_cast<size_t>(data[1] << 8 | data[2]) % 512;
    vardo_test::AnswerScript answers(data + 3, size - 3);
    fake.card = [&](const std::vector<uint8_t>&) {
        if (failAt != 0 && fake.transmits >= failAt) {
            fake.transmitResult = SCARD_E_NO_SMARTCARD;
        }
        return answers.next();
    };

    sc_ctx ctx{};
    if (sc_connect("Fuzz Reader 00 00", "T0", &ctx) != 0) {
        std::abort();
    }
    static const uint8_t APDU[] = {0x00, 0xA4, 0x04, 0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x01};
    std::vector<uint8_t> response(capacity);
    size_t length = capacity;
    // A zero-capacity buffer still has a valid address for the call.
    uint8_t spare = 0;
    const uint32_t rc = sc_transmit(&ctx, APDU, sizeof(APDU), capacity ? response.data() : &spare, &length);
    if (rc != 0 && rc != 0x90000001u && rc != 0x91000001u) {
        std::abort();
    }
    if (rc != 0x91000001u && length > capacity) {
        std::abort();
    }
    sc_disconnect(&ctx);
    if (fake.contextsOpen != 0) {
        std::abort();
    }
    return 0;
}
