#include "common/Logger.h"

#include <gtest/gtest.h>

#include <string>

namespace common_logger_test {

TEST(Logger, DoesNothingObservable)
{
    EXPECT_EQ(zs::Logger::logPath(), "");
    zs::Logger::setLogPath("/tmp/somewhere.log");
    EXPECT_EQ(zs::Logger::logPath(), "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        zs::Logger log("Class::operation");
        const std::string longText(1 << 16, 'x');
        log.result("");
        log.debug(longText);
        log.info("\xff\xfe not utf-8");
        log.warning("w");
        log.error("e");
        log.fatal("f");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace common_logger_test
