/*
 * Checks the key list and its links to contexts. The table-driven cases each start from one
 * 24-byte AES-192 key (bytes 1 to 24, counter 500, S-box parameter CRYPTOPRO_A). An optional
 * arrange step adds a context or sets the meshing flag, one list call follows and its status is
 * compared, and a check reads the key's fields back. The remaining tests cover unknown handles,
 * the 256-byte value limit with clamped reads, stored import fields, klist_free stopping at a
 * linked key, and link counts moving with contexts.
 */
#include "tests/module/crypto/ListsFixture.h"

#include <numeric>

namespace vardo_test {
namespace crypto_klist_test {
namespace {

// One 24-byte key (counter 500, S-box parameter 3) and, where a case asks, a cipher context.
struct Scene
{
    // value holds the key bytes, key its handle, cell the context if arrange made one, and read
    // the buffer used by read cases.
    Bytes value;
    key_handle key = 0;
    ctx_handle* cell = nullptr;
    Bytes read;
};

struct KeyListCase
{
    const char* name;
    // arrange prepares the scene, act runs the call whose status must equal expected, and check
    // inspects the key afterwards.
    void (*arrange)(Scene&);
    uint32_t (*act)(Scene&);
    uint32_t expected;
    void (*check)(Scene&);
};

// Lets gtest print the case name instead of raw struct bytes.
void PrintTo(const KeyListCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyList : public ListsTest, public ::testing::WithParamInterface<KeyListCase>
{
};

void nothing(Scene&) {}

const Bytes kNewValue(16, 0xaa);

const KeyListCase kKeyListCases[] = {
    {"RemoveLinkedKeyIsRefused", [](Scene& s) { s.cell = addContext(CTX_CIPHER, s.key); },
     [](Scene& s) { return clear_secret(s.key); }, VESTRA_E_KEY_LINKED,
     [](Scene& s) {
         // The refused removal leaves the value and the single link intact.
         EXPECT_EQ(readValue(s.key, 24), s.value);
         EXPECT_EQ(fields(s.key).links, 1);
     }},
    {"RemoveAfterContextFreed",
     [](Scene& s) { ctx_release(CTX_CIPHER, addContext(CTX_CIPHER, s.key), releaseState); },
     [](Scene& s) { return clear_secret(s.key); }, VESTRA_OK,
     [](Scene& s) { EXPECT_FALSE(keyExists(s.key)); }},
    {"ReadPastLengthGivesZeros", nothing,
     [](Scene& s) {
         // Prefilling with 0xee shows whether bytes 24 to 31 were written. They must read as zeros
         // after the 24 value bytes.
         s.read.assign(32, 0xee);
         return klist_get_node(s.key, nullptr, s.read.data(), 32, nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr, nullptr);
     },
     VESTRA_OK,
     [](Scene& s) {
         Bytes expected = s.value;
         expected.resize(32, 0);
         EXPECT_EQ(s.read, expected);
     }},
    {"CountOnMeshingKeyResetsCounter", [](Scene& s) { ASSERT_EQ(key_meshing_secret(s.key), VESTRA_OK); },
     [](Scene& s) { return klist_update_node(s.key, nullptr, 0, nullptr, 0, 64, 0, 1); }, VESTRA_OK,
     [](Scene& s) {
         EXPECT_EQ(fields(s.key).counter, 0u);
         EXPECT_EQ(fields(s.key).meshing, 1);
     }},
    {"CountWithFlagZeroOnMeshingKeyResetsThenClearsFlag",
     [](Scene& s) { ASSERT_EQ(key_meshing_secret(s.key), VESTRA_OK); },
     [](Scene& s) { return klist_update_node(s.key, nullptr, 0, nullptr, 0, 64, 0, 0); }, VESTRA_OK,
     [](Scene& s) {
         EXPECT_EQ(fields(s.key).counter, 0u);
         EXPECT_EQ(fields(s.key).meshing, 0);
     }},
    {"CountAddsOnPlainKey", nothing,
     [](Scene& s) { return klist_update_node(s.key, nullptr, 0, nullptr, 0, 64, 0, 0); }, VESTRA_OK,
     [](Scene& s) { EXPECT_EQ(fields(s.key).counter, 564u); }},
    {"CountZeroChangesOnlyTheFlag", nothing,
     [](Scene& s) { return klist_update_node(s.key, nullptr, 0, nullptr, 0, 0, LIB_PARAM_SBOX_TC26_Z, 1); },
     VESTRA_OK,
     [](Scene& s) {
         const auto f = fields(s.key);
         EXPECT_EQ(f.counter, 500u);
         EXPECT_EQ(f.param, LIB_PARAM_SBOX_CRYPTOPRO_A);
         EXPECT_EQ(f.length, 24);
         EXPECT_EQ(f.meshing, 1);
         EXPECT_EQ(readValue(s.key, 24), s.value);
     }},
    {"NewValueReplacesKeyAndParameter", nothing,
     [](Scene& s) {
         // A 16-byte value replaces the key and its parameter. Reading 24 bytes shows bytes 16 to
         // 23 as zeros.
         return klist_update_node(s.key, kNewValue.data(), 16, nullptr, 0, 0, LIB_PARAM_SBOX_TC26_Z, 0);
     },
     VESTRA_OK,
     [](Scene& s) {
         Bytes expected = kNewValue;
         expected.resize(24, 0);
         EXPECT_EQ(readValue(s.key, 24), expected);
         EXPECT_EQ(fields(s.key).length, 16);
         EXPECT_EQ(fields(s.key).param, LIB_PARAM_SBOX_TC26_Z);
     }},
    {"UpdateOver256BytesIsRefused", nothing,
     [](Scene& s) {
         // 257 bytes is one over the limit. Nothing changes, not even the counter or the flag that
         // the same call passes.
         const Bytes big(257, 0x55);
         return klist_update_node(s.key, big.data(), 257, nullptr, 0, 64, 0, 1);
     },
     VESTRA_E_PARAM,
     [](Scene& s) {
         const auto f = fields(s.key);
         EXPECT_EQ(readValue(s.key, 24), s.value);
         EXPECT_EQ(f.counter, 500u);
         EXPECT_EQ(f.meshing, 0);
     }},
    {"DecLinkStopsAtZero", nothing, [](Scene& s) { return klist_dec_link(s.key); }, VESTRA_OK,
     [](Scene& s) { EXPECT_EQ(fields(s.key).links, 0); }},
    {"MeshingOnUnknownHandle", nothing, [](Scene& s) { return key_meshing_secret(s.key + 1000); },
     VESTRA_E_NO_KEY, [](Scene& s) { EXPECT_EQ(fields(s.key).meshing, 0); }},
};

TEST_P(KeyList, Case)
{
    Scene s;
    s.value.resize(24);
    // Gives the key bytes 1 to 24, so every position is distinct.
    std::iota(s.value.begin(), s.value.end(), uint8_t{1});
    s.key = addKey(s.value, LIB_KEY_AES192, LIB_PARAM_SBOX_CRYPTOPRO_A, 500);
    GetParam().arrange(s);
    EXPECT_EQ(GetParam().act(s), GetParam().expected);
    GetParam().check(s);
    // Runs for every case, so a context made by arrange does not outlive the test.
    ctx_release(CTX_CIPHER, s.cell, releaseState);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyList, ::testing::ValuesIn(kKeyListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListsTest, EveryKeyOperationRefusesAnUnknownHandle)
{
    const key_handle gone = addKey(Bytes(32, 7));
    ASSERT_EQ(clear_secret(gone), VESTRA_OK);
    // Tries handle 0, a handle whose key was just cleared, and a negative handle.
    for (key_handle unknown : {key_handle{0}, gone, key_handle{-5}}) {
        uint8_t type = 0;
        EXPECT_EQ(klist_get_node(unknown, &type, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                 nullptr),
                  VESTRA_E_NO_KEY);
        EXPECT_EQ(klist_update_node(unknown, nullptr, 0, nullptr, 0, 1, 0, 0), VESTRA_E_NO_KEY);
        EXPECT_EQ(klist_inc_link(unknown), VESTRA_E_NO_KEY);
        EXPECT_EQ(klist_dec_link(unknown), VESTRA_E_NO_KEY);
        EXPECT_EQ(klist_remove_node(unknown), VESTRA_E_NO_KEY);
        EXPECT_EQ(clear_secret(unknown), VESTRA_E_NO_KEY);
        EXPECT_EQ(key_meshing_secret(unknown), VESTRA_E_NO_KEY);
    }
}

TEST_F(ListsTest, ImportOver256BytesIsRefusedAndReadsAreClamped)
{
    const Bytes big(257, 0x5a);
    key_handle key = 0;
    EXPECT_EQ(import_plain(big.data(), 257, LIB_KEY_GENERIC, 0, &key), VESTRA_E_PARAM);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(import_plain(big.data(), -1, LIB_KEY_GENERIC, 0, &key), VESTRA_E_PARAM);
    // The second value is limited to 256 bytes as well.
    EXPECT_EQ(klist_add_node(&key, LIB_KEY_GENERIC, big.data(), 32, big.data(), 257, 0, 0), VESTRA_E_PARAM);
    EXPECT_TRUE(listsEmpty());

    ASSERT_EQ(import_plain(big.data(), 256, LIB_KEY_GENERIC, 0, &key), VESTRA_OK);
    Bytes read(1000, 0xee);
    // Both copies ask for 1000 bytes: the value goes to offset 0 and the second value to offset
    // 500.
    ASSERT_EQ(klist_get_node(key, nullptr, read.data(), 1000, nullptr, read.data() + 500, 1000, nullptr,
                             nullptr, nullptr, nullptr),
              VESTRA_OK);
    // Each copy stops at 256 bytes and leaves the rest of the buffer at 0xee. The second value is
    // empty, so its 256 bytes are zeros.
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 256), Bytes(256, 0x5a));
    EXPECT_EQ(Bytes(read.begin() + 256, read.begin() + 500), Bytes(244, 0xee)) << "value copy not clamped";
    EXPECT_EQ(Bytes(read.begin() + 500, read.begin() + 756), Bytes(256, 0)) << "empty second value";
    EXPECT_EQ(Bytes(read.begin() + 756, read.end()), Bytes(244, 0xee)) << "second value copy not clamped";
}

TEST_F(ListsTest, ImportStoresTypeParameterAndLength)
{
    const Bytes value(64, 0x31);
    key_handle key = 0;
    ASSERT_EQ(import_plain(value.data(), 64, LIB_KEY_GOST2012_PRIVATE, LIB_PARAM_TC26_512_A, &key),
              VESTRA_OK);
    const auto f = fields(key);
    EXPECT_EQ(f.type, LIB_KEY_GOST2012_PRIVATE);
    EXPECT_EQ(f.param, LIB_PARAM_TC26_512_A);
    EXPECT_EQ(f.length, 64);
    EXPECT_EQ(f.counter, 0u);
    EXPECT_EQ(f.meshing, 0);
    EXPECT_EQ(readValue(key, 64), value);
}

TEST_F(ListsTest, KlistFreeStopsAtALinkedKey)
{
    // The list runs newest first: third, second, first.
    const key_handle first = addKey(Bytes(32, 1));
    const key_handle second = addKey(Bytes(32, 2));
    const key_handle third = addKey(Bytes(32, 3));
    ctx_handle* cell = addContext(CTX_MAC, second);

    EXPECT_EQ(klist_free(), VESTRA_E_KEY_LINKED);
    // klist_free removes from the head until it meets a linked key, so third goes, second stays,
    // and first behind it is untouched.
    EXPECT_FALSE(keyExists(third));
    EXPECT_TRUE(keyExists(second));
    EXPECT_TRUE(keyExists(first));
    EXPECT_EQ(readValue(first, 32), Bytes(32, 1));

    ctx_release(CTX_MAC, cell, releaseState);
    // With the link gone, vestra_finalize can empty both lists.
    EXPECT_EQ(vestra_finalize(), VESTRA_OK);
    EXPECT_TRUE(listsEmpty());
}

TEST_F(ListsTest, LinkCountFollowsTheContexts)
{
    const key_handle a = addKey(Bytes(32, 1));
    const key_handle b = addKey(Bytes(32, 2));
    ctx_handle* one = addContext(CTX_CIPHER, a);
    ctx_handle* two = addContext(CTX_MAC, a);
    EXPECT_EQ(fields(a).links, 2);

    // Re-initialising a context moves its link.
    ctx_node* node = nullptr;
    ASSERT_EQ(ctx_find(CTX_CIPHER, one, &node), VESTRA_OK);
    // Relinking the cipher context to b drops one link from a and adds one to b.
    ASSERT_EQ(ctx_link_key(node, b), VESTRA_OK);
    EXPECT_EQ(fields(a).links, 1);
    EXPECT_EQ(fields(b).links, 1);

    // A key that does not exist leaves the context without a key.
    EXPECT_EQ(ctx_link_key(node, b + 1000), VESTRA_E_NO_KEY);
    EXPECT_EQ(node->key, 0);
    EXPECT_EQ(fields(b).links, 0);

    ctx_release(CTX_MAC, two, releaseState);
    // Releasing the MAC context takes away a's last link.
    EXPECT_EQ(fields(a).links, 0);
    ctx_release(CTX_CIPHER, one, releaseState);
}

} // namespace
} // namespace crypto_klist_test
} // namespace vardo_test
