// Key containers, data files and the card queries of the on-card application over the Vizizo card
// model, in process: slot allocation, enumeration and the device cache, key information, removal
// refusals, and the token facts the card gives.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "module/app.h"
#include "tests/module/p11/AppFixture.h"

namespace vardo_test {
namespace p11_app_keys_test {
namespace {

using Bytes = FakePcsc::Bytes;

constexpr err_code RANGE = 0x92000003;
constexpr err_code EXISTS = 0x92000004;
constexpr err_code STRUCTURE = 0x92000007;
constexpr err_code NO_MEMORY = 0x90000002;

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return out;
}

std::vector<uint8_t> range(uint8_t first, uint8_t last)
{
    std::vector<uint8_t> out;
    for (unsigned v = first; v <= last; ++v) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

class AppKeys : public AppLayer
{
protected:
    void open(vcard::VizizoProfile profile = {})
    {
        start(std::move(profile));
        configure();
    }
    int generate(err_code expected = 0, uint8_t paramSet = 2)
    {
        int index = -1;
        EXPECT_EQ(app_generate_keypair(&ctx, &config, &index, 0, 1, 1, paramSet), expected);
        return index;
    }
    // Answers APDUs that start with prefix with sw instead of the card, the first `times` times.
    void refuse(Bytes prefix, uint16_t sw, int times = 1)
    {
        fake.card = [this, prefix, sw, times, seen = 0](const Bytes& apdu) mutable {
            if (seen < times && apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin())) {
                ++seen;
                return Bytes{static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
            }
            return card->answer(apdu);
        };
    }
};

// ---- key slots ----

TEST_F(AppKeys, GenerationTakesTheFirstSlotWithoutContainerOrKeyInformation)
{
    struct Case
    {
        const char* name;
        bool leftOverKeyInfo;
        int index;
    };
    for (const Case& c : {Case{"gap at 00 09", false, 1}, Case{"C0 09 keeps the gap", true, 3}}) {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
            ctx = sc_ctx{};
        }
        vcard::VizizoProfile profile;
        profile.keyContainers = {0x08, 0x0A};
        open(profile);
        if (c.leftOverKeyInfo) {
            fs->putAppFile(0xC009, Bytes(255, 0x11));
        }
        EXPECT_EQ(generate(), c.index) << c.name;
        EXPECT_EQ(fs->publicKey(static_cast<uint8_t>(0x08 + c.index)).size(), 64u) << c.name;
    }
}

TEST_F(AppKeys, DeactivatedContainerIsFreeUnlessItsKeyInformationStays)
{
    vcard::VizizoProfile profile;
    profile.keyContainers = {0x08};
    open(profile);
    const Bytes before = fs->publicKey(0x08);
    ASSERT_EQ(app_deactivate_keypair(&ctx, &config, 0), 0u);
    EXPECT_TRUE(fs->publicKey(0x08).empty()) << "the card destroys the pair";
    EXPECT_EQ(check_for_new_key_slot(&ctx, &config, 0), 0u);
    EXPECT_EQ(generate(), 0);
    EXPECT_NE(fs->publicKey(0x08), before);

    ASSERT_EQ(app_set_key_info(&ctx, &config, 0, pattern(40, 1).data(), 40, 0), 0u);
    EXPECT_EQ(check_for_new_key_slot(&ctx, &config, 0), EXISTS);
    // Deactivation deletes the key information with the pair.
    ASSERT_EQ(app_deactivate_keypair(&ctx, &config, 0), 0u);
    EXPECT_FALSE(fs->appFile(0xC008).has_value());
    // A left-over key-information file alone keeps the slot.
    fs->putAppFile(0xC008, Bytes(255, 0));
    EXPECT_EQ(check_for_new_key_slot(&ctx, &config, 0), EXISTS);
    EXPECT_EQ(generate(), 1);
}

TEST_F(AppKeys, AllContainersTakenIsOutOfMemory)
{
    vcard::VizizoProfile profile;
    profile.keyContainers = range(0x08, 0x75);
    open(profile);
    EXPECT_EQ(generate(NO_MEMORY), -1);
}

TEST_F(AppKeys, GenerationNeedsSignOrDeriveAndAKnownSlotCheck)
{
    open();
    int index = -1;
    EXPECT_EQ(app_generate_keypair(&ctx, &config, &index, 0, 0, 0, 2), 0x92000002u);
    // A refused SELECT of the container ends the search with that status.
    refuse({0x00, 0xA4, 0x09, 0x04, 0x02, 0x00, 0x08}, 0x6985);
    EXPECT_EQ(app_generate_keypair(&ctx, &config, &index, 0, 1, 0, 2), 0x6985u);
    EXPECT_TRUE(fs->publicKey(0x08).empty());
}

TEST_F(AppKeys, IndexOutOfRangeIsRefusedByEveryKeyOperation)
{
    open();
    uint8_t buffer[256];
    size_t length = sizeof(buffer);
    const Bytes hash(32, 1);
    const Bytes sig(64, 2);
    uint8_t set = 0;
    const std::pair<const char*, std::function<err_code()>> calls[] = {
        {"check_for_new_key_slot", [&] { return check_for_new_key_slot(&ctx, &config, 110); }},
        {"deactivate", [&] { return app_deactivate_keypair(&ctx, &config, 110); }},
        {"set_key_info", [&] { return app_set_key_info(&ctx, &config, 110, hash.data(), 32, 0); }},
        {"get_key_info", [&] { return app_get_key_info(&ctx, &config, 110, buffer, 32); }},
        {"update_key_info", [&] { return app_update_key_info(&ctx, &config, 110, hash.data(), 32); }},
        {"get_public_key", [&] { return app_get_public_key(&ctx, 110, buffer, &length); }},
        {"get_key_params", [&] { return app_get_key_params(&ctx, 110, &set, nullptr, nullptr); }},
        {"sign_hash", [&] { return app_sign_hash(&ctx, 110, hash.data(), 32, buffer, &length); }},
        {"verify_sign", [&] { return app_verify_sign(&ctx, 110, hash.data(), 32, sig.data(), 64); }},
        {"shared_secret", [&] { return app_get_shared_secret(&ctx, 110, sig.data(), 64, buffer, &length); }},
        {"negative", [&] { return app_get_public_key(&ctx, -1, buffer, &length); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), RANGE) << name;
    }
    EXPECT_TRUE(card->log().empty());
}

// ---- enumeration and the cache ----

TEST_F(AppKeys, EnumerationListsUsableContainersAndAnswersParametersFromTheCache)
{
    vcard::VizizoProfile profile;
    profile.containers = {0x0C};           // no key pair: not usable
    profile.keyContainers = {0x08, 0x75}; // first and last index
    open(profile);
    int index = -1;
    ASSERT_EQ(app_generate_keypair(&ctx, &config, &index, 1, 1, 0, 9), 0u);
    ASSERT_EQ(index, 1);
    ASSERT_EQ(app_logout(&ctx), 0u); // an empty cache

    app_container_record records[APP_KEY_ENTRIES];
    size_t count = 0;
    ASSERT_EQ(app_enum_keypairs(&ctx, records, &count), 0u);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(+records[0].index, 0);
    EXPECT_EQ(+records[0].fid, 0x0008);
    EXPECT_EQ(+records[0].reserved, 0);
    EXPECT_EQ(+records[0].is_protected, 0);
    EXPECT_EQ(+records[1].index, 109);
    EXPECT_EQ(+records[2].index, 1);
    EXPECT_EQ(+records[2].is_protected, 1);
    const uint8_t* unused = reinterpret_cast<const uint8_t*>(&records[3]);
    EXPECT_EQ(Bytes(unused, unused + sizeof(app_container_record)), Bytes(7, 0xFF));
    static_assert(sizeof(app_container_record) == 7 && sizeof(app_data_record) == 5);

    card->clearLog();
    uint8_t set = 0;
    int usage = 0;
    int size = 0;
    ASSERT_EQ(app_get_key_params(&ctx, 1, &set, &usage, &size), 0u);
    EXPECT_EQ(set, 9);
    EXPECT_EQ(usage, 0x08);
    EXPECT_EQ(size, 0x200);
    EXPECT_TRUE(card->log().empty()) << "answered from the cache";

    // Without a cache the parameters come from the container's control parameters.
    ASSERT_EQ(app_logout(&ctx), 0u);
    card->clearLog();
    ASSERT_EQ(app_get_key_params(&ctx, 0, &set, &usage, &size), 0u);
    EXPECT_EQ(set, 2);
    EXPECT_EQ(usage, 0x28);
    EXPECT_EQ(size, 0x100);
    // Two commands: SELECT of the key DF 05 1F and of the container 00 08, whose answer holds them.
    const std::vector<Bytes> log = card->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Bytes(log[0].begin(), log[0].begin() + 2), (Bytes{0x00, 0xA4}));
    EXPECT_EQ(Bytes(log[0].end() - 2, log[0].end()), (Bytes{0x05, 0x1F}));
    EXPECT_EQ(Bytes(log[1].begin(), log[1].begin() + 2), (Bytes{0x00, 0xA4}));
    EXPECT_EQ(Bytes(log[1].end() - 2, log[1].end()), (Bytes{0x00, 0x08}));
}

TEST_F(AppKeys, KeyInformationIsReadWholeOrReportedShort)
{
    open();
    const int index = generate();
    const Bytes info = pattern(255, 3);
    ASSERT_EQ(app_set_key_info(&ctx, &config, index, info.data(), info.size(), 0), 0u);
    EXPECT_EQ(app_set_key_info(&ctx, &config, index, info.data(), info.size(), 0), EXISTS);
    EXPECT_EQ(fs->appFile(0xC008), info);

    // A cached copy longer than the buffer: 100 bytes copied, reported short.
    Bytes buffer(255, 0);
    card->clearLog();
    EXPECT_EQ(app_get_key_info(&ctx, &config, index, buffer.data(), 100), STRUCTURE);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), Bytes(info.begin(), info.begin() + 100));
    EXPECT_EQ(buffer[100], 0);
    EXPECT_TRUE(card->log().empty());

    // From the card: exactly 255 bytes.
    ASSERT_EQ(app_logout(&ctx), 0u);
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(app_get_key_info(&ctx, &config, index, buffer.data(), 255), 0u);
    EXPECT_EQ(buffer, info);

    const Bytes update = pattern(255, 9);
    ASSERT_EQ(app_update_key_info(&ctx, &config, index, update.data(), update.size()), 0u);
    EXPECT_EQ(fs->appFile(0xC008), update);
    EXPECT_EQ(app_update_key_info(&ctx, &config, 5, update.data(), update.size()), 0x92000006u);
    EXPECT_EQ(app_get_key_info(&ctx, &config, 5, buffer.data(), 255), 0x92000006u);
}

// ---- data files ----

TEST_F(AppKeys, CreationTakesTheFirstFreeNumber)
{
    open();
    fs->putAppFile(0xD101, pattern(10, 1));
    fs->putAppFile(0xD102, pattern(10, 2));
    const Bytes data = pattern(300, 4);
    int n = 0;
    ASSERT_EQ(app_create_data_file(&ctx, &config, data.data(), data.size(), &n, 0), 0u);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(fs->appFile(0xD103), data);

    // The new file is cached: reading it sends nothing.
    card->clearLog();
    uint8_t* content = nullptr;
    size_t length = 0;
    ASSERT_EQ(app_read_data_file(&ctx, &config, 3, &content, &length), 0u);
    EXPECT_EQ(Bytes(content, content + length), data);
    std::free(content);
    EXPECT_TRUE(card->log().empty());
}

TEST_F(AppKeys, NoFreeDataFileNumberIsOutOfRange)
{
    vcard::VizizoProfile profile;
    open(profile);
    for (unsigned n = 1; n <= 255; ++n) {
        fs->putAppFile(static_cast<uint16_t>(0xD100 | n), Bytes{static_cast<uint8_t>(n)});
    }
    int n = 0;
    const Bytes data{1, 2, 3};
    EXPECT_EQ(app_create_data_file(&ctx, &config, data.data(), data.size(), &n, 0), RANGE);
}

TEST_F(AppKeys, EnumerationReadsEveryDataFileAndLeavesOutUnreadableOnes)
{
    open();
    fs->putAppFile(0xD101, pattern(600, 1));
    fs->putAppFile(0xD1FF, pattern(5, 2));
    fs->putAppFile(0xD102, pattern(7, 3), 0x05); // needs the PIN: its read fails
    fs->putAppFile(0xC009, pattern(255, 4));     // key information: not a data file
    app_data_record records[4];
    size_t count = 4;
    ASSERT_EQ(app_enum_data_files(&ctx, &config, records, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(+records[0].number, 1);
    EXPECT_EQ(+records[0].fid, 0xD101);
    EXPECT_EQ(+records[0].size, 600);
    EXPECT_EQ(+records[1].number, 255);
    EXPECT_EQ(+records[1].size, 5);
    const uint8_t* unused = reinterpret_cast<const uint8_t*>(&records[2]);
    EXPECT_EQ(Bytes(unused, unused + 2 * sizeof(app_data_record)), Bytes(10, 0xFF));

    // D1 01 was cached whole; D1 FF never is.
    card->clearLog();
    uint8_t* content = nullptr;
    size_t length = 0;
    ASSERT_EQ(app_read_data_file(&ctx, &config, 1, &content, &length), 0u);
    EXPECT_EQ(Bytes(content, content + length), pattern(600, 1));
    std::free(content);
    EXPECT_TRUE(card->log().empty());
    ASSERT_EQ(app_read_data_file(&ctx, &config, 255, &content, &length), 0u);
    EXPECT_EQ(Bytes(content, content + length), pattern(5, 2));
    std::free(content);
    EXPECT_FALSE(card->log().empty());

    // A room of one record gets the first.
    count = 1;
    ASSERT_EQ(app_enum_data_files(&ctx, &config, records, &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(+records[0].number, 1);
}

// The card gone before a call's transaction starts (the reader reported the removal): every call
// answers the failed start, sends nothing and keeps nothing (LeakSanitizer checks the last).
TEST_F(AppKeys, TransactionThatFailsToStartEndsTheCallWithNothingKept)
{
    open();
    fs->putAppFile(0xD1FF, pattern(600, 1)); // above the cached numbers: a read goes to the card
    const Bytes data = pattern(40, 5);
    const struct
    {
        const char* name;
        std::function<err_code()> call;
    } rows[] = {
        {"enum data files",
         [&] {
             app_data_record records[4];
             size_t count = 4;
             return app_enum_data_files(&ctx, &config, records, &count);
         }},
        {"read data file",
         [&] {
             uint8_t* content = nullptr;
             size_t length = 0;
             const err_code rc = app_read_data_file(&ctx, &config, 255, &content, &length);
             std::free(content);
             return rc;
         }},
        {"write data file", [&] { return app_write_data_file(&ctx, &config, 255, data.data(), data.size(), 0); }},
        {"create data file",
         [&] {
             int n = 0;
             return app_create_data_file(&ctx, &config, data.data(), data.size(), &n, 0);
         }},
        {"enum key pairs",
         [&] {
             app_container_record records[APP_KEY_ENTRIES];
             size_t count = APP_KEY_ENTRIES;
             return app_enum_keypairs(&ctx, records, &count);
         }},
    };
    for (const auto& row : rows) {
        fake.beginResults = {SCARD_E_NO_SMARTCARD};
        card->clearLog();
        EXPECT_EQ(row.call(), ERR_SC_TRANSACTION) << row.name;
        EXPECT_TRUE(card->log().empty()) << row.name;
    }
    EXPECT_EQ(fs->appFile(0xD1FF), pattern(600, 1));
}

TEST_F(AppKeys, WriteReplacesContentAndCache)
{
    open();
    fs->putAppFile(0xD104, pattern(20, 1));
    const Bytes data = pattern(40, 5);
    ASSERT_EQ(app_write_data_file(&ctx, &config, 4, data.data(), data.size(), 0), 0u);
    EXPECT_EQ(fs->appFile(0xD104), data);
    card->clearLog();
    uint8_t* content = nullptr;
    size_t length = 0;
    ASSERT_EQ(app_read_data_file(&ctx, &config, 4, &content, &length), 0u);
    EXPECT_EQ(Bytes(content, content + length), data);
    std::free(content);
    EXPECT_TRUE(card->log().empty());
    EXPECT_EQ(app_write_data_file(&ctx, &config, 0, data.data(), data.size(), 0), RANGE);
    EXPECT_EQ(app_read_data_file(&ctx, &config, 256, &content, &length), RANGE);
}

TEST_F(AppKeys, RemovalTakesOnlyFileNotFoundAsAbsent)
{
    open();
    fs->putAppFile(0xD105, pattern(20, 1));
    uint8_t* content = nullptr;
    size_t length = 0;
    ASSERT_EQ(app_read_data_file(&ctx, &config, 5, &content, &length), 0u);
    std::free(content);

    // A refused SELECT is no deletion: the status comes back and the cached copy stays.
    refuse({0x00, 0xA4, 0x09, 0x0C, 0x02, 0xD1, 0x05}, 0x6982);
    EXPECT_EQ(app_remove_data_file(&ctx, &config, 5), 0x6982u);
    EXPECT_TRUE(fs->appFile(0xD105).has_value());
    card->clearLog();
    ASSERT_EQ(app_read_data_file(&ctx, &config, 5, &content, &length), 0u);
    std::free(content);
    EXPECT_TRUE(card->log().empty()) << "the cache entry was kept";

    ASSERT_EQ(app_remove_data_file(&ctx, &config, 5), 0u);
    EXPECT_FALSE(fs->appFile(0xD105).has_value());
    EXPECT_EQ(app_remove_data_file(&ctx, &config, 5), 0u) << "6A 82: already absent";
    EXPECT_EQ(app_read_data_file(&ctx, &config, 5, &content, &length), 0x6A82u);
    EXPECT_EQ(app_remove_data_file(&ctx, &config, 0), 0x92000002u);
}

// ---- card queries ----

TEST_F(AppKeys, MemoryValuesOfOneToThreeBytes)
{
    for (size_t memory : {200u, 40000u, 100000u}) {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
            ctx = sc_ctx{};
        }
        vcard::VizizoProfile profile;
        profile.memory = memory;
        open(profile);
        int total = -1;
        int free = -1;
        ASSERT_EQ(app_get_mf_memory(&ctx, &total, &free), 0u);
        EXPECT_EQ(total, static_cast<int>(memory));
        EXPECT_EQ(free, static_cast<int>(fs->freeMemory()));
    }
    // A refused selection gives zeros and no failure.
    refuse({0x00, 0xA4, 0x00, 0x04, 0x02, 0x3F, 0x00}, 0x6A82);
    int total = -1;
    int free = -1;
    EXPECT_EQ(app_get_mf_memory(&ctx, &total, &free), 0u);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);
}

TEST_F(AppKeys, SerialIsAskedAgainWithTheLengthTheCardNames)
{
    vcard::VizizoProfile profile;
    profile.serial = Bytes{'S', 'N', '1', '2', '3', '4', '5', '6', '7', '8'};
    open(profile);
    uint8_t serial[64];
    size_t length = sizeof(serial);
    ASSERT_EQ(app_get_dev_sn(&ctx, serial, &length), 0u);
    EXPECT_EQ(Bytes(serial, serial + length), profile.serial);
    EXPECT_TRUE(sentPrefix(card->log(), {0x00, 0xCA, 0x00, 0xD1, 0x10}));
    EXPECT_TRUE(sentPrefix(card->log(), {0x00, 0xCA, 0x00, 0xD1, 0x0A}));
}

} // namespace
} // namespace p11_app_keys_test
} // namespace vardo_test
