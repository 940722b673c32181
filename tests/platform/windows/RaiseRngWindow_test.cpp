#include "platform/windows/RaiseRngWindow.h"

#include <stop_token>

#include "tests/platform/windows/FakeWindowsTest.h"

namespace {

using RaiseRngWindowTest = FakeWindowsTest;

// "Инициализация генератора случайных чисел" in Windows-1251.
const std::string TITLE = "\xC8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xFF \xE3\xE5\xED\xE5\xF0\xE0\xF2\xEE\xF0\xE0 "
                          "\xF1\xEB\xF3\xF7\xE0\xE9\xED\xFB\xF5 \xF7\xE8\xF1\xE5\xEB";

TEST_F(RaiseRngWindowTest, WindowThatOpensLaterIsRaisedOnce)
{
    fake().windows = {{"SDL_app", "other", 1}, {"Other_class", TITLE, 1}, {"SDL_app", TITLE, 3}};
    raiseRngWindow(std::stop_token());
    EXPECT_EQ(fake().raised, std::vector<std::string>{TITLE});
    EXPECT_EQ(fake().polls, 3);
    EXPECT_EQ(fake().sleeps, 2);
}

TEST_F(RaiseRngWindowTest, OpenWindowIsRaisedAfterTheFirstPoll)
{
    fake().windows = {{"SDL_app", TITLE, 1}};
    raiseRngWindow(std::stop_token());
    EXPECT_EQ(fake().raised.size(), 1U);
    EXPECT_EQ(fake().polls, 1);
    EXPECT_EQ(fake().sleeps, 0);
}

TEST_F(RaiseRngWindowTest, StopSignalEndsThePolling)
{
    fake().windows = {{"SDL_app", "other", 1}};
    std::stop_source generationOver;
    fake().onSleep = [&](int sleeps) {
        if (sleeps == 5) {
            generationOver.request_stop();
        }
    };
    raiseRngWindow(generationOver.get_token());
    EXPECT_EQ(fake().polls, 5);
    EXPECT_TRUE(fake().raised.empty());
}

TEST_F(RaiseRngWindowTest, TimeLimitEndsThePollingWithoutWindow)
{
    // Ten minutes of polls every 100 ms; the fake gives up far later.
    raiseRngWindow(std::stop_token());
    EXPECT_EQ(fake().polls, 6000);
    EXPECT_TRUE(fake().raised.empty());
}

} // namespace
