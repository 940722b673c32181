// err2ret: the internal status at the Cryptoki boundary.
#include <gtest/gtest.h>

#include "module/errors.h"

namespace p11_errors_test {

namespace {

struct Err2RetCase {
    err_code code;
    CK_RV fallback;
    CK_RV expected;
};

TEST(Err2Ret, MapsEveryRange)
{
    const Err2RetCase cases[] = {
        {0, 0, 0},
        {0x190, 0, 0x190},
        {0x5FFF, 0xA0, 0x5FFF},
        {0x6000, 0, 0x80006000},
        {0x6A82, 0, 0x80006A82},
        {0x63C2, 0xA0, 0xA0},                // failed PIN check with CKR_PIN_INCORRECT as fallback
        {0x6982, 0xA0, 0x101},               // the fixed mapping wins over the fallback
        {0x6982, 0, 0x101},
        {0x9130, 0, 0x07},
        {0x90000002, 0x12, 2},
        {0x92000007, 0, 0xFFFFFFFF92000007},
        {0x92000007, 6, 6},
        {0x91000001, 0, 0xFFFFFFFF91000001},
        {0x80100069, 0, 0xFFFFFFFF80100069}, // a PC/SC result keeps its low 32 bits
        {0x80000701, 0, 0x20},
        {0x80000701, 0x12, 0x20},
        {0x80000A04, 0, 0x21},
        {0x80000A04, 0x99, 0x21},
        {0x80000702, 0, 0xFFFFFFFF80000702},
        // The raw fallback returns the code sign-extended, without any mapping.
        {0x90000002, 0xFFFFFFFF, 0xFFFFFFFF90000002},
        {0x6982, 0xFFFFFFFF, 0x6982},
        {0x80000701, 0xFFFFFFFF, 0xFFFFFFFF80000701},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err2ret(c.code, c.fallback), c.expected)
            << std::hex << "code 0x" << c.code << " fallback 0x" << c.fallback;
}

} // namespace

} // namespace p11_errors_test
