// The on-card application over the Vizizo card model, in process: the TLV walker, discovery and
// checking of the application per card profile, flags, PIN and PUK, whole-file reads and writes,
// removal and deactivation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "module/app.h"
#include "module/native.h"
#include "tests/module/p11/AppFixture.h"

namespace p11_app_test {

using vardo_test::AppLayer;
using vardo_test::FakePcsc;
using vardo_test::sentPrefix;
using Bytes = FakePcsc::Bytes;
using vcard::VizizoFs;

namespace {

// The error these tests expect when the application's files or answers do not have the expected
// form.
constexpr err_code STRUCTURE = 0x92000007;
// These are the model's starting secrets: fs->secret(0x05) equals PIN, and PUK unblocks through
// reference 0x07.
const Bytes PIN{'1', '2', '3', '4', '5', '6', '7', '8'};
const Bytes PUK{'8', '7', '6', '5', '4', '3', '2', '1'};
const Bytes NEW_PIN{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

// Builds a pattern that steps by 7 and wraps at 256, so file contents can be compared byte for
// byte. For example, seq(3, 1) is 1, 8, 15.
Bytes seq(size_t n, uint8_t first = 0)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(first + i * 7);
    }
    return out;
}


// Holds the input bytes, the tag searched for, the expected return code and the value expected
// when the code is 0.
struct TlvCase
{
    Bytes data;
    uint8_t tag;
    err_code rc;
    Bytes value;
};

TEST(AppTlv, FindsOneTopLevelElementAndRejectsDuplicatesAndOverruns)
{
    // A duplicate of the searched tag gives 0x920000A1. A length that runs past the end, or a lone
    // tag byte, gives 0x920000A2 even when another tag is searched. A missing tag or empty data
    // gives 0x920000A0, and a zero length succeeds with an empty value.
    const TlvCase cases[] = {
        {{0x80, 0x02, 0xAA, 0xBB, 0x81, 0x01, 0xCC}, 0x81, 0, {0xCC}},
        {{0x80, 0x02, 0xAA, 0xBB, 0x81, 0x01, 0xCC}, 0x80, 0, {0xAA, 0xBB}},
        {{0x80, 0x02, 0xAA, 0xBB, 0x80, 0x01, 0xCC}, 0x80, 0x920000A1, {}},
        {{0x80, 0x05, 0xAA, 0xBB}, 0x80, 0x920000A2, {}},
        {{0x80, 0x05, 0xAA, 0xBB}, 0x81, 0x920000A2, {}},
        {{}, 0x80, 0x920000A0, {}},
        {{0x80, 0x02, 0xAA, 0xBB}, 0x81, 0x920000A0, {}},
        {{0x80, 0x02, 0xAA, 0xBB, 0x81}, 0x81, 0x920000A2, {}},
        {{0x80, 0x02, 0xAA, 0xBB, 0x81}, 0x80, 0x920000A2, {}},
        {{0x80, 0x00}, 0x80, 0, {}},
    };
    for (const TlvCase& c : cases) {
        // Exactly the data's size on the heap: ASan sees a read past it.
        uint8_t* data = static_cast<uint8_t*>(std::malloc(c.data.size() + (c.data.empty() ? 1 : 0)));
        std::copy(c.data.begin(), c.data.end(), data);
        const uint8_t* value = nullptr;
        size_t length = 0;
        const err_code rc = get_tlv_data(data, c.data.size(), c.tag, &value, &length);
        EXPECT_EQ(rc, c.rc) << "case of " << c.data.size() << " bytes, tag " << int(c.tag);
        if (rc == 0) {
            EXPECT_EQ(Bytes(value, value + length), c.value);
        }
        std::free(data);
    }
}

// ---- configuration ----

TEST_F(AppLayer, ApplicationUnderTheMfHasPathBf11WithoutSelectParent)
{
    start();
    int version = -1;
    // version reports which flags layout the application uses; here it is 0.
    ASSERT_EQ(app_get_vestra11_config(&ctx, &config, &version), 0u);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(path(), (Bytes{0xBF, 0x11}));
    EXPECT_EQ(config.structure_ok, 1);
    EXPECT_TRUE(config.flags_reader == app_get_flags_version_0);
    // No SELECT with P1 03 is sent, so the parent DF is never selected.
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0xA4, 0x03}));
}

TEST_F(AppLayer, ApplicationFoundByNameGetsTheFullPathFromItsParents)
{
    vcard::VizizoProfile profile;
    profile.nested = true;
    start(profile);
    int version = -1;
    ASSERT_EQ(app_get_vestra11_config(&ctx, &config, &version), 0u);
    // The parent's identifier 5000 comes before BF 11, and the result is then used as a full path
    // from the MF.
    EXPECT_EQ(path(), (Bytes{0x50, 0x00, 0xBF, 0x11}));
    EXPECT_TRUE(sentPrefix(card->log(), {0x00, 0xA4, 0x03}));
    // A SELECT with P1 08 and the 4-byte path checks the built path against the card.
    EXPECT_TRUE(sentPrefix(card->log(), {0x00, 0xA4, 0x08, 0x0C, 0x04, 0x50, 0x00, 0xBF, 0x11}));
    EXPECT_EQ(config.structure_ok, 1);
}

// Holds the security attributes of the application DF, the card's optional answer to GET DATA 01,
// and the expected code and version.
struct VersionCase
{
    Bytes sa;
    std::optional<uint8_t> getData01;
    err_code rc;
    int version;
};

TEST_F(AppLayer, FlagsVersionFollowsTheSecurityAttributesAndGetData01)
{
    // Attributes ending 02 05 05 give version 0 without GET DATA. All-FF attributes need GET DATA
    // 01 to answer 01, while 02 gives STRUCTURE. A last byte of 06, or only four bytes, is
    // refused, and version stays -1.
    const VersionCase cases[] = {
        {{0xFF, 0xFF, 0x02, 0x05, 0x05}, std::nullopt, 0, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x05}, 0x01, 0, 1},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x05}, 0x02, STRUCTURE, -1},
        {{0xFF, 0xFF, 0x02, 0x05, 0x06}, std::nullopt, STRUCTURE, -1},
        {{0xFF, 0xFF, 0x02, 0x05}, std::nullopt, STRUCTURE, -1},
    };
    for (const VersionCase& c : cases) {
        // Each case connects again with its own profile, so the previous connection is closed and
        // ctx cleared.
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
            ctx = sc_ctx{};
        }
        vcard::VizizoProfile profile;
        profile.appSa = c.sa;
        profile.getData01 = c.getData01;
        start(profile);
        int version = -1;
        EXPECT_EQ(app_get_vestra11_config(&ctx, &config, &version), c.rc);
        EXPECT_EQ(version, c.version);
        if (c.rc != 0) {
            EXPECT_TRUE(config.flags_reader == nullptr) << "no configuration is kept";
        }
    }
}

// Configuration still succeeds, but only structure_ok drops to 0, and app_check_structure then
// reports STRUCTURE.
TEST_F(AppLayer, WrongKeyDfClearsStructureOkOnly)
{
    vcard::VizizoProfile profile;
    profile.wrongKeyDf = true;
    start(profile);
    int version = -1;
    ASSERT_EQ(app_get_vestra11_config(&ctx, &config, &version), 0u);
    EXPECT_EQ(config.structure_ok, 0);
    EXPECT_EQ(app_check_structure(&ctx), STRUCTURE);
}

// A scripted card whose application DF is found by name below an endless chain of parents.
TEST(AppConfig, ParentChainStopsAtTheLastIdentifierThatFits)
{
    // Holds the identifier returned by every SELECT parent, the expected path_length and the
    // return code.
    struct ChainCase
    {
        Bytes parentId;
        int pathLength;
        err_code rc;
    };
    // An empty identifier ends the walk: BF 11 alone is then not found from the MF.
    const ChainCase cases[] = {{{0x11, 0x22, 0x33, 0x44}, 30, 0}, {{0x12, 0x34}, 32, 0}, {{}, 0, 0x6A82}};
    // BF 11 plus seven 4-byte parents is 2 + 28 = 30, since an eighth would make 34. With 2-byte
    // parents the path is 2 + 15 × 2 = 32.
    for (const ChainCase& c : cases) {
        FakePcsc fake;
        const Bytes dfFcp{0x62, 0x20, 0x83, 0x02, 0xBF, 0x11, 0x84, 0x08, 'V',  'E',  'S',  'T',
                          'R',  'A',  '1',  '1',  0x82, 0x01, 0x38, 0x8A, 0x01, 0x05, 0x86, 0x05,
                          0xFF, 0xFF, 0x02, 0x05, 0x05, 0xA5, 0x03, 0x8A, 0x01, 0x01};
        int parents = 0;
        fake.card = [&](const Bytes& apdu) -> Bytes {
            // Selecting BF 11 by path from the MF fails with 6A82, which forces the search by
            // name.
            if (apdu[1] == 0xA4 && apdu[2] == 0x08 && apdu[4] == 2 && apdu[5] == 0xBF) {
                return {0x6A, 0x82};
            }
            // The select by name answers with the application's FCP: identifier BF 11, its name
            // and its security attributes.
            if (apdu[1] == 0xA4 && apdu[2] == 0x04) {
                Bytes a = dfFcp;
                a.insert(a.end(), {0x90, 0x00});
                return a;
            }
            if (apdu[1] == 0xA4 && apdu[2] == 0x03) {
                ++parents;
                // The template length is the identifier's size plus the two bytes of the 83 tag
                // and its length.
                Bytes a{0x62, static_cast<uint8_t>(c.parentId.size() + 2), 0x83,
                        static_cast<uint8_t>(c.parentId.size())};
                a.insert(a.end(), c.parentId.begin(), c.parentId.end());
                a.insert(a.end(), {0x90, 0x00});
                return a;
            }
            return {0x90, 0x00};
        };
        sc_ctx ctx{};
        ASSERT_EQ(sc_connect("Reader 00 00", "T0", &ctx), 0u);
        vestra11_config config{};
        int version = -1;
        EXPECT_EQ(app_get_vestra11_config(&ctx, &config, &version), c.rc);
        EXPECT_EQ(config.path_length, c.pathLength);
        // The number of parents walked stays bounded even though the card always has one more.
        EXPECT_LE(parents, 17);
        sc_disconnect(&ctx);
    }
}

// ---- PIN and PUK ----

TEST_F(AppLayer, WrongPinCountsDownAndTheRightOneVerifies)
{
    start();
    int pin = 0, puk = 0;
    const Bytes wrong(8, '0');
    // Each wrong PIN lowers the remaining tries shown in the low byte: 09, then 08.
    EXPECT_EQ(app_verify_pin(&ctx, wrong.data(), wrong.size()), 0x6309u);
    EXPECT_EQ(app_verify_pin(&ctx, wrong.data(), wrong.size()), 0x6308u);
    ASSERT_EQ(app_verify_puk(&ctx, wrong.data(), wrong.size()), 0x6309u);
    ASSERT_EQ(app_get_retry_counters(&ctx, &pin, &puk), 0u);
    // The PIN shows the two failures (8), the PUK its one (9); each counter is separate.
    EXPECT_EQ(pin, 8);
    EXPECT_EQ(puk, 9);
    // A correct PIN marks reference 05 verified and restores its counter to 10.
    EXPECT_EQ(app_verify_pin(&ctx, PIN.data(), PIN.size()), 0u);
    EXPECT_TRUE(fs->verified(0x05));
    ASSERT_EQ(app_get_retry_counters(&ctx, &pin, &puk), 0u);
    EXPECT_EQ(pin, 10);
    // Ten wrong PUKs use up its tries; the return codes are not checked here.
    for (int i = 0; i < 10; ++i) {
        app_verify_puk(&ctx, wrong.data(), wrong.size());
    }
    // Once blocked, even the right PUK is answered 6983.
    EXPECT_EQ(app_verify_puk(&ctx, PUK.data(), PUK.size()), 0x6983u);
    // The blocked PUK has no tries; the PIN's are still asked.
    pin = puk = -1;
    EXPECT_EQ(app_get_retry_counters(&ctx, &pin, &puk), 0u);
    EXPECT_EQ(pin, 10);
    EXPECT_EQ(puk, 0);
}

TEST_F(AppLayer, RetryCountersReadTheIsoFormAsTheLowNibble)
{
    start();
    // 63 C3 and 63 03 both read as 3 from the low nibble, and 63 0A as 10. 90 00 reads as 10 and
    // 69 83 as 0. The PUK keeps 10 because only reference 05 is scripted.
    const std::pair<Bytes, int> cases[] = {
        {{0x63, 0xC3}, 3}, {{0x63, 0x03}, 3}, {{0x63, 0x0A}, 10}, {{0x90, 0x00}, 10}, {{0x69, 0x83}, 0}};
    for (const auto& [answer, tries] : cases) {
        card->on({0x00, 0x20, 0x00, 0x05}, answer);
        int pin = -1, puk = -1;
        ASSERT_EQ(app_get_retry_counters(&ctx, &pin, &puk), 0u);
        EXPECT_EQ(pin, tries);
        EXPECT_EQ(puk, 10);
    }
}

TEST_F(AppLayer, UserChangeWithTheOldPinSetsTheFlagAndForgetsThePin)
{
    start();
    configure();
    // Mode 0 with the old PIN sets the new secret and leaves it unverified. It also sets the flags
    // byte that app_is_user_pin reports.
    ASSERT_EQ(app_change_pin(&ctx, &config, 0, PIN.data(), PIN.size(), NEW_PIN.data(), NEW_PIN.size()), 0u);
    EXPECT_EQ(fs->secret(0x05), NEW_PIN);
    EXPECT_FALSE(fs->verified(0x05));
    EXPECT_EQ(fs->flagsByte(), 1);
    int set = 0;
    ASSERT_EQ(app_is_user_pin(&ctx, &config, &set), 0u);
    EXPECT_EQ(set, 1);
}

TEST_F(AppLayer, UserChangeWithoutTheOldPinKeepsItVerifiedAndTheFlag)
{
    start();
    configure();
    ASSERT_EQ(app_verify_pin(&ctx, PIN.data(), PIN.size()), 0u);
    // Without the old PIN, the change relies on the earlier verification, which stays in place.
    // The flags byte stays 0.
    ASSERT_EQ(app_change_pin(&ctx, &config, 0, nullptr, 0, NEW_PIN.data(), NEW_PIN.size()), 0u);
    EXPECT_EQ(fs->secret(0x05), NEW_PIN);
    EXPECT_TRUE(fs->verified(0x05));
    EXPECT_EQ(fs->flagsByte(), 0);
    // No new PIN at all is refused with 0x92000002.
    EXPECT_EQ(app_change_pin(&ctx, &config, 0, nullptr, 0, nullptr, 0), 0x92000002u);
}

TEST_F(AppLayer, ChangeWithAWrongOldPinChangesNothing)
{
    start();
    configure();
    const Bytes wrong(8, '0');
    // The card's answer to the wrong old PIN is returned as it stands, and no CHANGE REFERENCE
    // DATA (00 24) follows.
    EXPECT_EQ(app_change_pin(&ctx, &config, 0, wrong.data(), wrong.size(), NEW_PIN.data(), NEW_PIN.size()),
              0x6309u);
    EXPECT_EQ(fs->secret(0x05), PIN);
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0x24}));
}

// Starts with the flag set, three key containers and three application files. One file carries an
// extra 0x05 argument.
class AppReset : public AppLayer
{
protected:
    void SetUp() override
    {
        vcard::VizizoProfile profile;
        profile.flags = 0x01;
        profile.containers = {0x08, 0x09, 0x75};
        start(profile);
        configure();
        fs->putAppFile(0xC007, {0x01});
        fs->putAppFile(0xC008, seq(255));
        fs->putAppFile(0xD101, seq(40), 0x05);
    }
};

TEST_F(AppReset, SecurityOfficerResetDeactivatesKeysEmptiesTheApplicationAndClearsTheFlag)
{
    // Mode 1 with the PUK deactivates every container and empties the application. It clears the
    // flag, sets the new PIN with 10 tries and leaves neither secret verified.
    ASSERT_EQ(app_change_pin(&ctx, &config, 1, PUK.data(), PUK.size(), NEW_PIN.data(), NEW_PIN.size()), 0u);
    EXPECT_FALSE(fs->containerActive(0x08));
    EXPECT_FALSE(fs->containerActive(0x09));
    EXPECT_FALSE(fs->containerActive(0x75));
    EXPECT_TRUE(fs->appFiles().empty());
    EXPECT_EQ(fs->flagsByte(), 0);
    EXPECT_EQ(fs->secret(0x05), NEW_PIN);
    EXPECT_FALSE(fs->verified(0x05));
    EXPECT_FALSE(fs->verified(0x07));
    EXPECT_EQ(fs->tries(0x05), 10);
}

TEST_F(AppReset, RefusedDeactivateStopsTheReset)
{
    // With DEACTIVATE refused, no RESET RETRY COUNTER (00 2C) or CHANGE REFERENCE DATA follows,
    // and all three files remain. The script still applies, so a direct deactivate-all gets the
    // same 6982.
    card->on({0x00, 0x04, 0x00, 0x00}, Bytes{0x69, 0x82});
    EXPECT_EQ(app_change_pin(&ctx, &config, 1, PUK.data(), PUK.size(), NEW_PIN.data(), NEW_PIN.size()),
              0x6982u);
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0x2C}));
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0x24}));
    EXPECT_EQ(fs->secret(0x05), PIN);
    EXPECT_EQ(fs->appFiles().size(), 3u);
    EXPECT_EQ(app_deactivate_all_keypairs(&ctx), 0x6982u);
}

TEST_F(AppReset, RemoveAllDataTakesEveryFileOfTheApplication)
{
    // Removing the data deletes the files but leaves the key containers active.
    ASSERT_EQ(app_remove_all_data(&ctx, &config), 0u);
    EXPECT_TRUE(fs->appFiles().empty());
    EXPECT_TRUE(fs->containerActive(0x08));
}

TEST_F(AppReset, DeactivateAllTouchesOnlyKeyContainers)
{
    ASSERT_EQ(app_deactivate_all_keypairs(&ctx), 0u);
    EXPECT_FALSE(fs->containerActive(0x08));
    EXPECT_FALSE(fs->containerActive(0x75));
    int pin = 0, puk = 0;
    EXPECT_EQ(app_get_retry_counters(&ctx, &pin, &puk), 0u);
    // Three DEACTIVATEs, one per container; the key files stay as they are.
    const auto log = card->log();
    // Each counted APDU must match exactly: DEACTIVATE with P1 P2 00 00 and an Le of 00.
    EXPECT_EQ(std::count(log.begin(), log.end(), Bytes{0x00, 0x04, 0x00, 0x00, 0x00}), 3);
}

TEST_F(AppLayer, ChangePukNeedsTheOldOneAndForgetsIt)
{
    start();
    const Bytes newPuk(8, 'p');
    // Without the old PUK the change is refused with 6982.
    EXPECT_EQ(app_change_puk(&ctx, nullptr, 0, newPuk.data(), newPuk.size()), 0x6982u);
    ASSERT_EQ(app_change_puk(&ctx, PUK.data(), PUK.size(), newPuk.data(), newPuk.size()), 0u);
    EXPECT_EQ(fs->secret(0x07), newPuk);
    EXPECT_FALSE(fs->verified(0x07));
}

TEST_F(AppLayer, LogoutForgetsAllSecretsAndLeavesAnEmptyCache)
{
    start();
    ASSERT_EQ(app_verify_pin(&ctx, PIN.data(), PIN.size()), 0u);
    app_cache* cache = app_cache_of(&ctx);
    ASSERT_NE(cache, nullptr);
    // Filling a key slot and a data slot gives the logout a non-empty cache to replace.
    cache->keys[3].valid = 1;
    cache->keys[3].key_info = static_cast<uint8_t*>(std::malloc(16));
    cache->data[7].valid = 1;
    cache->data[7].content = static_cast<uint8_t*>(std::malloc(16));
    // Clearing the log leaves only the logout's own commands to compare.
    card->clearLog();
    ASSERT_EQ(app_logout(&ctx), 0u);
    // Logout is a single 80 52 00 00 command.
    EXPECT_EQ(card->log(), (std::vector<Bytes>{{0x80, 0x52, 0x00, 0x00}}));
    EXPECT_FALSE(fs->verified(0x05));
    const app_cache* fresh = static_cast<const app_cache*>(ctx.cache);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->keys[3].valid, 0);
    EXPECT_EQ(fresh->data[7].content, nullptr);
    ASSERT_EQ(app_verify_pin(&ctx, PIN.data(), PIN.size()), 0u);
    ASSERT_EQ(app_forget_pin_only(&ctx), 0u);
    EXPECT_FALSE(fs->verified(0x05));
    EXPECT_EQ(app_forget_puk(&ctx), 0u);
    // A null context is refused with 0x92000001 before anything is sent.
    EXPECT_EQ(app_verify_pin(nullptr, PIN.data(), PIN.size()), 0x92000001u);
}

// ---- flags ----

TEST_F(AppLayer, FlagsVersionOneLiveInFileC007)
{
    vcard::VizizoProfile profile;
    profile.appSa = {0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    start(profile);
    // Version 1 keeps the flag in file C007 instead of the byte the version-0 reader uses.
    configure(1);
    int set = -1;
    ASSERT_EQ(app_is_user_pin(&ctx, &config, &set), 0u);
    EXPECT_EQ(set, 0);
    ASSERT_EQ(app_change_pin(&ctx, &config, 0, PIN.data(), PIN.size(), NEW_PIN.data(), NEW_PIN.size()), 0u);
    EXPECT_EQ(fs->appFile(0xC007), Bytes{0x01});
    ASSERT_EQ(app_is_user_pin(&ctx, &config, &set), 0u);
    EXPECT_EQ(set, 1);
    // The version-0 writer takes exactly one byte.
    const uint8_t two[2] = {0, 0};
    EXPECT_EQ(app_set_flags_version_0(&ctx, &config, two, 2), 0x92000002u);
}

TEST_F(AppLayer, ResetOnFlagsVersionOneEndsWithTheFlagsFileRemoved)
{
    vcard::VizizoProfile profile;
    profile.appSa = {0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    profile.flags = 0x01;
    start(profile);
    configure(1);
    // The reset's removal also takes C007, so no flags file is left afterwards.
    ASSERT_EQ(app_change_pin(&ctx, &config, 1, PUK.data(), PUK.size(), NEW_PIN.data(), NEW_PIN.size()), 0u);
    EXPECT_TRUE(fs->appFiles().empty());
    EXPECT_FALSE(fs->verified(0x05));
    EXPECT_FALSE(fs->verified(0x07));
}

// A card that accepts every DELETE, or refuses every DELETE but always finds a next file, never
// empties its application DF: the removal gives up instead of looping.
TEST(AppRemoveAll, EndsOnACardThatNeverEmpties)
{
    // Every command other than DELETE (E4) succeeds, so the card always seems to have another file
    // to delete.
    const Bytes deleteAnswers[] = {{0x90, 0x00}, {0x6A, 0x82}};
    for (const Bytes& deleteAnswer : deleteAnswers) {
        FakePcsc fake;
        fake.card = [deleteAnswer](const Bytes& apdu) {
            return apdu[1] == 0xE4 ? deleteAnswer : Bytes{0x90, 0x00};
        };
        sc_ctx ctx{};
        ASSERT_EQ(sc_connect("Reader 00 00", "T1", &ctx), 0u);
        vestra11_config config{};
        // The path is set by hand and right-aligned: BF 11 takes the last two bytes of the path
        // array.
        config.path_length = 2;
        config.path[APP_PATH_MAX - 2] = 0xBF;
        config.path[APP_PATH_MAX - 1] = 0x11;
        EXPECT_EQ(app_remove_all_data(&ctx, &config), STRUCTURE);
        // The removal must give up with STRUCTURE within a bounded number of exchanges.
        EXPECT_LT(fake.transmits, 3000);
        sc_disconnect(&ctx);
    }
}

// ---- whole files ----

class AppFiles : public AppLayer
{
protected:
    void SetUp() override
    {
        vcard::VizizoProfile profile;
        // A 2000-byte memory holds the 600-byte D101 and the 255-byte C008 with room to spare, but
        // not 2000 more.
        profile.memory = 2000;
        start(profile);
        configure();
        fs->putAppFile(0xD101, seq(600));
        fs->putAppFile(0xC008, seq(255, 1));
    }
    // Selects the application DF inside a transaction and reads the whole file into a buffer that
    // read_binary_file allocates. That buffer is freed after it is copied.
    err_code read(uint16_t fid, Bytes& content)
    {
        EXPECT_EQ(sc_begin(&ctx), 0u);
        if (app_select_vestra11_df(&ctx, &config) != 0) {
            sc_end(&ctx);
            return 1;
        }
        uint8_t* buffer = nullptr;
        size_t size = 0;
        const err_code rc = read_binary_file(&ctx, fid, &buffer, &size);
        content = rc == 0 ? Bytes(buffer, buffer + size) : Bytes{};
        std::free(buffer);
        return rc;
    }
    err_code write(uint16_t fid, const Bytes& data)
    {
        EXPECT_EQ(sc_begin(&ctx), 0u);
        return write_binary_file(&ctx, &config, fid, data.data(), data.size(), 0);
    }
};

TEST_F(AppFiles, ReadsAFileInPiecesOfAtMost255)
{
    Bytes content;
    ASSERT_EQ(read(0xD101, content), 0u);
    EXPECT_EQ(content, seq(600));
    const auto log = card->log();
    // 600 bytes are read as 255 + 255 + 90, at offsets 0000, 00FF and 01FE; the last Le is 0x5A,
    // which is 90.
    EXPECT_TRUE(sentPrefix(log, {0x00, 0xB0, 0x00, 0x00, 0xFF}));
    EXPECT_TRUE(sentPrefix(log, {0x00, 0xB0, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(sentPrefix(log, {0x00, 0xB0, 0x01, 0xFE, 0x5A}));
}

struct ReadCase
{
    std::string name;
    Bytes fcp;        // answer to the SELECT
    Bytes readAnswer; // every READ BINARY answer
    err_code rc;
};

// Over a scripted card: answers that bring nothing, more than asked, and sizes the file cannot have.
TEST(AppReadBinaryFile, MalformedAnswersEndCleanly)
{
    // This FCP has tag 80 with the two-byte size 000A, so the file is 10 bytes.
    const Bytes fcp10{0x62, 0x04, 0x80, 0x02, 0x00, 0x0A, 0x90, 0x00};
    // An empty or over-long answer gives STRUCTURE, and no answer at all gives 0x91000001.
    // Two-byte pieces succeed after five reads. An empty, 0x8000 or three-byte size is refused,
    // and a size of 0 succeeds. A refusal passes through, and a missing 62 template gives the TLV
    // walker's not-found code.
    const ReadCase cases[] = {
        {"empty data", fcp10, {0x90, 0x00}, STRUCTURE},
        {"no answer", fcp10, {}, 0x91000001},
        {"longer than asked", fcp10, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x90, 0x00}, STRUCTURE},
        {"short pieces", fcp10, {0xAB, 0xCD, 0x90, 0x00}, 0},
        {"size tag 80 00", {0x62, 0x02, 0x80, 0x00, 0x90, 0x00}, {0x90, 0x00}, STRUCTURE},
        {"size 0x8000", {0x62, 0x04, 0x80, 0x02, 0x80, 0x00, 0x90, 0x00}, {0x90, 0x00}, STRUCTURE},
        {"size of 3 bytes", {0x62, 0x05, 0x80, 0x03, 0x00, 0x00, 0x01, 0x90, 0x00}, {0x90, 0x00}, STRUCTURE},
        {"size 0", {0x62, 0x03, 0x80, 0x01, 0x00, 0x90, 0x00}, {0x6F, 0x00}, 0},
        {"read refused", fcp10, {0x69, 0x82}, 0x6982},
        {"no template", {0x80, 0x01, 0x05, 0x90, 0x00}, {0x90, 0x00}, 0x920000A0},
    };
    for (const ReadCase& c : cases) {
        FakePcsc fake;
        int reads = 0;
        fake.card = [&](const Bytes& apdu) {
            if (apdu[1] == 0xB0) {
                // A reader that never ends would hang: the card stops answering after 50 reads.
                return ++reads > 50 ? Bytes{0x6F, 0x00} : c.readAnswer;
            }
            return c.fcp;
        };
        sc_ctx ctx{};
        ASSERT_EQ(sc_connect("Reader 00 00", "T1", &ctx), 0u);
        ASSERT_EQ(sc_begin(&ctx), 0u);
        uint8_t* buffer = nullptr;
        size_t size = 0;
        EXPECT_EQ(read_binary_file(&ctx, 0xD101, &buffer, &size), c.rc) << c.name;
        // Ten reads cover the slowest good case, five pieces of two bytes, so more means the
        // reader did not stop.
        EXPECT_LE(reads, 10) << c.name;
        if (c.rc == 0) {
            EXPECT_NE(buffer, nullptr);
        } else {
            EXPECT_EQ(buffer, nullptr) << c.name;
        }
        std::free(buffer);
        sc_disconnect(&ctx);
    }
}

TEST_F(AppFiles, WritesInPlaceOrRecreatesADataFileOfAnotherSize)
{
    // The same size is written in place, so no DELETE is sent.
    ASSERT_EQ(write(0xD101, seq(600, 9)), 0u);
    EXPECT_EQ(fs->appFile(0xD101), seq(600, 9));
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0xE4}));
    // A new size deletes and creates the file again, and a read confirms all 700 bytes.
    ASSERT_EQ(write(0xD101, seq(700, 3)), 0u);
    EXPECT_EQ(fs->appFile(0xD101), seq(700, 3));
    Bytes content;
    ASSERT_EQ(read(0xD101, content), 0u);
    EXPECT_EQ(content, seq(700, 3));
    // A key-information file keeps its size; other files are not written.
    EXPECT_EQ(write(0xC008, seq(10)), 0x92000002u);
    fs->putAppFile(0xB001, seq(4));
    EXPECT_EQ(write(0xB001, seq(4)), 0x92000002u);
}

TEST_F(AppFiles, NewSizeOnAFullCardIsRefusedBeforeTheDelete)
{
    card->clearLog();
    // The model has 2000 bytes with 855 already used, so the new size is refused with 6A84 before
    // any DELETE. The old content stays readable.
    EXPECT_EQ(write(0xD101, seq(2000)), 0x6A84u);
    EXPECT_FALSE(sentPrefix(card->log(), {0x00, 0xE4}));
    Bytes content;
    ASSERT_EQ(read(0xD101, content), 0u);
    EXPECT_EQ(content, seq(600));
}

TEST_F(AppFiles, FailedCreatePutsTheOldContentBack)
{
    // The card claims room but refuses the new file's CREATE once.
    fs->refuseCreates(1, 0x6A84);
    EXPECT_EQ(write(0xD101, seq(800)), 0x6A84u);
    EXPECT_EQ(fs->appFile(0xD101), seq(600));
}

} // namespace

} // namespace p11_app_test
