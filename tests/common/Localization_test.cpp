#include "common/Localization.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace common_localization_test {

namespace {

const Localization::Messages SAMPLE{
    {Language::RUSSIAN, {{"T-1", "Ошибка %1"}, {"x509-004001", "нижний"}, {"T-RU", "только"}}},
    {Language::ENGLISH, {{"T-1", "Error %1"}, {"x509-004001", "lower"}}},
};

TEST(Localization, NewTableAnswersInRussianAndSwitches)
{
    const Localization table(SAMPLE);
    EXPECT_STREQ(table.get("T-1"), "Ошибка %1");
    table.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(table.get("T-1"), "Error %1");
    EXPECT_EQ(table.get("T-1"), table.get("T-1")); // the same stored text every time
}

TEST(Localization, SwitchingOneTableLeavesTheOthers)
{
    const Localization first(SAMPLE);
    const Localization second(SAMPLE);
    first.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(second.get("T-1"), "Ошибка %1");
}

TEST(Localization, UnknownLanguageIsIgnored)
{
    const Localization table(SAMPLE);
    table.setLanguage(Language::ENGLISH);
    table.setLanguage(static_cast<Language>(2));
    table.setLanguage(static_cast<Language>(-1));
    EXPECT_EQ(table.language(), Language::ENGLISH);
    EXPECT_STREQ(table.get("T-1"), "Error %1");
}

TEST(Localization, IdsAreComparedExactly)
{
    const Localization table(SAMPLE);
    EXPECT_STREQ(table.get("x509-004001"), "нижний");
    EXPECT_THROW(table.get("X509-004001"), std::out_of_range);
    EXPECT_THROW(table.get(""), std::out_of_range);
}

TEST(Localization, TextNeverThrowsAndFallsBack)
{
    const Localization table(SAMPLE);
    table.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(table.text("T-1"), "Error %1");
    EXPECT_STREQ(table.text("T-RU"), "только"); // other language
    EXPECT_STREQ(table.text("NO-SUCH"), "NO-SUCH");
    EXPECT_STREQ(table.text(nullptr), "");
}

TEST(Localization, GetUtf8FillsPlaceholders)
{
    const Localization table(SAMPLE);
    table.setLanguage(Language::ENGLISH);
    EXPECT_EQ(table.getUtf8("T-1", "x"), "Error x");
    EXPECT_EQ(table.getUtf8("T-1", static_cast<const char*>(nullptr)), "Error ");
    EXPECT_EQ(table.getUtf8("T-1", "%1"), "Error %1");
    EXPECT_THROW(table.getUtf8("NO-SUCH", "x"), std::out_of_range);
}

TEST(Localization, JniTableDeviceText)
{
    zarmo_signer::localization.setLanguage(Language::ENGLISH);
    EXPECT_EQ(zarmo_signer::localization.getUtf8("ZS-008005", std::to_string(123)),
              "Hardware device with serial number \"123\" is not present");
    zarmo_signer::localization.setLanguage(Language::RUSSIAN);
}

// Natives set the language on one Java thread while others build error texts.
TEST(Localization, LanguageChangesWhileOtherThreadsReadTexts)
{
    const Localization table(SAMPLE);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            table.setLanguage(i % 2 == 0 ? Language::ENGLISH : Language::RUSSIAN);
        }
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = table.text("T-1");
                EXPECT_TRUE(text == "Error %1" || text == "Ошибка %1") << text;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

} // namespace

} // namespace common_localization_test
