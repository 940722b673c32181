// The on-card application against the Vizizo card model on a private pcscd under T=0: discovery,
// PIN verification and change, and a data file written and read back through chained answers.

#include <gtest/gtest.h>

#include <cstdlib>

#include "module/app.h"
#include "tests/module/p11/VardoModule.h"
#include "vcard/VizizoFs.h"

namespace p11_app_bench_test {

namespace {

using vcard::Bytes;

class AppBench : public vardo_test::ModuleBenchTest
{
protected:
    void SetUp() override
    {
        ModuleBenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        fs = vcard::VizizoFs::install(*card);
        ASSERT_EQ(sc_connect(bench().reader(0).c_str(), "T0", &ctx), 0u);
    }
    void TearDown() override
    {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
        }
        ModuleBenchTest::TearDown();
    }

    std::shared_ptr<vcard::VizizoFs> fs;
    sc_ctx ctx{};
};

TEST_F(AppBench, ConfiguresChangesThePinAndRoundTripsADataFile)
{
    vestra11_config config{};
    int version = -1;
    ASSERT_EQ(app_get_vestra11_config(&ctx, &config, &version), 0u);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(config.structure_ok, 1);

    const Bytes pin{'1', '2', '3', '4', '5', '6', '7', '8'};
    const Bytes wrong(8, '0');
    const Bytes fresh{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(app_verify_pin(&ctx, wrong.data(), wrong.size()), 0x6309u);
    ASSERT_EQ(app_change_pin(&ctx, &config, 0, pin.data(), pin.size(), fresh.data(), fresh.size()), 0u);
    int pinTries = 0, pukTries = 0;
    ASSERT_EQ(app_get_retry_counters(&ctx, &pinTries, &pukTries), 0u);
    EXPECT_EQ(pinTries, 10);
    EXPECT_EQ(fs->secret(0x05), fresh);
    int set = 0;
    ASSERT_EQ(app_is_user_pin(&ctx, &config, &set), 0u);
    EXPECT_EQ(set, 1);

    Bytes content(700);
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<uint8_t>(i * 13);
    }
    fs->putAppFile(0xD101, Bytes(10, 0));
    ASSERT_EQ(sc_begin(&ctx), 0u);
    ASSERT_EQ(write_binary_file(&ctx, &config, 0xD101, content.data(), content.size(), 0), 0u);
    card->deliver(vcard::VizizoCard::Delivery::GetResponse, 100);
    ASSERT_EQ(sc_begin(&ctx), 0u);
    ASSERT_EQ(app_select_vestra11_df(&ctx, &config), 0u);
    uint8_t* buffer = nullptr;
    size_t size = 0;
    ASSERT_EQ(read_binary_file(&ctx, 0xD101, &buffer, &size), 0u);
    EXPECT_EQ(Bytes(buffer, buffer + size), content);
    std::free(buffer);
}

} // namespace

} // namespace p11_app_bench_test
