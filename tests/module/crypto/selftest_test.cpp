// Self-tests: all pass on the library as built, a corrupted S-box set fails test 1, and the runner
// stops at the first failure.

#include <gtest/gtest.h>

#include <cstring>

#include "module/crypto/selftest.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"

namespace vardo_test {
namespace crypto_selftest_test {
namespace {

TEST(Selftest, EveryTestPasses)
{
    const struct
    {
        const char* name;
        selftest_fn fn;
    } tests[] = {{"gost28147", selftest_gost28147},
                 {"gost3412", selftest_gost3412},
                 {"aes", selftest_aes},
                 {"tdes", selftest_tdes},
                 {"gost3411_94", selftest_gost3411_94},
                 {"gost3411_12", selftest_gost3411_12},
                 {"sha1", selftest_sha1},
                 {"sha2", selftest_sha2},
                 {"sha3", selftest_sha3},
                 {"ecdsa", selftest_ecdsa},
                 {"gost3410_01", selftest_gost3410_01},
                 {"gost3410_12", selftest_gost3410_12}};
    for (const auto& t : tests) {
        EXPECT_EQ(t.fn(), VESTRA_OK) << t.name;
    }
    // Seeded with 99 rather than 0, so reading 0 afterwards shows that selftest_run wrote it.
    size_t failed = 99;
    EXPECT_EQ(selftest_run(&failed), VESTRA_OK);
    EXPECT_EQ(failed, 0u);
}

// Counts every countingTest call across both tables below, so it proves whether the runner went
// past a failure.
int laterRuns = 0;

uint32_t corruptedTest1()
{
    // The S-box set is copied into a local buffer, so the flipped bit never reaches
    // SBOXS_DEFAULT_1, and later tests still see the unaltered default.
    uint8_t sbox[GOST28147_SBOX_SIZE];
    std::memcpy(sbox, SBOXS_DEFAULT_1, sizeof(sbox));
    // Flipping one bit changes the set, so selftest_gost28147_sbox should get a result that no
    // longer matches its expected value and return non-OK.
    sbox[37] ^= 0x01;
    return selftest_gost28147_sbox(sbox);
}

uint32_t countingTest()
{
    ++laterRuns;
    return VESTRA_OK;
}

TEST(Selftest, CorruptedSboxFailsTestOneAndStopsTheRun)
{
    // The failing entry comes first, so failed should name entry 1 and neither countingTest may
    // run.
    const selftest_fn tests[] = {corruptedTest1, countingTest, countingTest};
    size_t failed = 0;
    EXPECT_NE(selftest_run_table(tests, 3, &failed), VESTRA_OK);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(laterRuns, 0);
    // A passing self-test sits between two counters, so the whole table runs and laterRuns goes
    // from 0 to 2.
    const selftest_fn passing[] = {countingTest, selftest_gost28147, countingTest};
    EXPECT_EQ(selftest_run_table(passing, 3, &failed), VESTRA_OK);
    EXPECT_EQ(laterRuns, 2);
}

} // namespace
} // namespace crypto_selftest_test
} // namespace vardo_test
