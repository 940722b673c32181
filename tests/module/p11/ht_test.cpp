// The chained hash table and the session-object handle counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "module/ht.h"
#include "tests/module/p11/handle_counter_hook.h"

namespace p11_ht_test {

namespace {

class HashTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ht_init(&table, HT_BUCKETS), HT_OK); }
    void TearDown() override
    {
        if (table != nullptr)
            ht_destroy(&table);
    }

    // Keys in iteration order.
    std::vector<uint64_t> keys()
    {
        std::vector<uint64_t> out;
        ht_iter* it = nullptr;
        EXPECT_EQ(ht_iter_init(table, &it), HT_OK);
        while (ht_iter_valid(it)) {
            uint64_t key = 0;
            EXPECT_EQ(ht_iter_deref(it, &key, nullptr), HT_OK);
            out.push_back(key);
            EXPECT_EQ(ht_iter_inc(it), HT_OK);
        }
        ht_iter_destroy(it);
        return out;
    }

    ht_table* table = nullptr;
    int a = 1, b = 2, c = 3;
};

TEST_F(HashTable, HolderRules)
{
    EXPECT_EQ(ht_init(&table, HT_BUCKETS), HT_NO_TABLE); // the holder already holds a table
    EXPECT_EQ(ht_init(nullptr, HT_BUCKETS), HT_NO_TABLE);
    ht_table* empty = nullptr;
    EXPECT_EQ(ht_destroy(&empty), HT_NO_TABLE);
    EXPECT_EQ(ht_destroy(nullptr), HT_NO_TABLE);
    EXPECT_EQ(ht_destroy(&table), HT_OK);
    EXPECT_EQ(table, nullptr);
}

TEST_F(HashTable, MissingTable)
{
    void* value = nullptr;
    EXPECT_EQ(ht_put(nullptr, 1, &a), HT_NO_TABLE);
    EXPECT_EQ(ht_get(nullptr, 1, &value), HT_NO_TABLE);
    EXPECT_EQ(ht_remove(nullptr, 1), HT_NO_TABLE);
    EXPECT_EQ(ht_exists(nullptr, 1), HT_NO_TABLE);
    ht_iter* it = reinterpret_cast<ht_iter*>(&a);
    EXPECT_EQ(ht_iter_init(nullptr, &it), HT_NO_TABLE);
    EXPECT_EQ(it, nullptr);
}

TEST_F(HashTable, PutTwiceKeepsOneNode)
{
    EXPECT_EQ(ht_put(table, 7, &a), HT_OK);
    EXPECT_EQ(ht_put(table, 7, &b), HT_OK);
    EXPECT_EQ(table->count, 1u);
    void* value = nullptr;
    EXPECT_EQ(ht_get(table, 7, &value), HT_OK);
    EXPECT_EQ(value, &b);
    EXPECT_EQ(keys(), std::vector<uint64_t>{7});
}

TEST_F(HashTable, AbsentKey)
{
    ASSERT_EQ(ht_put(table, 3, &a), HT_OK);
    void* value = &c;
    EXPECT_EQ(ht_get(table, 23, &value), HT_NOT_FOUND); // same bucket, other key
    EXPECT_EQ(value, &c);
    EXPECT_EQ(ht_exists(table, 23), HT_NOT_FOUND);
    EXPECT_EQ(ht_remove(table, 23), HT_NOT_FOUND);
    EXPECT_EQ(table->count, 1u);
    EXPECT_EQ(ht_exists(table, 3), HT_OK);
}

TEST_F(HashTable, IterationByBucketThenPutOrder)
{
    // 20, 40 and 0 share bucket 0; 41 and 1 share bucket 1; 19 is in the last bucket.
    for (uint64_t key : {19, 41, 20, 40, 0, 1})
        ASSERT_EQ(ht_put(table, key, &a), HT_OK);
    EXPECT_EQ(keys(), (std::vector<uint64_t>{20, 40, 0, 41, 1, 19}));
    // Removing from the middle of a chain keeps the others' order.
    EXPECT_EQ(ht_remove(table, 40), HT_OK);
    EXPECT_EQ(keys(), (std::vector<uint64_t>{20, 0, 41, 1, 19}));
    // A key put again after removal joins the tail of its chain.
    EXPECT_EQ(ht_put(table, 40, &b), HT_OK);
    EXPECT_EQ(keys(), (std::vector<uint64_t>{20, 0, 40, 41, 1, 19}));
}

TEST_F(HashTable, EmptyTableGivesNoIterator)
{
    ht_iter* it = reinterpret_cast<ht_iter*>(&a);
    EXPECT_EQ(ht_iter_init(table, &it), HT_OK);
    EXPECT_EQ(it, nullptr);
    EXPECT_FALSE(ht_iter_valid(it));
    EXPECT_EQ(ht_iter_inc(it), HT_NO_TABLE);
    EXPECT_EQ(ht_iter_deref(it, nullptr, nullptr), HT_NO_TABLE);
    EXPECT_EQ(ht_iter_del(it), HT_NO_TABLE);
    EXPECT_EQ(ht_iter_destroy(it), HT_OK);
}

TEST_F(HashTable, IteratorRunsOffTheEnd)
{
    ASSERT_EQ(ht_put(table, 5, &a), HT_OK);
    ht_iter* it = nullptr;
    ASSERT_EQ(ht_iter_init(table, &it), HT_OK);
    uint64_t key = 0;
    void* value = nullptr;
    EXPECT_EQ(ht_iter_deref(it, &key, &value), HT_OK);
    EXPECT_EQ(key, 5u);
    EXPECT_EQ(value, &a);
    EXPECT_EQ(ht_iter_inc(it), HT_OK);
    EXPECT_FALSE(ht_iter_valid(it));
    EXPECT_EQ(it->table, nullptr);
    EXPECT_EQ(it->node, nullptr);
    EXPECT_EQ(ht_iter_inc(it), HT_NO_TABLE);
    ht_iter_destroy(it);
}

TEST_F(HashTable, DuplicateIsIndependent)
{
    for (uint64_t key : {1, 2, 3})
        ASSERT_EQ(ht_put(table, key, &a), HT_OK);
    ht_iter* it = nullptr;
    ht_iter* copy = nullptr;
    ASSERT_EQ(ht_iter_init(table, &it), HT_OK);
    ASSERT_EQ(ht_iter_duplicate(it, &copy), HT_OK);
    EXPECT_EQ(ht_iter_inc(it), HT_OK);
    uint64_t here = 0, there = 0;
    ht_iter_deref(it, &here, nullptr);
    ht_iter_deref(copy, &there, nullptr);
    EXPECT_EQ(here, 2u);
    EXPECT_EQ(there, 1u);
    ht_iter_destroy(it);
    ht_iter_destroy(copy);
}

TEST_F(HashTable, IterDelFromFirstVisitsEachOnce)
{
    const std::vector<uint64_t> put{20, 40, 0, 1, 21, 39, 5};
    for (uint64_t key : put)
        ASSERT_EQ(ht_put(table, key, &a), HT_OK);
    const std::vector<uint64_t> order = keys();
    ht_iter* it = nullptr;
    ASSERT_EQ(ht_iter_init(table, &it), HT_OK);
    std::vector<uint64_t> visited;
    while (ht_iter_valid(it)) {
        uint64_t key = 0;
        ht_iter_deref(it, &key, nullptr);
        visited.push_back(key);
        ASSERT_EQ(ht_iter_del(it), HT_OK);
    }
    ht_iter_destroy(it);
    EXPECT_EQ(visited, order);
    EXPECT_EQ(visited.size(), put.size());
    EXPECT_EQ(table->count, 0u);
}

TEST_F(HashTable, IterDelInTheMiddleKeepsTheRest)
{
    for (uint64_t key : {0, 20, 40, 1})
        ASSERT_EQ(ht_put(table, key, &a), HT_OK);
    ht_iter* it = nullptr;
    ASSERT_EQ(ht_iter_init(table, &it), HT_OK);
    ASSERT_EQ(ht_iter_inc(it), HT_OK); // on 20
    ASSERT_EQ(ht_iter_del(it), HT_OK);
    uint64_t key = 0;
    ht_iter_deref(it, &key, nullptr);
    EXPECT_EQ(key, 40u);
    ht_iter_destroy(it);
    EXPECT_EQ(keys(), (std::vector<uint64_t>{0, 40, 1}));
}

TEST(HandleCounter, MasksToThirtyBitsAndWrapsThroughZero)
{
    test_set_handle_counter(0);
    EXPECT_EQ(ht_next_handle(), 1u);
    EXPECT_EQ(ht_next_handle(), 2u);
    test_set_handle_counter(0x3FFFFFFD);
    EXPECT_EQ(ht_next_handle(), 0x3FFFFFFEu);
    EXPECT_EQ(ht_next_handle(), 0x3FFFFFFFu);
    EXPECT_EQ(ht_next_handle(), 0u);
    EXPECT_EQ(ht_next_handle(), 1u);
    // The counter itself is 32 bits; its high bits never reach a handle.
    test_set_handle_counter(0xFFFFFFFE);
    EXPECT_EQ(ht_next_handle(), 0x3FFFFFFFu);
    EXPECT_EQ(ht_next_handle(), 0u);
    EXPECT_EQ(ht_next_handle(), 1u);
    test_set_handle_counter(0);
}

// Slots draw session-object handles from one counter: no two draws give the same handle.
TEST(HandleCounter, ConcurrentDrawsAreDistinct)
{
    test_set_handle_counter(0);
    constexpr int threads = 4, draws = 20000;
    std::vector<std::vector<uint32_t>> got(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&got, t] {
            for (int i = 0; i < draws; ++i)
                got[t].push_back(ht_next_handle());
        });
    for (auto& w : workers)
        w.join();
    std::set<uint32_t> all;
    for (const auto& g : got)
        all.insert(g.begin(), g.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * draws));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), static_cast<uint32_t>(threads * draws));
    test_set_handle_counter(0);
}

} // namespace

} // namespace p11_ht_test
