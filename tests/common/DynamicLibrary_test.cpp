#include "common/DynamicLibrary.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const std::string SAMPLE = "morvane_sample";

// The utility texts come with the message tables; until then a text is its bare id.
bool haveTexts() { return std::string(zs::localization.text("ZS-0009")) != "ZS-0009"; }

TEST(DynamicLibrary, MakeLibraryName)
{
    EXPECT_EQ(dll::makeLibraryName("vardo"), "libvardo.so");
    EXPECT_EQ(dll::makeLibraryName(""), "lib.so");
    EXPECT_EQ(dll::makeLibraryName("a.b"), "liba.b.so");
}

TEST(DynamicLibrary, LoadsByBareNameAndFindsFunctions)
{
    const auto library = std::make_shared<DynamicLibrary>(dll::makeLibraryName(SAMPLE));
    ASSERT_NE(library->get(), nullptr);
    const auto answer = library->getFunction<int (*)()>("morvane_sample_answer");
    EXPECT_EQ(answer(), 42);

    try {
        library->getFunction("no_such_function");
        FAIL() << "missing symbol accepted";
    } catch (const std::runtime_error& e) {
        if (haveTexts()) {
            EXPECT_NE(std::string(e.what()).find("no_such_function"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(answer(), 42); // still loaded and usable

    // The loader's path, not the bare name.
    const std::filesystem::path path = library->getPath("morvane_sample_answer");
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::equivalent(path, std::filesystem::path(MORVANE_SAMPLE_DIR) /
                                                      "libmorvane_sample.so"));
    EXPECT_THROW(library->getPath(""), std::invalid_argument);
    EXPECT_THROW(library->getPath("no_such_function"), std::runtime_error);
}

TEST(DynamicLibrary, MissingLibraryNamesThePath)
{
    const std::string path = "/nonexistent/folder/libnothing.so";
    try {
        DynamicLibrary library(path);
        FAIL() << "loaded a missing library";
    } catch (const LoadLibraryError& e) {
        if (haveTexts()) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(DynamicLibrary(dll::makeLibraryName("morvane_no_such_library")), LoadLibraryError);
}

} // namespace
