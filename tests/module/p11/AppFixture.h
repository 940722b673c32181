#pragma once
// The on-card application over the Vizizo card model, in process: a connection through FakePcsc to
// a VizizoCard with its file system installed, and the configuration read from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "module/app.h"
#include "tests/module/p11/FakePcsc.h"
#include "vcard/VizizoFs.h"

namespace vardo_test {

using vcard::VizizoFs;

inline bool sentPrefix(const std::vector<FakePcsc::Bytes>& log, const FakePcsc::Bytes& prefix)
{
    return std::any_of(log.begin(), log.end(), [&](const FakePcsc::Bytes& apdu) {
        return apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin());
    });
}

class AppLayer : public ::testing::Test
{
protected:
    void start(vcard::VizizoProfile profile = {})
    {
        card = std::make_shared<vcard::VizizoCard>();
        fs = VizizoFs::install(*card, std::move(profile));
        fake.card = [this](const FakePcsc::Bytes& apdu) { return card->answer(apdu); };
        ASSERT_EQ(sc_connect("Reader 00 00", "T0", &ctx), 0u);
    }
    void configure(int expectedVersion = 0)
    {
        int version = -1;
        ASSERT_EQ(app_get_vestra11_config(&ctx, &config, &version), 0u);
        ASSERT_EQ(version, expectedVersion);
        card->clearLog();
    }
    void TearDown() override
    {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
        }
    }
    FakePcsc::Bytes path() const
    {
        return FakePcsc::Bytes(config.path + APP_PATH_MAX - config.path_length, config.path + APP_PATH_MAX);
    }

    FakePcsc fake;
    std::shared_ptr<vcard::VizizoCard> card;
    std::shared_ptr<VizizoFs> fs;
    sc_ctx ctx{};
    vestra11_config config{};
};

} // namespace vardo_test
