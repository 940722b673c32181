// Key management through the provider on a PKCS#11 token store over the stand-in module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"
#include "provider/CryptoProviderRU.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11Token.h"

namespace tokens_providertokenkeys_test {

namespace {

constexpr const char* READER = "Virtual Reader 01";
const std::string TC26_A_256 = "1.2.643.7.1.2.1.1.1";

class ProviderToken : public Pkcs11Token
{
public:
    ProviderToken()
        : Pkcs11Token(READER, "rutoken_2", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2, p11test::stubPath())
    {
        setId("0001");
        setHasPinCode(true);
    }

    int32_t pinTries() override { return 3; }
    zs::Bytes makePasswordHash(const std::wstring& password) override
    {
        return zs::Bytes(password.begin(), password.end());
    }
    GostParamsMap getGost3410AlgParams() override { return {{0x20, "1.2.643.2.2.35.1"}, {0x70, TC26_A_256}}; }
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId&) override { return CKM_GOSTR3410; }
    std::shared_ptr<DigestEngine> digestEngine() override { throw FunctionNotImplemented(); }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        throw FunctionNotImplemented();
    }
};

class TokenProvider : public CryptoProviderRU
{
public:
    void use(const std::shared_ptr<KeyStore>& store)
    {
        cacheKeyStore(store->id(), store, true);
        setKeyStoreId(store->id());
    }
};

KeyInfo newKey(const std::string& alias, const std::string& paramsOid)
{
    KeyInfo key;
    key.alias = alias;
    key.systemId = 5;
    key.signAlgorithmOid = GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN.oid().toString();
    key.algParamsOid = paramsOid;
    return key;
}

class ProviderTokenKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stub.reset();
        stub.configure(1, "description", READER);
        token->setPin(L"1234");
        provider.use(token);
    }
    void TearDown() override { EXPECT_EQ(stub.sessions(1), 0u); }

    p11test::StubControl stub;
    std::shared_ptr<ProviderToken> token = std::make_shared<ProviderToken>();
    TokenProvider provider;
};

TEST_F(ProviderTokenKeysTest, ParameterSetOfAnotherFamilyCreatesNothing)
{
    const unsigned long objects = stub.objects();
    // The 512-bit set with a 256-bit algorithm is refused before the (invalid) alias is looked at.
    EXPECT_THROW(provider.createNewKey(newKey("a\tb", "1.2.643.7.1.2.1.2.1"), L"pw"),
                 Gost3410ECParamsIncompatible);
    EXPECT_EQ(stub.objects(), objects);
    EXPECT_EQ(stub.calls("C_GenerateKeyPair"), 0u);
}

TEST_F(ProviderTokenKeysTest, CreateRenameNumberAndDelete)
{
    provider.createNewKey(newKey(" Кассир ", TC26_A_256), L"pw");
    EXPECT_EQ("Кассир", provider.getKeyInfo().alias);
    EXPECT_EQ(5, provider.getKeyInfo().systemId);
    EXPECT_FALSE(provider.getKeyInfo().loginRequired);
    EXPECT_THROW(provider.createNewKey(newKey("Кассир", TC26_A_256), L"pw"), KeyAliasAlreadyExist);

    provider.changeKeyAlias("Главный");
    EXPECT_THROW(provider.changeKeyAlias("Главный"), KeyAliasAlreadyExist);
    EXPECT_THROW(provider.setKeyExternalId(0), EmptyExtKeyId);
    provider.setKeyExternalId(99);
    EXPECT_THROW(provider.setKeyExternalId(100), KeyIdAlreadySet);

    // A fresh store on the token sees what the provider wrote.
    ProviderToken fresh;
    fresh.setPin(L"1234");
    const auto listed = fresh.findKeyByAlias("Главный", false);
    EXPECT_EQ(99u, listed->externalId());
    EXPECT_EQ(5, listed->systemId());

    const unsigned long objects = stub.objects();
    provider.deleteKey();
    EXPECT_LT(stub.objects(), objects);
    EXPECT_THROW(provider.getKeyInfo(), KeyNotFound);
    EXPECT_EQ("0001", provider.getKeyStoreId());
    EXPECT_TRUE(provider.getKeys().empty());
}

} // namespace

} // namespace tokens_providertokenkeys_test
