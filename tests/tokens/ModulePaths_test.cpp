#include "tokens/ModulePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "provider/ModuleFolders.h"

namespace tokens_modulepaths_test {

namespace {

// Leaves both folders empty whatever the test did.
class ModulePaths : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setZoVedVizizoPkcs11Path("");
        setRutokenPkcs11EcpPath("");
    }
};

TEST_F(ModulePaths, JoinFolderAndLibraryFileName)
{
    struct Row
    {
        const char* folder;
        const char* rutoken;
        const char* zoved;
    };
    const Row rows[] = {
        {"/opt/x", "/opt/x/librtpkcs11ecp.so", "/opt/x/libvardo.so"},
        {"/opt/x/", "/opt/x//librtpkcs11ecp.so", "/opt/x//libvardo.so"},
        {"", "librtpkcs11ecp.so", "libvardo.so"},
        {"relative dir", "relative dir/librtpkcs11ecp.so", "relative dir/libvardo.so"},
    };
    for (const Row& row : rows) {
        setRutokenPkcs11EcpPath(row.folder);
        setZoVedVizizoPkcs11Path(row.folder);
        EXPECT_EQ(pkcs11Rutoken(), row.rutoken) << row.folder;
        EXPECT_EQ(pkcs11Zoved(), row.zoved) << row.folder;
        EXPECT_EQ(pkcs11jcPKCS11(), "libjcPKCS11-2.so") << row.folder;
    }
}

TEST_F(ModulePaths, EachModuleFollowsItsOwnFolderAtEachCall)
{
    setRutokenPkcs11EcpPath("/r");
    EXPECT_EQ(pkcs11Zoved(), "libvardo.so");
    EXPECT_EQ(pkcs11Rutoken(), "/r/librtpkcs11ecp.so");
    setZoVedVizizoPkcs11Path("/z");
    setRutokenPkcs11EcpPath("/r2");
    EXPECT_EQ(pkcs11Zoved(), "/z/libvardo.so");
    EXPECT_EQ(pkcs11Rutoken(), "/r2/librtpkcs11ecp.so");
}

// Paths formed while another thread sets the folder are always one of the whole texts.
TEST_F(ModulePaths, FormedWhileAnotherThreadChangesFolders)
{
    const std::string a(300, 'a');
    const std::string b(17, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) {
            setZoVedVizizoPkcs11Path(i % 2 == 0 ? a : b);
        }
    });
    for (int i = 0; i < 5000; ++i) {
        const std::string path = pkcs11Zoved();
        ASSERT_TRUE(path == "libvardo.so" || path == a + "/libvardo.so" || path == b + "/libvardo.so")
            << path;
    }
    writer.join();
}

} // namespace

} // namespace tokens_modulepaths_test
