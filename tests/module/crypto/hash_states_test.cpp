// The hash states below the front end: magics, readiness, bit-wise SHA-3 input and empty updates.

#include <gtest/gtest.h>

#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/md2.h"
#include "module/crypto/md5.h"
#include "module/crypto/sha.h"
#include "module/crypto/sha3.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_hash_states_test {
namespace {

using oracle::Bytes;

// A fresh context is unready, so update is refused. Init with size 2 is also refused and leaves
// the context unready, as the second update shows. Init with 0 succeeds and yields the 256-bit
// digest. A later init with -1 is refused without changing that setting.
TEST(Streebog, RefusesUnknownSizesAndUpdatesBeforeInit)
{
    gost3411_2012_ctx* ctx = gost3411_2012_alloc();
    ASSERT_NE(ctx, nullptr);
    const uint8_t byte = 0;
    EXPECT_EQ(gost3411_2012_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3411_2012_init(ctx, 2), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3411_2012_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    ASSERT_EQ(gost3411_2012_init(ctx, 0), VESTRA_OK);
    EXPECT_EQ(gost3411_2012_init(ctx, -1), VESTRA_E_WRONG_CONTEXT);
    Bytes out(32);
    ASSERT_EQ(gost3411_2012_dofinal(ctx, out.data()), VESTRA_OK); // still the 256-bit hash
    EXPECT_EQ(out, oracle::evpDigest("md_gost12_256", {}));

    // A foreign magic is neither used nor released.
    ctx->magic = VESTRA_MAGIC(MAGIC_SHA256);
    // With another algorithm's magic in the header, the context is refused even though ready is
    // still set.
    EXPECT_EQ(gost3411_2012_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    // Free sees the foreign magic and keeps the memory, so reading ready on the next line is still
    // valid; ready stays 1.
    gost3411_2012_free(ctx);
    EXPECT_EQ(ctx->ready, 1);
    // Restoring the context's own magic lets the second free release it; without this the
    // allocation would stay live.
    ctx->magic = VESTRA_MAGIC(MAGIC_GOST3411_2012);
    gost3411_2012_free(ctx);
}

// Update and dofinal are both refused before init. Once the magic names another algorithm, init is
// refused as well.
TEST(Gost3411, RefusesForeignAndUninitialisedStates)
{
    gost3411_ctx* ctx = gost3411_alloc();
    ASSERT_NE(ctx, nullptr);
    Bytes out(32);
    const uint8_t byte = 0;
    EXPECT_EQ(gost3411_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3411_dofinal(ctx, out.data()), VESTRA_E_WRONG_CONTEXT);
    ctx->magic = VESTRA_MAGIC(MAGIC_SHA1);
    const Bytes zero(32, 0);
    EXPECT_EQ(gost3411_init(ctx, SBOXS_DEFAULT_1, zero.data()), VESTRA_E_WRONG_CONTEXT);
    // Because of the foreign magic, free keeps the context, so the magic is restored and the
    // context is freed again.
    gost3411_free(ctx);
    ctx->magic = VESTRA_MAGIC(MAGIC_GOST3411_94);
    gost3411_free(ctx);
}

// One sha256_ctx type serves both SHA-224 and SHA-256. The magic decides which functions accept
// it: after sha_256_init, every sha_224 call is refused.
TEST(Sha, EachFunctionChecksItsOwnMagic)
{
    sha256_ctx* ctx = sha_256_alloc();
    ASSERT_NE(ctx, nullptr);
    Bytes out(32);
    const uint8_t byte = 0;
    EXPECT_EQ(sha_256_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT); // not ready
    EXPECT_EQ(sha_256_dofinal(ctx, out.data()), VESTRA_E_WRONG_CONTEXT);
    ASSERT_EQ(sha_256_init(ctx), VESTRA_OK);
    EXPECT_EQ(sha_224_update(ctx, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(sha_224_init(ctx), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(sha_224_dofinal(ctx, out.data()), VESTRA_E_WRONG_CONTEXT);
    sha_224_free(ctx); // foreign magic: kept
    // Dofinal still succeeds and gives the empty-message digest, so the refused SHA-224 calls
    // absorbed nothing and left the state ready.
    ASSERT_EQ(sha_256_dofinal(ctx, out.data()), VESTRA_OK);
    EXPECT_EQ(out, oracle::evpDigest("SHA256", {}));
    sha_256_free(ctx);

    // sha_512_init refuses a context from sha_384_alloc before any init has run, so the mark comes
    // from the allocation function.
    sha512_ctx* wide = sha_384_alloc();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(sha_512_init(wide), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(sha_384_init(wide), VESTRA_OK);
    sha_384_free(wide);

    // A fresh SHA-1 context refuses update until init, like the others.
    sha1_ctx* one = sha_1_alloc();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(sha_1_update(one, &byte, 1), VESTRA_E_WRONG_CONTEXT);
    sha_1_free(one);
}

// Update and dofinal before init are refused. After init, lengths 0, -1 and -64 each return OK yet
// absorb nothing, since the final digests equal those of abc alone.
TEST(Md, EmptyAndNegativeUpdatesChangeNothing)
{
    const Bytes abc = {'a', 'b', 'c'};
    md2_ctx* md2 = md_2_alloc();
    md5_ctx* md5 = md_5_alloc();
    ASSERT_NE(md2, nullptr);
    ASSERT_NE(md5, nullptr);
    Bytes out(16);
    EXPECT_EQ(md_2_update(md2, abc.data(), 3), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(md_5_dofinal(md5, out.data()), VESTRA_E_WRONG_CONTEXT);
    ASSERT_EQ(md_2_init(md2), VESTRA_OK);
    ASSERT_EQ(md_5_init(md5), VESTRA_OK);
    for (int32_t length : {0, -1, -64}) {
        EXPECT_EQ(md_2_update(md2, abc.data(), length), VESTRA_OK);
        EXPECT_EQ(md_5_update(md5, abc.data(), length), VESTRA_OK);
    }
    ASSERT_EQ(md_2_update(md2, abc.data(), 3), VESTRA_OK);
    ASSERT_EQ(md_5_update(md5, abc.data(), 3), VESTRA_OK);
    // The same 16-byte buffer is reused: the MD2 result is checked against nettle, then MD5
    // overwrites it and is checked against the EVP oracle.
    ASSERT_EQ(md_2_dofinal(md2, out.data()), VESTRA_OK);
    EXPECT_EQ(out, oracle::nettleDigest("md2", abc));
    ASSERT_EQ(md_5_dofinal(md5, out.data()), VESTRA_OK);
    EXPECT_EQ(out, oracle::evpDigest("MD5", abc));
    md_2_free(md2);
    md_5_free(md5);
}

// Bit strings given with a partial last byte at the top (FIPS 202 bit order inside the sponge).
TEST(Sha3, BitStringsWithAPartialLastByte)
{
    // data holds the message bytes and bits is how many message bits are taken from them, so 5
    // bits reads only part of the single byte; expected is the hex digest.
    const struct
    {
        const char* name;
        uint32_t outBits;
        Bytes data;
        uint64_t bits;
        const char* expected;
    } cases[] = {
        // FIPS 202 example: the 5-bit message 11001.
        {"5 bits", 256, {0x98}, 5, "7b0047cf5a456882363cbf0fb05322cf65f4b7059a46365e830132e3b5d957af"},
        // The domain bits straddle the byte boundary.
        {"7 bits", 256, {0xb4}, 7, "c7af6586c104daa7d5b9ea61d20be9aa008f2b22b8254f177b9be92fafe59b31"},
        {"11 bits", 224, {0xa5, 0xa0}, 11, "560cac60c494f04d063895b57c851ca71538a9ebea4cbdabf5d20ce1"},
        {"whole bytes",
         256,
         {'a', 'b', 'c'},
         24,
         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    };
    // One context serves every case, and each sha_3_init restarts it with the case's output size.
    sha3_ctx* ctx = sha_3_alloc();
    ASSERT_NE(ctx, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sha_3_init(ctx, c.outBits), VESTRA_OK);
        ASSERT_EQ(sha_3_update_bits(ctx, c.data.data(), c.bits), VESTRA_OK);
        // After a partial byte, more input of either kind is refused and leaves the absorbed bits
        // untouched, as the digest still matching expected shows.
        if (c.bits % 8 != 0) {
            EXPECT_EQ(sha_3_update(ctx, c.data.data(), 1), VESTRA_E_WRONG_CONTEXT);
            EXPECT_EQ(sha_3_update_bits(ctx, c.data.data(), 8), VESTRA_E_WRONG_CONTEXT);
        }
        // The output length is outBits / 8, e.g. 28 bytes for 224.
        Bytes out(c.outBits / 8);
        ASSERT_EQ(sha_3_dofinal(ctx, out.data()), VESTRA_OK);
        EXPECT_EQ(oracle::hex(out), c.expected);
    }
    sha_3_free(ctx);
}

TEST(Sha3, UnknownSizesAreRefusedAndChangeNothing)
{
    sha3_ctx* ctx = sha_3_alloc();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(sha_3_init(ctx, 384), VESTRA_OK);
    // Sizes 0, 160, 255 and 1024 are refused with VESTRA_E_PARAM. The state keeps its 384-bit
    // setting, so the 48-byte result for abc matches SHA3-384.
    for (uint32_t bits : {0u, 160u, 255u, 1024u}) {
        EXPECT_EQ(sha_3_init(ctx, bits), VESTRA_E_PARAM);
    }
    const Bytes abc = {'a', 'b', 'c'};
    ASSERT_EQ(sha_3_update(ctx, abc.data(), 3), VESTRA_OK);
    Bytes out(48);
    ASSERT_EQ(sha_3_dofinal(ctx, out.data()), VESTRA_OK);
    EXPECT_EQ(out, oracle::evpDigest("SHA3-384", abc));
    sha_3_free(ctx);
}

} // namespace
} // namespace crypto_hash_states_test
} // namespace vardo_test
