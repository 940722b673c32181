// The two certificate exports of the built libvardo.so, reached with dlopen and dlsym as a caller
// reaches them, on a private pcscd with the Vizizo card model: the checks that need no listed
// object (the certificate objects of these calls are covered on the static module).

#include <gtest/gtest.h>

#include "module/function.h"
#include "module/object.h"
#include "tests/module/p11/TokenBench.h"

namespace vardo_test {
namespace {

class PkixBench : public TokenBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(slots(true).size(), 1u); // the enumeration makes the card's slot
        }
    }

    decltype(&VizizoPKCS11_CreateCSR) createCsr() const
    {
        return reinterpret_cast<decltype(&VizizoPKCS11_CreateCSR)>(module->symbol("VizizoPKCS11_CreateCSR"));
    }
    decltype(&VizizoPKCS11_VerifyCertificate) verify() const
    {
        return reinterpret_cast<decltype(&VizizoPKCS11_VerifyCertificate)>(
            module->symbol("VizizoPKCS11_VerifyCertificate"));
    }
};

TEST_F(PkixBench, RequestArgumentsAndKeyHandles)
{
    const CK_SESSION_HANDLE session = open(1);
    ASSERT_EQ(login(session, CKU_USER, USER_PIN), CKR_OK);
    const char* subject[] = {"CN", "Ivanov", "C", "RU"};
    const char* noValue[] = {"CN", nullptr};
    char** names = const_cast<char**>(subject);
    CK_ULONG length = 0;
    const CK_OBJECT_HANDLE key = OBJ_TAG_PRIVATE_KEY | 8;
    const auto csr = createCsr();
    ASSERT_NE(csr, nullptr);
    EXPECT_EQ(csr(session, key, names, 3, nullptr, 0, nullptr, 0, nullptr, &length), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(csr(session, key, names, 4, nullptr, 0, nullptr, 2, nullptr, &length), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(csr(session, key, names, 4, nullptr, 0, nullptr, 0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(csr(session, key, const_cast<char**>(noValue), 2, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(csr(session, OBJ_TAG_PUBLIC_KEY | 8, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(csr(session, OBJ_TAG_DATA | 1, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(csr(session + 100, key, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_SESSION_HANDLE_INVALID);
    // The software-token slot holds no token to sign with.
    EXPECT_EQ(csr(open(0, CKF_SERIAL_SESSION), key, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_TOKEN_NOT_PRESENT);
}

TEST_F(PkixBench, ChainArgumentsAndHandles)
{
    const CK_SESSION_HANDLE session = open(1);
    CK_OBJECT_HANDLE handles[] = {12345};
    CK_ULONG index = 0;
    const auto check = verify();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check(session, handles, 0, handles, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session, handles, 1, nullptr, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session, handles, 1, handles, 1, nullptr, nullptr, 1, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session + 100, handles, 1, handles, 1, nullptr, nullptr, 0, &index),
              CKR_SESSION_HANDLE_INVALID);
    // An object handle that names nothing.
    EXPECT_EQ(check(session, handles, 1, handles, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(index, 0u);
}

} // namespace
} // namespace vardo_test
