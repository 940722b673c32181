#pragma once
// A test starts and ends with empty key and context lists; helpers to make keys and contexts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "module/crypto/wrap_util.h"

namespace vardo_test {

using Bytes = std::vector<uint8_t>;

inline void releaseState(void* state)
{
    std::free(state);
}

inline ctx_node* headOf(int type)
{
    ctx_node* heads[] = {chead_rng, chead_cipher, chead_digest, chead_mac, chead_eds};
    return heads[type];
}

inline bool listsEmpty()
{
    for (int type = 0; type < CTX_TYPE_COUNT; ++type) {
        if (headOf(type) != nullptr) {
            return false;
        }
    }
    return khead == nullptr;
}

inline key_handle addKey(const Bytes& value, uint8_t type = LIB_KEY_GOST28147,
                         uint8_t param = LIB_PARAM_SBOX_CRYPTOPRO_A, uint32_t counter = 0)
{
    key_handle key = 0;
    EXPECT_EQ(klist_add_node(&key, type, value.data(), static_cast<int32_t>(value.size()), nullptr, 0,
                             counter, param),
              VESTRA_OK);
    return key;
}

// A context of the given list holding a dummy state, linked to key (0: none).
inline ctx_handle* addContext(int type, key_handle key = 0)
{
    ctx_handle* cell = ctx_alloc(type, std::malloc(16), releaseState);
    EXPECT_NE(cell, nullptr);
    if (cell != nullptr && key != 0) {
        ctx_node* node = nullptr;
        EXPECT_EQ(ctx_find(type, cell, &node), VESTRA_OK);
        EXPECT_EQ(ctx_link_key(node, key), VESTRA_OK);
    }
    return cell;
}

inline Bytes readValue(key_handle key, int32_t count)
{
    Bytes out(static_cast<size_t>(count));
    EXPECT_EQ(klist_get_node(key, nullptr, out.data(), count, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                             nullptr),
              VESTRA_OK);
    return out;
}

struct KeyFields
{
    uint8_t type = 0;
    int32_t length = 0;
    uint64_t counter = 0;
    uint8_t param = 0;
    uint8_t meshing = 0;
    int32_t links = 0;
};

inline KeyFields fields(key_handle key)
{
    KeyFields f;
    EXPECT_EQ(klist_get_node(key, &f.type, nullptr, 0, &f.length, nullptr, 0, nullptr, &f.counter, &f.param,
                             &f.meshing),
              VESTRA_OK);
    for (const klist_node* n = khead; n != nullptr; n = n->next) {
        if (n->handle == key) {
            f.links = n->link_count;
        }
    }
    return f;
}

inline bool keyExists(key_handle key)
{
    return klist_get_node(key, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                          nullptr) == VESTRA_OK;
}

class ListsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(listsEmpty()) << "an earlier test left keys or contexts behind"; }

    // Frees what a failed test left behind, so that later tests start clean.
    void TearDown() override
    {
        for (int type = 0; type < CTX_TYPE_COUNT; ++type) {
            ctx_node* node = nullptr;
            while (headOf(type) != nullptr && rem_ctx(type, headOf(type)->handle, &node) == VESTRA_OK) {
                ctx_unlink_key(node);
                std::free(node->state);
                std::free(node);
            }
        }
        EXPECT_EQ(klist_free(), VESTRA_OK);
    }
};

} // namespace vardo_test
