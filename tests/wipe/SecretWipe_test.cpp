// Cached PINs and passwords are wiped before their memory is released: on erase, on replacement,
// on clearing and on destruction. The scanner searches every block released while it is armed for
// the masked secret as the cache holds it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "provider/KeyStore.h"
#include "provider/PasswordManager.h"
#include "tests/provider/StubKeyStore.h"
#include "tests/wipe/FreedMemoryScanner.h"

// Friend of the caches: their masked entries as bytes, less the first character, which clearing a
// string overwrites with its terminator even when nothing else is wiped.
struct SecretCacheProbe
{
    // at() throws if no PIN is cached under the store's current id.
    static std::vector<unsigned char> maskedPin(const KeyStore& store)
    {
        return bytesOf(store.m_cachedPins.at(store.m_id));
    }
    static std::vector<unsigned char> maskedPassword(const KeyStore& store, const std::string& key)
    {
        return bytesOf(store.m_cachedPasswords.at(key));
    }
    static std::vector<unsigned char> masked(const PasswordManager& manager, PasswordType type,
                                             const std::string& id)
    {
        // Entries are keyed by the type as int32_t and the id.
        const std::string& value = manager.m_cache.at({static_cast<int32_t>(type), id});
        return {value.begin() + 1, value.end()};
    }

private:
    static std::vector<unsigned char> bytesOf(const std::wstring& text)
    {
        // Byte count of every character after the first: a 25-character entry with 4-byte wchar_t
        // gives 96 bytes, well under the scanner's 256-byte limit.
        std::vector<unsigned char> bytes((text.size() - 1) * sizeof(wchar_t));
        std::memcpy(bytes.data(), text.data() + 1, bytes.size());
        return bytes;
    }
};

namespace {

// Long enough to live on the heap, not inside the string object.
const std::wstring PIN = L"pin-0123456789-abcdefghij";
const std::wstring PASSWORD = L"password-0123456789-klmnopqrst";
const std::string MANAGED = "managed-secret-0123456789-uvwxyz";

// Names one way of releasing a cached secret; the action runs on the store before it is destroyed.
struct Case
{
    const char* name;
    std::function<void(std::unique_ptr<StubKeyStore>&)> release;
    // Gives gtest the case name to print instead of the raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class KeyStoreSecrets : public ::testing::TestWithParam<Case>
{
};

TEST_P(KeyStoreSecrets, PinIsWipedBeforeRelease)
{
    // Both a PIN and a password are cached, so every release action touches two entries.
    auto store = std::make_unique<StubKeyStore>();
    store->setId("token-1");
    store->setCachedPin(PIN);
    store->setCachedPassword("key", PASSWORD);
    // Read before arming; this copy is freed only after disarm at the end of the test, so it never
    // counts as a hit.
    const std::vector<unsigned char> masked = SecretCacheProbe::maskedPin(*store);

    wipetest::arm(masked);
    // The action runs first; in the destroy case it does nothing, and only the reset below frees
    // the entries.
    GetParam().release(store);
    store.reset();
    // The case name is added to the failure message.
    EXPECT_EQ(0u, wipetest::disarm()) << GetParam().name;
}

TEST_P(KeyStoreSecrets, PasswordIsWipedBeforeRelease)
{
    auto store = std::make_unique<StubKeyStore>();
    store->setId("token-1");
    store->setCachedPin(PIN);
    store->setCachedPassword("key", PASSWORD);
    const std::vector<unsigned char> masked = SecretCacheProbe::maskedPassword(*store, "key");

    wipetest::arm(masked);
    GetParam().release(store);
    store.reset();
    EXPECT_EQ(0u, wipetest::disarm()) << GetParam().name;
}

// Four release paths; the last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Releases, KeyStoreSecrets,
                         ::testing::Values(Case{"erase",
                                                [](auto& s) {
                                                    s->deleteCachedPin();
                                                    s->deleteCachedPassword("key");
                                                }},
                                           Case{"replace",
                                                [](auto& s) {
                                                    // The replacement values differ from the originals,
                                                    // so the old entries are released while armed.
                                                    s->setCachedPin(L"other-pin-0123456789");
                                                    s->setCachedPassword("key", L"other-password-0123456789");
                                                }},
                                           Case{"clear", [](auto& s) { s->clearCache(); }},
                                           Case{"destroy", [](auto&) {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same pairing of a name and a release action as Case, applied to a PasswordManager.
struct ManagerCase
{
    const char* name;
    std::function<void(std::unique_ptr<PasswordManager>&)> release;
    friend void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }
};

class ManagedSecrets : public ::testing::TestWithParam<ManagerCase>
{
};

TEST_P(ManagedSecrets, ValueIsWipedBeforeRelease)
{
    auto manager = std::make_unique<PasswordManager>();
    // One value cached under the KEY type and a path id.
    manager->set(PasswordType::KEY, "/home/u/pse", MANAGED);
    // Taken before arming, so this copy is not freed inside the window.
    const std::vector<unsigned char> masked =
        SecretCacheProbe::masked(*manager, PasswordType::KEY, "/home/u/pse");

    wipetest::arm(masked);
    GetParam().release(manager);
    manager.reset();
    EXPECT_EQ(0u, wipetest::disarm()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ManagedSecrets,
    ::testing::Values(ManagerCase{"forget", [](auto& m) { m->forget(PasswordType::KEY, "/home/u/pse"); }},
                      ManagerCase{"replace",
                                  [](auto& m) {
                                      // Replaced under the same type and id, so the old entry is
                                      // released while armed.
                                      m->set(PasswordType::KEY, "/home/u/pse",
                                             "another-secret-0123456789-abc");
                                  }},
                      ManagerCase{"clear", [](auto& m) { m->clear(); }},
                      ManagerCase{"destroy", [](auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scanner itself: a block released with the pattern in it is seen.
TEST(FreedMemoryScanner, SeesAnUnwipedBlock)
{
    // Nine bytes, which the vector copy below keeps in a heap block of its own.
    const std::vector<unsigned char> pattern{'s', 'e', 'c', 'r', 'e', 't', '-', '4', '2'};
    auto* block = new std::vector<unsigned char>(pattern);
    wipetest::arm(pattern);
    // Frees two blocks: the vector object, which holds no pattern bytes, and its data buffer,
    // which does.
    delete block;
    // Exactly one hit, the data buffer; the local pattern vector is freed only after disarm.
    EXPECT_EQ(1u, wipetest::disarm());
}

} // namespace
