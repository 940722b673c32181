// PIN normalisation, login and PIN changes, token facts and public-key order over the Vizizo card
// model, in process. Expected secrets come from OpenSSL's Streebog-256 (md_gost12_256). The binary
// is linked with --wrap=free: the secrets watch scans every block the module allocates and
// releases while it is on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "module/intermediate.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/AppFixture.h"

extern "C" void __real_free(void* p);

namespace {

// Blocks handed out while the watch is on; each is scanned for the needles when released.
constexpr size_t WATCH_MAX = 1 << 14;
void* watchedBlocks[WATCH_MAX];
size_t watchedSizes[WATCH_MAX];
std::atomic<size_t> watchedCount{0};
std::atomic<bool> watching{false};
std::vector<std::vector<uint8_t>> needles;
std::atomic<int> releasedWithSecret{0};
std::atomic<int> releasedWatched{0};

void observe(void* block, size_t size)
{
    const size_t at = watchedCount.fetch_add(1);
    if (at < WATCH_MAX) {
        watchedBlocks[at] = block;
        watchedSizes[at] = size;
    }
}

bool holds(const uint8_t* block, size_t size, const std::vector<uint8_t>& needle)
{
    if (needle.empty() || size < needle.size()) {
        return false;
    }
    for (size_t i = 0; i + needle.size() <= size; ++i) {
        if (std::memcmp(block + i, needle.data(), needle.size()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" void __wrap_free(void* p)
{
    if (p != nullptr && watching.load()) {
        const size_t n = std::min(watchedCount.load(), WATCH_MAX);
        for (size_t i = n; i-- > 0;) {
            if (watchedBlocks[i] == p) {
                watchedBlocks[i] = nullptr;
                ++releasedWatched;
                for (const auto& needle : needles) {
                    if (holds(static_cast<const uint8_t*>(p), watchedSizes[i], needle)) {
                        ++releasedWithSecret;
                    }
                }
                break;
            }
        }
    }
    __real_free(p);
}

namespace vardo_test {
namespace p11_intermediate_test {
namespace {

using Bytes = FakePcsc::Bytes;

const vcard::Bytes VERSION_1_SA{0xFF, 0xFF, 0xFF, 0xFF, 0x05};

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The secret the card stores for a hashed PIN: the last 8 bytes of Streebog-256, last first.
Bytes hashedSecret(const Bytes& pin)
{
    const Bytes digest = oracle::evpDigest("md_gost12_256", pin);
    return Bytes(digest.rbegin(), digest.rbegin() + 8);
}

Bytes tlv(uint8_t tag, const Bytes& value)
{
    Bytes out{tag, static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

class Intermediate : public AppLayer
{
protected:
    void open(vcard::VizizoProfile profile = {})
    {
        start(std::move(profile));
        ASSERT_EQ(inter_get_vestra11_config(&ctx, &config), 0u);
        card->clearLog();
    }
    // Answers APDUs that start with prefix with the given answer instead of the card.
    void answer(Bytes prefix, Bytes reply)
    {
        auto previous = fake.card;
        fake.card = [previous, prefix, reply](const Bytes& apdu) {
            if (apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin())) {
                return reply;
            }
            return previous(apdu);
        };
    }
};

TEST(PinNormalisation, VersionsAndLengthsAgainstStreebog)
{
    struct Row
    {
        int version;
        size_t length;
    };
    const Row rows[] = {{0, 0}, {0, 7}, {0, 8}, {0, 9}, {1, 0}, {1, 7}, {1, 8}, {1, 9}};
    for (const Row& r : rows) {
        Bytes pin(r.length);
        for (size_t i = 0; i < pin.size(); ++i) {
            pin[i] = static_cast<uint8_t>('0' + (i * 3) % 10);
        }
        uint8_t out[8] = {0};
        const auto normalise = r.version == 0 ? normalize_pwd_version_0 : normalize_pwd_version_1;
        ASSERT_EQ(normalise(pin.empty() ? nullptr : pin.data(), pin.size(), out), 0u);
        const Bytes expected = r.version == 1 && r.length == 8 ? pin : hashedSecret(pin);
        EXPECT_EQ(Bytes(out, out + 8), expected) << "version " << r.version << ", " << r.length << " bytes";
    }
}

TEST_F(Intermediate, ConfigurationPicksTheNormaliserOfTheFlagsVersion)
{
    open();
    EXPECT_TRUE(config.normaliser == normalize_pwd_version_0);
    sc_disconnect(&ctx);
    ctx = sc_ctx{};
    vcard::VizizoProfile profile;
    profile.appSa = VERSION_1_SA;
    open(profile);
    EXPECT_TRUE(config.normaliser == normalize_pwd_version_1);

    vestra11_config none{};
    const Bytes pin = text("12345678");
    EXPECT_EQ(inter_login(&ctx, &none, 0, pin.data(), pin.size()), 0x92000002u);
    EXPECT_EQ(inter_change_pin(&ctx, &none, 0, pin.data(), pin.size(), pin.data(), pin.size()), 0x92000002u);
    EXPECT_EQ(inter_change_puk(&ctx, nullptr, pin.data(), pin.size(), pin.data(), pin.size()), 0x92000002u);
}

TEST_F(Intermediate, CardSeesTheNormalisedSecret)
{
    struct Case
    {
        bool version1;
        std::string pin;
        Bytes stored;
    };
    const Case cases[] = {
        {true, "12345678", text("12345678")},
        {true, "1234567", hashedSecret(text("1234567"))},
        {true, "123456789", hashedSecret(text("123456789"))},
        {false, "12345678", hashedSecret(text("12345678"))},
    };
    for (const Case& c : cases) {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
            ctx = sc_ctx{};
        }
        vcard::VizizoProfile profile;
        if (c.version1) {
            profile.appSa = VERSION_1_SA;
        }
        profile.pin = c.stored;
        profile.puk = hashedSecret(text("puk-" + c.pin));
        open(profile);
        const Bytes pin = text(c.pin);
        EXPECT_EQ(inter_login(&ctx, &config, 0, pin.data(), pin.size()), 0u) << c.pin;
        EXPECT_TRUE(fs->verified(0x05)) << c.pin;
        EXPECT_TRUE(sentPrefix(card->log(), [&] {
            Bytes verify{0x00, 0x20, 0x00, 0x05, 0x08};
            verify.insert(verify.end(), c.stored.begin(), c.stored.end());
            return verify;
        }()));
        const Bytes puk = text("puk-" + c.pin);
        EXPECT_EQ(inter_login(&ctx, &config, 1, puk.data(), puk.size()), 0u);
        EXPECT_TRUE(fs->verified(0x07));
    }
}

TEST_F(Intermediate, ChangesStoreTheNormalisedNewSecrets)
{
    open();
    const Bytes pin = text("12345678");
    const Bytes puk = text("87654321");
    // The model's default secrets are stored as typed: make them those of hashed PINs first.
    sc_disconnect(&ctx);
    ctx = sc_ctx{};
    vcard::VizizoProfile profile;
    profile.pin = hashedSecret(pin);
    profile.puk = hashedSecret(puk);
    open(profile);

    const Bytes newPin = text("new pin value");
    ASSERT_EQ(inter_change_pin(&ctx, &config, 0, pin.data(), pin.size(), newPin.data(), newPin.size()), 0u);
    EXPECT_EQ(fs->secret(0x05), hashedSecret(newPin));
    const Bytes newPuk = text("new puk");
    ASSERT_EQ(inter_change_puk(&ctx, &config, puk.data(), puk.size(), newPuk.data(), newPuk.size()), 0u);
    EXPECT_EQ(fs->secret(0x07), hashedSecret(newPuk));
    // A wrong old PIN reaches the card hashed as well and is refused.
    const Bytes wrong = text("00000000");
    EXPECT_EQ(inter_change_pin(&ctx, &config, 0, wrong.data(), wrong.size(), pin.data(), pin.size()), 0x6309u);
}

// The Concurrent and Thread filters do not pick this: the watch is not thread-aware.
TEST_F(Intermediate, ReleasedBlocksHoldNoPinOrSecret)
{
    const Bytes pin = text("2468013579");
    const Bytes puk = text("1357924680");
    const Bytes newPin = text("9753102468");
    const Bytes newPuk = text("8642097531");
    vcard::VizizoProfile profile;
    profile.pin = hashedSecret(pin);
    profile.puk = hashedSecret(puk);
    open(profile);

    needles = {pin, puk, newPin, newPuk, hashedSecret(pin), hashedSecret(puk), hashedSecret(newPin),
               hashedSecret(newPuk)};
    releasedWithSecret = 0;
    releasedWatched = 0;
    watchedCount = 0;
    mallocObserver = observe;
    watching = true;
    const err_code login = inter_login(&ctx, &config, 0, pin.data(), pin.size());
    const err_code change = inter_change_pin(&ctx, &config, 0, pin.data(), pin.size(), newPin.data(), newPin.size());
    const err_code changePuk = inter_change_puk(&ctx, &config, puk.data(), puk.size(), newPuk.data(), newPuk.size());
    watching = false;
    mallocObserver = nullptr;
    ASSERT_EQ(login, 0u);
    ASSERT_EQ(change, 0u);
    ASSERT_EQ(changePuk, 0u);
    ASSERT_LT(watchedCount.load(), WATCH_MAX);
    EXPECT_GT(releasedWatched.load(), 5) << "the APDU copies and digest states were watched";
    EXPECT_EQ(releasedWithSecret.load(), 0);
}

TEST_F(Intermediate, TokenFactsFromTheDeviceInformationAndQueries)
{
    vcard::VizizoProfile profile;
    profile.flags = 0x01;
    profile.memory = 70000;
    open(profile);
    const Bytes label20 = text("ABCDEFGHIJKLMNOPQRST");
    card->setDeviceInfo([&] {
        Bytes info = tlv(0x80, text("Model 16 bytes!!"));
        const Bytes parts[] = {tlv(0x81, label20), tlv(0x82, text("more")), tlv(0x83, {0x02, 0x07})};
        for (const Bytes& p : parts) {
            info.insert(info.end(), p.begin(), p.end());
        }
        return info;
    }());
    inter_token_data data;
    std::memset(&data, 0xA5, sizeof(data));
    inter_get_token_info(&ctx, &data, &config);
    EXPECT_EQ(Bytes(data.model, data.model + 16), text("Model 16 bytes!!"));
    EXPECT_EQ(Bytes(data.label, data.label + 16), [&] {
        Bytes cut(label20.begin(), label20.begin() + 15);
        cut.push_back(0);
        return cut;
    }());
    EXPECT_EQ(Bytes(data.text, data.text + 4), text("more"));
    EXPECT_EQ(data.text[4], 0);
    EXPECT_EQ(data.firmware, 0x0207);
    EXPECT_EQ(Bytes(data.serial, data.serial + 16), profile.serial);
    EXPECT_EQ(Bytes(data.manufacturer, data.manufacturer + 16), [] {
        Bytes m = text("ZodudUvur");
        m.resize(16, 0);
        return m;
    }());
    EXPECT_EQ(data.user_pin_set, 1);
    EXPECT_EQ(data.pin_tries, 10);
    EXPECT_EQ(data.puk_tries, 10);
    EXPECT_EQ(data.total_memory, 70000);
    EXPECT_EQ(data.free_memory, static_cast<int>(fs->freeMemory()));

    // A 16-byte label is kept whole; a firmware value of 3 bytes is not read.
    card->setDeviceInfo([] {
        Bytes info = tlv(0x81, text("Sixteen byte lbl"));
        const Bytes fw = tlv(0x83, {0x01, 0x02, 0x03});
        info.insert(info.end(), fw.begin(), fw.end());
        return info;
    }());
    inter_get_token_info(&ctx, &data, &config);
    EXPECT_EQ(Bytes(data.label, data.label + 16), text("Sixteen byte lbl"));
    EXPECT_EQ(data.firmware, 0);
    EXPECT_EQ(data.model[0], 0);
}

TEST_F(Intermediate, EachRefusedQueryLeavesItsFieldsZero)
{
    struct Refusal
    {
        const char* name;
        Bytes prefix;
        std::function<bool(const inter_token_data&)> zero;
    };
    const Refusal refusals[] = {
        {"device information", {0x80, 0xFE},
         [](const inter_token_data& d) { return d.model[0] == 0 && d.label[0] == 0 && d.firmware == 0; }},
        {"serial", {0x00, 0xCA, 0x00, 0xD1}, [](const inter_token_data& d) { return d.serial[0] == 0; }},
        {"memory", {0x00, 0xA4, 0x00, 0x04, 0x02, 0x3F, 0x00},
         [](const inter_token_data& d) { return d.total_memory == 0 && d.free_memory == 0; }},
        {"flags", {0x00, 0xCA, 0x00, 0x01}, [](const inter_token_data& d) { return d.user_pin_set == 0; }},
        {"tries", {0x00, 0x20, 0x00, 0x05}, [](const inter_token_data& d) { return d.pin_tries == 0 && d.puk_tries == 0; }},
    };
    for (const Refusal& r : refusals) {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
            ctx = sc_ctx{};
        }
        vcard::VizizoProfile profile;
        profile.flags = 0x01;
        open(profile);
        answer(r.prefix, {0x6D, 0x00});
        inter_token_data data;
        std::memset(&data, 0xA5, sizeof(data));
        inter_get_token_info(&ctx, &data, &config);
        EXPECT_TRUE(r.zero(data)) << r.name;
        // The others are still read.
        EXPECT_EQ(data.manufacturer[0], 'Z') << r.name;
        EXPECT_TRUE(std::string(r.name) == "serial" || data.serial[0] == 'V') << r.name;
        EXPECT_TRUE(std::string(r.name) == "tries" || data.pin_tries == 10) << r.name;
        EXPECT_TRUE(std::string(r.name) == "memory" || data.total_memory == 32768) << r.name;
        EXPECT_TRUE(std::string(r.name) == "device information" || data.firmware == 0x0104) << r.name;
    }
}

TEST_F(Intermediate, PublicKeyHalvesComeBackReversed)
{
    open();
    Bytes answerBytes(64);
    for (size_t i = 0; i < 64; ++i) {
        answerBytes[i] = static_cast<uint8_t>(i);
    }
    answerBytes.insert(answerBytes.end(), {0x90, 0x00});
    answer({0x00, 0x46, 0x01, 0x08}, answerBytes);
    uint8_t key[256];
    size_t length = sizeof(key);
    ASSERT_EQ(inter_get_pub_key(&ctx, 0, key, &length), 0u);
    ASSERT_EQ(length, 64u);
    Bytes expected;
    for (int i = 0x1F; i >= 0; --i) {
        expected.push_back(static_cast<uint8_t>(i));
    }
    for (int i = 0x3F; i >= 0x20; --i) {
        expected.push_back(static_cast<uint8_t>(i));
    }
    EXPECT_EQ(Bytes(key, key + 64), expected);
    EXPECT_EQ(inter_get_pub_key(&ctx, 110, key, &length), 0x92000003u);
}

} // namespace
} // namespace p11_intermediate_test
} // namespace vardo_test
