/*
 * Checks the per-kind context lists and the single handle counter through the ListsTest fixture.
 * Keys and contexts draw ids from one counter. A handle is found only in the list of its own kind,
 * and releases through stale, null or wrong-kind handles change nothing. Contexts come out from
 * any position, and a failed allocation still frees its state through the given release function.
 * CounterWrap moves the counter with the test hooks to check how ids wrap, skip zero and negative
 * values, and pass over live ids; further tests cover vestra_init keeping random generators and
 * the RSA bit lookup.
 */
#include "tests/module/crypto/ListsFixture.h"

#include "tests/module/crypto/counter_hook.h"

namespace vardo_test {
namespace crypto_ctx_list_test {
namespace {

// Shared by every test in this file, so each test that checks it sets it to 0 first.
int released = 0;

// Counts each call and frees with std::free, so it must only receive states that came from
// std::malloc.
void countRelease(void* state)
{
    ++released;
    std::free(state);
}

// Ids come from one counter whatever the list: if the key got k, the cipher context gets k+1 and
// the random generator context k+2.
TEST_F(ListsTest, KeyAndContextMadeOneAfterTheOtherGetConsecutiveIds)
{
    const key_handle key = addKey(Bytes(32, 1));
    ctx_handle* cell = addContext(CTX_CIPHER);
    EXPECT_EQ(*cell, key + 1);
    ctx_handle* next = addContext(CTX_RNG);
    EXPECT_EQ(*next, key + 2);
    ctx_release(CTX_CIPHER, cell, releaseState);
    ctx_release(CTX_RNG, next, releaseState);
}

// Wrong kinds, out-of-range kinds (CTX_TYPE_COUNT, -1) and a null cell all give
// VESTRA_E_WRONG_CONTEXT; ctx_find takes the cell, while get_ctx and rem_ctx take the handle
// value.
TEST_F(ListsTest, AHandleIsLookedUpOnlyInItsOwnList)
{
    ctx_handle* cipher = addContext(CTX_CIPHER);
    ctx_node* node = nullptr;
    EXPECT_EQ(ctx_find(CTX_DIGEST, cipher, &node), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(get_ctx(CTX_DIGEST, *cipher, &node), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(rem_ctx(CTX_MAC, *cipher, &node), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(get_ctx(CTX_TYPE_COUNT, *cipher, &node), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(get_ctx(-1, *cipher, &node), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(ctx_find(CTX_CIPHER, nullptr, &node), VESTRA_E_WRONG_CONTEXT);

    // A free of the wrong kind leaves the context alone.
    ctx_release(CTX_DIGEST, cipher, releaseState);
    ASSERT_EQ(ctx_find(CTX_CIPHER, cipher, &node), VESTRA_OK);
    EXPECT_EQ(node->handle, *cipher);
    ctx_release(CTX_CIPHER, cipher, releaseState);
}

// Both MAC contexts link the key, so its links count is 2, and the first release brings it to 1;
// it stays at 1, which shows the stale release found no node.
TEST_F(ListsTest, FreeThroughAStaleHandleReturnsQuietly)
{
    const key_handle key = addKey(Bytes(32, 1));
    ctx_handle* cell = addContext(CTX_MAC, key);
    ctx_handle* other = addContext(CTX_MAC, key);
    ctx_handle stale = *cell;
    ctx_release(CTX_MAC, cell, releaseState);

    released = 0;
    ctx_release(CTX_MAC, &stale, countRelease); // not a heap cell: must not be freed either
    ctx_release(CTX_MAC, nullptr, countRelease);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(fields(key).links, 1);
    ctx_node* node = nullptr;
    EXPECT_EQ(ctx_find(CTX_MAC, other, &node), VESTRA_OK);
    ctx_release(CTX_MAC, other, releaseState);
}

// After each release its id is no longer found, and after the third every list is empty.
TEST_F(ListsTest, ContextsComeOutOfAnyPlaceInTheList)
{
    ctx_handle* cells[3] = {addContext(CTX_EDS), addContext(CTX_EDS), addContext(CTX_EDS)};
    for (int victim : {1, 2, 0}) { // middle, head, last
        const ctx_handle id = *cells[victim];
        ctx_release(CTX_EDS, cells[victim], releaseState);
        ctx_node* node = nullptr;
        EXPECT_EQ(get_ctx(CTX_EDS, id, &node), VESTRA_E_WRONG_CONTEXT);
    }
    EXPECT_TRUE(listsEmpty());
}

// An invalid kind still frees the given state (released becomes 1); a null state registers nothing
// and calls nothing; a normal release calls the function once more (2).
TEST_F(ListsTest, AllocationReleasesTheStateWhenItCannotRegister)
{
    released = 0;
    EXPECT_EQ(ctx_alloc(CTX_TYPE_COUNT, std::malloc(4), countRelease), nullptr);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(ctx_alloc(CTX_CIPHER, nullptr, countRelease), nullptr);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(listsEmpty());

    ctx_handle* cell = ctx_alloc(CTX_DIGEST, std::malloc(4), countRelease);
    ASSERT_NE(cell, nullptr);
    ctx_release(CTX_DIGEST, cell, countRelease);
    EXPECT_EQ(released, 2);
}

// Moves the handle counter for one test and puts it back afterwards.
class CounterWrap : public ListsTest
{
protected:
    // The counter is saved after the base setup and restored after the base teardown, so later
    // tests do not start near the wrap.
    void SetUp() override
    {
        ListsTest::SetUp();
        saved_ = test_unique_id();
    }
    void TearDown() override
    {
        ListsTest::TearDown();
        test_set_unique_id(saved_);
    }
    uint64_t saved_ = 0;
};

// The expected id is the counter's low 32 bits when they form a positive value, else 1:
// 0x100000005 gives 5, and 0x180000000 has low word 0x80000000 and gives 1.
TEST_F(CounterWrap, IdsSkipZeroAndNegativeValues)
{
    const struct
    {
        uint64_t counter;
        key_handle expected;
    } cases[] = {
        {0x7ffffffeu, 0x7ffffffe},                   // last positive values are used
        {0x7fffffffu, 0x7fffffff}, {0x80000000u, 1}, // would be negative
        {0xffffffffu, 1},                            // would be -1
        {0x100000000u, 1},                           // would be 0, "no key"
        {0x100000005u, 5},         {0x180000000u, 1},
    };
    for (const auto& c : cases) {
        test_set_unique_id(c.counter);
        key_handle key = 0;
        ASSERT_EQ(import_plain(Bytes(32, 1).data(), 32, LIB_KEY_GOST28147, 1, &key), VESTRA_OK);
        EXPECT_EQ(key, c.expected) << std::hex << c.counter;
        // Freeing the key keeps id 1 free; a live id 1 would be passed over and the next case
        // would get 2.
        ASSERT_EQ(clear_secret(key), VESTRA_OK);
    }
}

// 0x100000001 has low word 1, so the key gets 1 and the cipher context 2.
TEST_F(CounterWrap, AfterTheWrapALiveIdIsPassedOver)
{
    test_set_unique_id(0x100000001u);
    const key_handle key = addKey(Bytes(32, 1)); // 1
    ctx_handle* cell = addContext(CTX_CIPHER);   // 2
    ASSERT_EQ(key, 1);
    ASSERT_EQ(*cell, 2);

    test_set_unique_id(0x200000001u);
    // This key gets 2 while a cipher context holds 2, so only ids in the list being filled are
    // passed over.
    const key_handle again = addKey(Bytes(32, 2));
    EXPECT_EQ(again, 2) << "id 1 is still a live key";
    test_set_unique_id(0x200000002u);
    ctx_handle* other = addContext(CTX_CIPHER);
    EXPECT_EQ(*other, 3) << "id 2 is still a live cipher context";
    // The counter has moved past 3, so no wrap is involved here.
    ctx_handle* digest = addContext(CTX_DIGEST);
    EXPECT_EQ(*digest, 4);

    // Each key still reads its own bytes, so the two keys with the same low word were not mixed
    // up.
    EXPECT_EQ(readValue(key, 32), Bytes(32, 1));
    EXPECT_EQ(readValue(again, 32), Bytes(32, 2));
    for (ctx_handle* c : {cell, other}) {
        ctx_release(CTX_CIPHER, c, releaseState);
    }
    ctx_release(CTX_DIGEST, digest, releaseState);
}

// vestra_init empties the other lists, yet the random generator context stays findable and must
// still be released by hand.
TEST_F(ListsTest, InitEmptiesAllListsButTheRandomGenerators)
{
    ctx_handle* rng = addContext(CTX_RNG);
    EXPECT_EQ(vestra_init(), VESTRA_OK);
    ctx_node* node = nullptr;
    EXPECT_EQ(ctx_find(CTX_RNG, rng, &node), VESTRA_OK);
    ctx_release(CTX_RNG, rng, releaseState);
    EXPECT_TRUE(listsEmpty());
    // The locks are usable afterwards.
    const key_handle key = addKey(Bytes(16, 9), LIB_KEY_AES128);
    EXPECT_EQ(clear_secret(key), VESTRA_OK);
}

// Non-RSA ids, including ECDSA, 28 and 0, give 0 bits.
TEST(RsaBits, ModulusBitsOfTheRsaIds)
{
    const struct
    {
        int32_t alg;
        int32_t bits;
    } cases[] = {{LIB_ALG_ECDSA, 0},
                 {LIB_ALG_RSA1024, 1024},
                 {LIB_ALG_RSA1280, 1280},
                 {LIB_ALG_RSA1536, 1536},
                 {LIB_ALG_RSA1792, 1792},
                 {LIB_ALG_RSA2048, 2048},
                 {28, 0},
                 {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(get_rsa_bits_num(c.alg), c.bits) << c.alg;
    }
}

} // namespace
} // namespace crypto_ctx_list_test
} // namespace vardo_test
