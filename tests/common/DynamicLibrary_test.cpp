#include "common/DynamicLibrary.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace common_dynamiclibrary_test {

namespace {

const std::string SAMPLE = "morvane_sample";

class English
{
public:
    English() { zs::localization.setLanguage(Language::ENGLISH); }
    ~English() { zs::localization.setLanguage(Language::RUSSIAN); }
};

TEST(DynamicLibrary, MakeLibraryName)
{
    EXPECT_EQ(dll::makeLibraryName("vardo"), "libvardo.so");
    EXPECT_EQ(dll::makeLibraryName(""), "lib.so");
    EXPECT_EQ(dll::makeLibraryName("a.b"), "liba.b.so");
}

TEST(DynamicLibrary, LoadsByBareNameAndFindsFunctions)
{
    const English english;
    const auto library = std::make_shared<DynamicLibrary>(dll::makeLibraryName(SAMPLE));
    ASSERT_NE(library->get(), nullptr);
    const auto answer = library->getFunction<int (*)()>("morvane_sample_answer");
    EXPECT_EQ(answer(), 42);

    try {
        library->getFunction("no_such_function");
        FAIL() << "missing symbol accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error loading function \"no_such_function\"");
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
    const English english;
    const std::string path = "/nonexistent/folder/libnothing.so";
    try {
        DynamicLibrary library(path);
        FAIL() << "loaded a missing library";
    } catch (const LoadLibraryError& e) {
        EXPECT_EQ(e.what(), "Error reading library \"" + path + "\"");
    }
    EXPECT_THROW(DynamicLibrary(dll::makeLibraryName("morvane_no_such_library")), LoadLibraryError);
}

} // namespace

} // namespace common_dynamiclibrary_test
