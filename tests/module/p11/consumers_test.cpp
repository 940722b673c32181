// Real PKCS#11 consumers load the built module as children of the bench test, so they see its
// private pcscd: OpenSC's pkcs11-tool and p11-kit (whose module folders are replaced, inside the
// test's private mount namespace, by one holding only this module).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/RunCommand.h"
#include "tests/module/p11/VardoModule.h"

namespace {

using vardo_test::VardoModule;

#ifndef VARDO_CONSUMER_ENV
#define VARDO_CONSUMER_ENV ""
#endif

bool haveTool(const std::string& name)
{
    int status = 0;
    testutil::run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

class ModuleConsumers : public vardo_test::ModuleBenchTest
{
protected:
    void SetUp() override
    {
#ifdef VARDO_NO_CONSUMERS
        GTEST_SKIP() << "the consumer programs cannot load a thread-sanitizer build of the module";
#endif
        ModuleBenchTest::SetUp();
    }
};

TEST_F(ModuleConsumers, Pkcs11ToolReadsTheLibraryInformation)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    const std::string out = testutil::run(std::string(VARDO_CONSUMER_ENV "pkcs11-tool --module ") +
                                          VardoModule::path() + " -I 2>&1");
    EXPECT_NE(out.find("Cryptoki version 2.40"), std::string::npos) << out;
    EXPECT_NE(out.find("Manufacturer     ZARMO"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Library +vestra11, build [0-9a-f]{16} \\(ver 1\\.4\\)")))
        << out;
}

TEST_F(ModuleConsumers, P11KitListsTheModule)
{
    if (!haveTool("p11-kit")) {
        GTEST_SKIP() << "p11-kit missing (scripts/deps.sh installs it)";
    }
#ifdef VARDO_SANITIZED
    GTEST_SKIP()
        << "p11-kit list-modules does not finish with the ASan runtime preloaded; the release build runs it";
#endif
    // The test process has private mounts: only this module is configured for the child.
    std::vector<std::string> mounted;
    for (const char* dir : {"/usr/share/p11-kit/modules", "/etc/pkcs11/modules"}) {
        if (std::filesystem::is_directory(dir) && mount("tmpfs", dir, "tmpfs", 0, "mode=0755") == 0) {
            mounted.emplace_back(dir);
        }
    }
    ASSERT_FALSE(mounted.empty()) << "no p11-kit module folder to configure";
    std::ofstream(mounted.front() + "/vardo.module") << "module: " << VardoModule::path() << "\n";
    const std::string out = testutil::run(VARDO_CONSUMER_ENV "p11-kit list-modules 2>&1");
    for (const std::string& dir : mounted) {
        umount2(dir.c_str(), MNT_DETACH);
    }
    EXPECT_NE(out.find(std::string("vardo: ") + VardoModule::path()), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("library-description: vestra11, build [0-9a-f]{16}")))
        << out;
    EXPECT_NE(out.find("library-manufacturer: ZARMO"), std::string::npos) << out;
    EXPECT_NE(out.find("library-version: 1.4"), std::string::npos) << out;
}

} // namespace
