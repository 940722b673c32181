// The test binary is linked with -Wl,--wrap=free: a watched block's bytes are recorded as they
// stand when it is released, to show that key nodes are zeroised before they go.
#include "tests/module/crypto/ListsFixture.h"

#include <atomic>

extern "C" void __real_free(void* p);

namespace {

std::atomic<const void*> watched{nullptr};
size_t watchedSize = 0;
vardo_test::Bytes lastSeen;

} // namespace

extern "C" void __wrap_free(void* p)
{
    const void* expected = p;
    if (p != nullptr && watched.compare_exchange_strong(expected, nullptr)) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        lastSeen.assign(bytes, bytes + watchedSize);
    }
    __real_free(p);
}

namespace vardo_test {
namespace crypto_zeroise_test {
namespace {

struct RemovalCase
{
    const char* name;
    uint32_t (*remove)(key_handle key);
};

const RemovalCase kRemovals[] = {
    {"clear_secret", [](key_handle key) { return clear_secret(key); }},
    {"klist_remove_node", [](key_handle key) { return klist_remove_node(key); }},
    {"klist_free", [](key_handle) { return klist_free(); }},
    {"vestra_finalize", [](key_handle) { return vestra_finalize(); }},
};

TEST_F(ListsTest, RemovedKeyNodesAreZeroisedBeforeRelease)
{
    for (const RemovalCase& c : kRemovals) {
        const key_handle key = addKey(Bytes(256, 0xa5), LIB_KEY_GENERIC, 0, 77);
        ASSERT_EQ(klist_update_node(key, nullptr, 0, nullptr, 0, 0, 0, 1), VESTRA_OK);
        klist_node* node = khead;
        ASSERT_EQ(node->handle, key);

        lastSeen.clear();
        watchedSize = sizeof(klist_node);
        watched = node;
        EXPECT_EQ(c.remove(key), VESTRA_OK) << c.name;
        ASSERT_EQ(watched.load(), nullptr) << c.name << ": node not released";
        EXPECT_EQ(lastSeen, Bytes(sizeof(klist_node), 0)) << c.name;
    }
}

} // namespace
} // namespace crypto_zeroise_test
} // namespace vardo_test
