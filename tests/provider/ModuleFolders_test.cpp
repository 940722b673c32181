#include "provider/ModuleFolders.h"

#include <gtest/gtest.h>

#include <thread>

#include "filestore/QuorraPkcs11Path.h"

namespace provider_modulefolders_test {

namespace {

struct Folder
{
    void (*set)(std::string_view);
    std::string (*get)();
};

const Folder FOLDERS[] = {
    {setZoVedVizizoPkcs11Path, zoVedVizizoPkcs11Path},
    {setRutokenPkcs11EcpPath, rutokenPkcs11EcpPath},
    {setQuorraPkcs11Path, quorraPkcs11Path},
};

TEST(ModuleFoldersTest, StoreTheTextUnchanged)
{
    for (const Folder& folder : FOLDERS) {
        EXPECT_EQ("", folder.get());
        for (const char* text : {"/opt/x", "/opt/x/", " spaced ", "Папка", ""}) {
            folder.set(text);
            EXPECT_EQ(text, folder.get());
        }
    }
}

TEST(ModuleFoldersTest, EachModuleKeepsItsOwnFolder)
{
    setZoVedVizizoPkcs11Path("/a");
    setRutokenPkcs11EcpPath("/b");
    setQuorraPkcs11Path("/c");
    EXPECT_EQ("/a", zoVedVizizoPkcs11Path());
    EXPECT_EQ("/b", rutokenPkcs11EcpPath());
    EXPECT_EQ("/c", quorraPkcs11Path());
    for (const Folder& folder : FOLDERS) {
        folder.set("");
    }
}

TEST(ModuleFoldersTest, SetAndReadFromManyThreads)
{
    const std::string longA(200, 'a');
    const std::string longB(300, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const Folder& folder = FOLDERS[(t + i) % 3];
                folder.set(i % 2 == 0 ? longA : longB);
                const std::string value = folder.get();
                EXPECT_TRUE(value == longA || value == longB);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const Folder& folder : FOLDERS) {
        folder.set("");
    }
}

} // namespace

} // namespace provider_modulefolders_test
