// The binding against the MessagePro stand-in (libmesprox.so on the library path).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/StringUtils.h"
#include "csp/MessagePro.h"
#include "csp/MessageProPaths.h"
#include "tests/csp/MessageProStandinFixture.h"

namespace csp_messageprolibrary_test {

namespace fs = std::filesystem;

namespace {

class MessageProLibrary : public mesprotest::StandinFixture
{
protected:
    int refusals() { return control<int (*)()>("mesprox_test_refusals")(); }
    int calls(const char* name) { return control<int (*)(const char*)>("mesprox_test_calls")(name); }
    void failNext(const char* name, int code)
    {
        control<void (*)(const char*, int)>("mesprox_test_fail_next")(name, code);
    }

    void makeToken(const std::string& folder, const std::string& info, const std::string& pin = {})
    {
        fs::create_directories(m_home / "tokens" / folder);
        std::ofstream(m_home / "tokens" / folder / "info") << info;
        if (!pin.empty())
            std::ofstream(m_home / "tokens" / folder / "pin") << pin;
    }

    void makePse(const std::string& psePassword, const std::string& keyPassword)
    {
        mespro::checkResponse(
            mespro::invoke(mespro::pseGeneration, m_pse.c_str(), nullptr, psePassword.c_str(), 0));
        mespro::checkResponse(mespro::invoke(mespro::newKeysGenerationEx, m_pse.c_str(), psePassword.c_str(),
                                             nullptr, keyPassword.c_str(), nullptr));
    }

    int loadKey() { return mespro::invoke(mespro::addPsePrivateKey, m_pse.c_str(), nullptr); }
};

TEST_F(MessageProLibrary, InitBindsOnceAndRegistersTheCallbacks)
{
    ASSERT_NO_THROW(mespro::init());
    EXPECT_FALSE(mespro::allUnbound());
    EXPECT_EQ(calls("SetTokenPinCallbackFun"), 1);
    EXPECT_EQ(calls("SetPSEPasswordCallbackFun"), 1);
    EXPECT_EQ(calls("SetKeysPasswordCallbackFun"), 1);
}

TEST_F(MessageProLibrary, CachedKeyPasswordOfAnAbsolutePseIsFound)
{
    makePse("pse-secret", "key-secret");
    // The container caches both under the id of the absolute PSE path; the library asks for the
    // key password of <pse>/keys/1.key.
    const std::string id = mespro::makePasswordId(m_pse);
    ASSERT_EQ(id.front(), '/');
    mespro::passwordManager()->set(PasswordType::CONTAINER, id, "pse-secret");
    mespro::passwordManager()->set(PasswordType::KEY, id, "key-secret");
    EXPECT_EQ(loadKey(), 0);
    EXPECT_EQ(control<int (*)()>("mesprox_test_keys_loaded")(), 1);
}

TEST_F(MessageProLibrary, MissingPasswordsLeaveTheLibraryNormallyAndReachTheCaller)
{
    makePse("pse-secret", "key-secret");
    const std::string id = mespro::makePasswordId(m_pse);

    const int before = refusals();
    try {
        loadKey();
        FAIL() << "no PasswordRequired for the PSE password";
    } catch (const PasswordRequired&) {
    }
    EXPECT_EQ(refusals(), before + 1) << "the library's frame did not complete";

    mespro::passwordManager()->set(PasswordType::CONTAINER, id, "pse-secret");
    try {
        loadKey();
        FAIL() << "no PasswordRequired for the key password";
    } catch (const PasswordRequired&) {
    }
    EXPECT_EQ(refusals(), before + 2);

    // A kept failure is rethrown once: the next call sees its own result only.
    mespro::passwordManager()->set(PasswordType::KEY, id, "key-secret");
    EXPECT_EQ(loadKey(), 0);
}

TEST_F(MessageProLibrary, WrongCachedKeyPasswordIsTheLibrarysCode)
{
    makePse("pse-secret", "key-secret");
    const std::string id = mespro::makePasswordId(m_pse);
    mespro::passwordManager()->set(PasswordType::CONTAINER, id, "pse-secret");
    mespro::passwordManager()->set(PasswordType::KEY, id, "other");
    try {
        mespro::checkResponse(loadKey());
        FAIL() << "no failure for a wrong key password";
    } catch (const mespro::Exception& e) {
        EXPECT_EQ(e.code(), 107u);
    }
    mespro::passwordManager()->set(PasswordType::CONTAINER, id, "wrong");
    EXPECT_THROW(mespro::checkResponse(loadKey()), mespro::InitCspError);
    EXPECT_THROW(makePse("pse-secret", "key-secret"), mespro::KeyAlreadyExist);
}

TEST_F(MessageProLibrary, PasswordCallbackCopiesAtMostTheBuffer)
{
    mespro::passwordManager()->set(PasswordType::KEY, "/p", "12345678");
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(mespro::passwordCallback(buffer, 4, PasswordType::KEY, "/p"), 8);
    EXPECT_EQ(std::string(buffer, 6), "1234xx");
    EXPECT_EQ(mespro::passwordCallback(nullptr, 4, PasswordType::KEY, "/p"), 0);
    EXPECT_EQ(mespro::passwordCallback(nullptr, 4, PasswordType::KEY, "/not-cached"), 0);
    EXPECT_THROW(mespro::passwordCallback(buffer, 4, PasswordType::KEY, "/not-cached"), PasswordRequired);
    EXPECT_THROW(mespro::passwordCallback(buffer, 4, PasswordType::PIN, "0000000001"), PinRequired);
}

TEST_F(MessageProLibrary, TokenSerials)
{
    makeToken("rutoken_0001", "1F2E3D4C");
    makeToken("etoken_0001", "ET-77");
    makeToken("iKey_0001", "");
    makeToken("rutoken_0002", "");
    EXPECT_EQ(mespro::tokenSerial("rutoken:\\0001"), "0523124044");
    EXPECT_EQ(mespro::tokenSerial("rutoken:\\0002"), "0000000000");
    EXPECT_EQ(mespro::tokenSerial("etoken:\\0001"), "ET-77");
    EXPECT_EQ(mespro::tokenSerial("iKey:\\0001"), "iKey");
    EXPECT_THROW(mespro::tokenSerial("iKey:\\0002"), KeyStoreNotSelected);
    EXPECT_THROW(mespro::tokenSerial("pkcs11\\0001"), KeyStoreNotSelected);
    makeToken("pkcs11_0001", "");
    EXPECT_EQ(mespro::tokenSerial("pkcs11\\0001"), "pkcs11\\0001");
    failNext("GetTokenInfo", 169);
    EXPECT_THROW(mespro::tokenSerial("rutoken:\\0001"), mespro::InitCspError);
}

TEST_F(MessageProLibrary, TokenPinAnswersUnderTheTokenSerial)
{
    makeToken("rutoken_0001", "1F2E3D4C", "1234");
    const std::string path = mespro::makePsePath("rutoken", 1);
    EXPECT_THROW(mespro::invoke(mespro::pseGeneration, path.c_str(), nullptr, "pw", 0), PinRequired);
    mespro::passwordManager()->set(PasswordType::PIN, "0523124044", "1234");
    EXPECT_EQ(mespro::invoke(mespro::pseGeneration, path.c_str(), nullptr, "pw", 0), 0);
    EXPECT_EQ(mespro::invoke(mespro::pseGeneration, path.c_str(), nullptr, "1234", 1), 0);
    EXPECT_THROW(
        mespro::checkResponse(mespro::invoke(mespro::pseGeneration, path.c_str(), nullptr, "0000", 1)),
        mespro::InitCspError);
}

TEST_F(MessageProLibrary, PseNameMissingFailsTheCallback)
{
    makePse("pse-secret", "key-secret");
    failNext("GetKeyFileNameForPassword", 1);
    EXPECT_THROW(loadKey(), std::logic_error);
}

TEST(MessageProMissingExport, NothingStaysBoundAndTheNextInitTriesAgain)
{
    if (getenv("MORVANE_EXPECT_MESPRO_BROKEN") == nullptr)
        GTEST_SKIP() << "runs as ctest mespro.missing_export";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            mespro::init();
            FAIL() << "init bound a library without TokenInserted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), zs::replace(zs::localization.text("ZS-0003"), "TokenInserted"));
        }
        EXPECT_TRUE(mespro::allUnbound());
        EXPECT_EQ(dlopen("libmesprox.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "library still loaded";
    }
}

} // namespace

} // namespace csp_messageprolibrary_test
