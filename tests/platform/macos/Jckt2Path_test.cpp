#include "platform/macos/Jckt2Path.h"

#include <gtest/gtest.h>

namespace {

TEST(Jckt2Path, NameAppendedToTheFrameworkFolder)
{
    const struct
    {
        const char* name;
        const char* path;
    } rows[] = {
        {"", "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current/"},
        {"jcPKCS11-2", "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current/jcPKCS11-2"},
        {"libjckt2.dylib", "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current/libjckt2.dylib"},
        {"../lib/x.dylib", "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current/../lib/x.dylib"},
        {"/abs//x", "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current//abs//x"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(jckt2libPath(row.name), row.path);
    }
}

} // namespace
