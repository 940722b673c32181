#pragma once
// The module started where no PC/SC service answers, so that only the software-token slot 0
// exists, and a session on it. With private namespaces an empty folder covers the service's
// socket folder (the client keeps the socket path it read first, so other tests of the process
// still find their bench); without them the client is pointed at a socket nobody serves.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/module/p11/VardoModule.h"
#include "vcard/PcscBench.h"

namespace vardo_test {

class SoftSlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/vardo-no-pcscd.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        if (vcard::PcscBench::enterPrivateNamespaces().empty()) {
            mkdir("/run/pcscd", 0755);
            ASSERT_EQ(mount("tmpfs", "/run/pcscd", "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
            m_mounted = true;
        } else {
            setenv("PCSCLITE_CSOCK_NAME", (m_dir + "/pcscd.comm").c_str(), 1);
        }
        module = std::make_unique<VardoModule>();
        ASSERT_EQ((*module)->C_Initialize(nullptr), CKR_OK);
        CK_SLOT_ID slots[4] = {};
        CK_ULONG count = 4;
        ASSERT_EQ((*module)->C_GetSlotList(CK_FALSE, slots, &count), CKR_OK);
        ASSERT_EQ(std::vector<CK_SLOT_ID>(slots, slots + count), std::vector<CK_SLOT_ID>{0});
        ASSERT_EQ((*module)->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    }
    void TearDown() override
    {
        module.reset();
        if (m_mounted) {
            umount2("/run/pcscd", MNT_DETACH);
        }
        unsetenv("PCSCLITE_CSOCK_NAME");
        std::filesystem::remove_all(m_dir);
    }

    // A private folder for the test's files.
    const std::string& folder() const { return m_dir; }

    std::unique_ptr<VardoModule> module;
    CK_SESSION_HANDLE session = 0;

private:
    std::string m_dir;
    bool m_mounted = false;
};

} // namespace vardo_test
