// Key pairs and password protection of the MessagePro stand-in, through the binding.
#include "tests/csp/MessageProStandinFixture.h"

#include "csp/MessageProAlgorithms.h"
#include "csp/MessageProException.h"

namespace mesprotest {
namespace {

class MessageProStandinKeys : public StandinFixture
{
protected:
    // GetPrivateKeyAlgorithm's name, or "#<code>" when it returns null.
    std::string algorithmOf(const std::string& pse, const char* psePassword, const char* keyPassword)
    {
        char* name = mespro::getPrivateKeyAlgorithm(pse.c_str(), psePassword, nullptr, keyPassword);
        if (name == nullptr)
            return "#" + std::to_string(mespro::getMessageProLastError());
        std::string result(name);
        mespro::freeBuffer(name);
        return result;
    }

    int loadKey(const std::string& pse)
    {
        return mespro::invoke(mespro::addPsePrivateKey, pse.c_str(), nullptr);
    }

    std::string keyFileText() const
    {
        std::ifstream in(fs::path(m_pse) / "keys" / "1.key", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(MessageProStandinKeys, EveryAlgorithmNameMakesAKeyThatLoads)
{
    int index = 0;
    for (const auto& [name, entry] : mespro::gost3410AlgParams()) {
        SCOPED_TRACE(std::string(name));
        const std::string pse = path("pse" + std::to_string(index++));
        ASSERT_NO_THROW(makePse(pse, std::string(name), "pw"));
        EXPECT_EQ(algorithmOf(pse, "pw", "pw"), name);
        EXPECT_EQ(loadKey(pse), 0);
        EXPECT_EQ(control<int (*)()>("mesprox_test_keys_loaded")(), 1);
    }
    EXPECT_NE(mespro::setNewKeysAlgorithm("GOST3410-2012-512-C-ParamSet"), 0);
}

TEST_F(MessageProStandinKeys, KeyPasswordSealsThePrivateKey)
{
    makePse(m_pse, "GOST3410-2012-256-A-ParamSet", "key-secret-1");
    const std::string sealed = keyFileText();
    EXPECT_EQ(sealed.find("key-secret-1"), std::string::npos);
    EXPECT_EQ(read("x/pse/pse.dat").find("key-secret-1"), std::string::npos);

    EXPECT_EQ(algorithmOf(m_pse, "key-secret-1", "other"), "#107");
    EXPECT_EQ(algorithmOf(m_pse, "other", "key-secret-1"), "#169");

    // A wrong old password changes nothing; the right one re-seals under the new password only.
    EXPECT_EQ(mespro::changePrivateKeyPasswordEx(m_pse.c_str(), "key-secret-1", nullptr, "wrong", "new"),
              107);
    EXPECT_EQ(keyFileText(), sealed);
    EXPECT_EQ(
        mespro::changePrivateKeyPasswordEx(m_pse.c_str(), "key-secret-1", nullptr, "key-secret-1", "new"), 0);
    EXPECT_EQ(algorithmOf(m_pse, "key-secret-1", "key-secret-1"), "#107");
    EXPECT_EQ(algorithmOf(m_pse, "key-secret-1", "new"), "GOST3410-2012-256-A-ParamSet");

    // The cached (old) key password no longer opens the key; the new one does.
    EXPECT_EQ(loadKey(m_pse), 107);
    mespro::passwordManager()->set(PasswordType::KEY, mespro::makePasswordId(m_pse), "new");
    EXPECT_EQ(loadKey(m_pse), 0);
}

TEST_F(MessageProStandinKeys, DamagedKeyFileIsRefusedWithTheRightPassword)
{
    makePse(m_pse, "ECR3410-CP", "pw");
    std::string damaged = keyFileText();
    const size_t lastLine = damaged.rfind('\n', damaged.size() - 2) + 1;
    damaged[lastLine] = damaged[lastLine] == '0' ? '1' : '0';
    std::ofstream(fs::path(m_pse) / "keys" / "1.key", std::ios::binary) << damaged;
    EXPECT_EQ(algorithmOf(m_pse, "pw", "pw"), "#107");
    EXPECT_EQ(loadKey(m_pse), 107);
}

TEST_F(MessageProStandinKeys, PsePasswordChangeAndCheck)
{
    makePse(m_pse, "ECR3410-CP", "pw");
    EXPECT_THROW(mespro::checkResponse(mespro::pseChangePassword(m_pse.c_str(), "wrong", "next")),
                 mespro::InitCspError);
    EXPECT_EQ(mespro::pseChangePassword(m_pse.c_str(), "pw", "next"), 0);
    EXPECT_EQ(read("x/pse/pse.dat").find("next"), std::string::npos);
    EXPECT_THROW(mespro::checkResponse(loadKey(m_pse)), mespro::InitCspError);
    mespro::passwordManager()->set(PasswordType::CONTAINER, mespro::makePasswordId(m_pse), "next");
    EXPECT_EQ(loadKey(m_pse), 0);
    EXPECT_EQ(mespro::pseErase(m_pse.c_str()), 0);
    EXPECT_EQ(algorithmOf(m_pse, "next", "pw"), "#168");
}

} // namespace
} // namespace mesprotest
