// Runs in its own process: the handle counter has given out nothing yet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "module/crypto/wrap_util.h"

TEST(FreshProcess, FirstHandleIsOneAndKeysAndContextsShareTheCounter)
{
    const uint8_t value[32] = {1};
    key_handle key = 0;
    ASSERT_EQ(import_plain(value, sizeof(value), LIB_KEY_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, &key),
              VESTRA_OK);
    EXPECT_EQ(key, 1);

    ctx_handle* cell = ctx_alloc(CTX_DIGEST, std::malloc(8), std::free);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, 2);

    ctx_release(CTX_DIGEST, cell, std::free);
    EXPECT_EQ(clear_secret(key), VESTRA_OK);
}
