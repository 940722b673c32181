// The PKCS#11 token key store against the stand-in module (PIN handling, key passwords, public
// keys, token information, session lifetimes) and SoftHSM2 (certificates, RSA public keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3411Hash.h"
#include "provider/MetaInfoContainer.h"
#include "tests/RunCommand.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/Pkcs11Token.h"

namespace tokens_pkcs11token_test {

namespace {

using p11test::bytes;

const GostParamsMap PARAMS{
    {0x20, "1.2.643.2.2.35.1"}, {0x70, "1.2.643.7.1.2.1.1.1"}, {0x10, "1.2.840.113549.1.1.1"}};
constexpr const char* STUB_READER = "Virtual Reader 01";

// A token model with fixed answers; PINs and passwords become their UTF-8 bytes.
class TestToken : public Pkcs11Token
{
public:
    TestToken(const std::string& modulePath, const std::string& serial, std::string_view reader = STUB_READER)
        : Pkcs11Token(std::string(reader), "rutoken_2", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2, modulePath)
    {
        setId(serial);
        setHasPinCode(true);
    }

    int32_t pinTries() override { return tries; }
    // Asked only when a session logs in.
    std::string pkcs11Serial() const override
    {
        if (pkcs11Helper() != nullptr) {
            overlapped = true; // another operation's session is still open
        }
        return Pkcs11Token::pkcs11Serial();
    }
    zs::Bytes makePasswordHash(const std::wstring& password) override
    {
        const std::string text = encoding::utf16_to_utf8(password);
        return zs::Bytes(text.begin(), text.end());
    }
    GostParamsMap getGost3410AlgParams() override { return PARAMS; }
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override
    {
        throw UnsupportedAlgorithm(algorithm.name());
    }
    std::shared_ptr<DigestEngine> digestEngine() override { throw FunctionNotImplemented(); }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        throw FunctionNotImplemented();
    }
    std::wstring defaultUserPin() const override { return L"0000"; }

    RsaPublicKey rsaPublicKey(const KeyPtr& key)
    {
        const TokenSession session(this);
        return getRsaPublicKeyImpl(key);
    }

    int32_t tries = 3;
    mutable std::atomic<bool> overlapped = false;
};

std::shared_ptr<KeyRecord> keyRecord(const zs::Bytes& keyId, std::string_view alias = "Ключ")
{
    return std::make_shared<pkcs11::KeyRecord>(alias, 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                               "1.2.643.7.1.2.1.1.1", PARAMS, "rutoken_2", keyId);
}

zs::Bytes counting(size_t size)
{
    zs::Bytes value(size);
    for (size_t i = 0; i < size; ++i) {
        value[i] = static_cast<uint8_t>(i + 1);
    }
    return value;
}

// GOST R 34.11-94 with the test parameter set, by rhash, in the byte order kept on tokens (rhash
// prints the other one).
zs::Bytes rhashGost94(const std::string& text)
{
    const std::string out = testutil::run("printf '%s' '" + text + "' | rhash --gost94 --simple -");
    zs::Bytes digest = conv::hex_to_bytes(out.substr(0, 64));
    std::reverse(digest.begin(), digest.end());
    return digest;
}

class StubTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stub.reset();
        stub.configure(1, "description", STUB_READER);
        token = std::make_unique<TestToken>(p11test::stubPath(), "0001");
        module = Pkcs11::instance(p11test::stubPath(), true);
    }

    void TearDown() override
    {
        EXPECT_EQ(stub.sessions(0), 0u);
        EXPECT_EQ(stub.sessions(1), 0u);
    }

    // A key pair's objects written through a session of the test's own.
    void addKey(const zs::Bytes& keyId, const std::string& label, const zs::Bytes& publicValue)
    {
        const pkcs11::Helper helper(module, 1, pkcs11::PUBLIC, {});
        const zs::Bytes labelBytes = bytes(label);
        helper.createObject({pkcs11::attribute(CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE),
                             pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                             pkcs11::attribute(CKA_ID, keyId), pkcs11::attribute(CKA_LABEL, labelBytes)});
        helper.createObject({pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE),
                             pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                             pkcs11::attribute(CKA_ID, keyId), pkcs11::attribute(CKA_VALUE, publicValue)});
    }

    MetaInfoContainer labelBlock(const zs::Bytes& keyId)
    {
        pkcs11::Helper helper(module, 1, pkcs11::PUBLIC, {});
        const zs::Bytes label =
            helper.readAttribute(helper.findKeyObject(keyId, pkcs11::PRIVATE_KEY_VALUE), CKA_LABEL);
        return MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                                 false);
    }

    p11test::StubControl stub;
    std::unique_ptr<TestToken> token;
    std::shared_ptr<Pkcs11> module;
};

TEST_F(StubTokenTest, SetPinCachesOnlyARightPin)
{
    token->setPin(L"1234");
    EXPECT_EQ(token->getCachedPin(), L"1234");

    try {
        token->setPin(L"9999");
        FAIL() << "a wrong PIN was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 3);
    }
    EXPECT_THROW(token->getCachedPin(), PinRequired);

    token->tries = 0;
    EXPECT_THROW(token->setPin(L"9999"), PinBlocked);
    EXPECT_THROW(token->setPin(L""), PinLengthRange);
    EXPECT_THROW(token->certificateList(CERT_USER), PinRequired);
    EXPECT_EQ(stub.calls("C_Login"), 3u);
}

TEST_F(StubTokenTest, RefusedDefaultPinClearsTheMark)
{
    token->setIsUserPinDefault(true);
    EXPECT_THROW(token->certificateList(CERT_USER), PinRequired);
    EXPECT_FALSE(token->isUserPinDefault());
    EXPECT_EQ(stub.input("C_Login", 0), bytes("0000"));
    EXPECT_THROW(token->certificateList(CERT_USER), PinRequired);
    EXPECT_EQ(stub.calls("C_Login"), 1u);
}

TEST_F(StubTokenTest, OtherModuleErrorsPassUnchanged)
{
    token->setPin(L"1234");
    // A locked PIN is the wrapper's PinBlocked, not a wrong PIN with tries left.
    stub.inject("C_Login", CKR_PIN_LOCKED, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(token->certificateList(CERT_USER), PinBlocked);
    stub.inject("C_OpenSession", CKR_TOKEN_NOT_PRESENT, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(token->certificateList(CERT_USER), DeviceNotFound);
    EXPECT_EQ(token->getCachedPin(), L"1234");
}

TEST_F(StubTokenTest, ChangePinSendsOldAndNewPin)
{
    token->setPin(L"1234");
    token->changePin(L"5678");
    EXPECT_EQ(stub.input("C_SetPIN", 0), bytes("1234"));
    EXPECT_EQ(stub.input("C_SetPIN", 1), bytes("5678"));
    EXPECT_EQ(token->getCachedPin(), L"5678");
    token->setPin(L"5678");
    EXPECT_THROW(token->setPin(L"1234"), InvalidPassword);
}

TEST_F(StubTokenTest, KeyPasswords)
{
    const zs::Bytes keyId{0x00, 0x07};
    addKey(keyId, "plain name", counting(64));
    const auto key = keyRecord(keyId);
    token->setPin(L"1234");

    // A label without a block takes any password.
    token->setKeyPassword(key, L"anything");
    EXPECT_TRUE(token->isKeyPasswordSet(key));
    token->changeKeyPass(key, L"secret");
    MetaInfoContainer block = labelBlock(keyId);
    EXPECT_EQ(block.passHash(), rhashGost94("secret"));
    EXPECT_EQ(block.maxTries(), 16);
    EXPECT_EQ(block.failedTries(), 0);

    try {
        token->setKeyPassword(key, L"wrong");
        FAIL() << "a wrong password was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 15);
    }
    EXPECT_EQ(labelBlock(keyId).failedTries(), 1);
    EXPECT_FALSE(token->isKeyPasswordSet(key));
    EXPECT_THROW(token->changeKeyPass(key, L"other"), PasswordRequired);

    token->setKeyPassword(key, L"secret");
    EXPECT_EQ(labelBlock(keyId).failedTries(), 0);

    token->changeKeyPass(key, L"");
    // Empty text is hashed with one zero block, as the tokens' existing hashes are.
    EXPECT_EQ(labelBlock(keyId).passHash(), gost3411Digest({}));
    EXPECT_THROW(token->setKeyPassword(key, L"secret"), InvalidPassword);
    token->setKeyPassword(key, L"");
    EXPECT_TRUE(token->isKeyPasswordSet(key));
}

TEST_F(StubTokenTest, KeyPasswordTriesRunOut)
{
    const zs::Bytes keyId{0x09};
    addKey(keyId, "k", counting(64));
    const auto key = keyRecord(keyId);
    token->setPin(L"1234");
    token->setKeyPassword(key, L"x");
    token->changeKeyPass(key, L"secret");
    for (int i = 0; i < 15; ++i) {
        EXPECT_THROW(token->setKeyPassword(key, L"wrong"), InvalidPassword);
    }
    EXPECT_THROW(token->setKeyPassword(key, L"wrong"), KeyBlocked);
    EXPECT_THROW(token->setKeyPassword(key, L"secret"), KeyBlocked);
}

TEST_F(StubTokenTest, PublicKeyHalvesReversed)
{
    const struct
    {
        zs::Bytes keyId;
        zs::Bytes value;
        zs::Bytes expected;
    } cases[] = {
        {{0x01}, counting(5), {0x02, 0x01, 0x05, 0x04, 0x03}},
        {{0x02}, counting(64), {}},
    };
    token->setPin(L"1234");
    for (const auto& c : cases) {
        addKey(c.keyId, "k", c.value);
        const auto key = keyRecord(c.keyId, "key " + conv::bytes_to_hex(c.keyId));
        token->setKeyPassword(key, L"x");
        zs::Bytes expected = c.expected;
        if (expected.empty()) {
            for (int i = 32; i >= 1; --i) {
                expected.push_back(static_cast<uint8_t>(i));
            }
            for (int i = 64; i >= 33; --i) {
                expected.push_back(static_cast<uint8_t>(i));
            }
        }
        EXPECT_EQ(token->getPublicKey(key), expected);
    }
}

TEST_F(StubTokenTest, KeyLookupFailures)
{
    token->setPin(L"1234");
    const auto missing = keyRecord({0x55});
    token->setCachedPassword(missing->alias(), L"x");
    EXPECT_THROW(token->getPublicKey(missing), KeyNotFound);
    const std::shared_ptr<KeyRecord> foreign =
        std::make_shared<TokenKeyRecord>("A", 1, 1, GOST_R_3410_2001, "1.2.643.2.2.35.1", PARAMS, 1, "t");
    token->setCachedPassword("A", L"x");
    EXPECT_THROW(token->getPublicKey(foreign), std::logic_error);
    EXPECT_THROW(token->getPublicKey(keyRecord({0x56}, "no password")), PasswordRequired);
}

TEST_F(StubTokenTest, TokenInfoFindsTheReaderSlot)
{
    stub.configure(2, "description", "Other Reader 02");
    stub.configure(2, "serial", "0002");
    stub.configure(2, "label", "second");
    TestToken second(p11test::stubPath(), "0002", "Other Reader 02");
    const CK_TOKEN_INFO info = second.tokenInfo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), 4), "0002");

    TestToken absent(p11test::stubPath(), "0003", "Reader Not There");
    const unsigned long before = stub.calls("C_GetSlotInfo");
    EXPECT_THROW(absent.tokenInfo(), DeviceNotFound);
    EXPECT_EQ(stub.calls("C_GetSlotInfo") - before, 20u); // two slots, 10 rounds
}

// Operations on one store from several threads take turns: no login while another session is open.
TEST_F(StubTokenTest, ConcurrentSessionsOfOneStoreDoNotOverlap)
{
    const zs::Bytes keyId{0x03};
    addKey(keyId, "k", counting(64));
    const auto key = keyRecord(keyId);
    token->setPin(L"1234");
    token->setKeyPassword(key, L"x");
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                try {
                    (void)token->getPublicKey(key);
                    (void)token->certificateList(CERT_USER);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(token->overlapped);
}

zs::Bytes readCertificate(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), {});
}

zs::Bytes opensslSerial(const std::string& name)
{
    const std::string out = testutil::run("openssl x509 -inform DER -noout -serial -in " +
                                          std::string(MORVANE_TEST_DATA "/x509/") + name);
    std::string hex = out.substr(out.find('=') + 1);
    hex = hex.substr(0, hex.find_first_of("\r\n"));
    if (hex.size() % 2 != 0) {
        hex.insert(0, "0");
    }
    return conv::hex_to_bytes(hex);
}

class SoftHsmTokenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_hsm = std::make_unique<p11test::SoftHsmToken>(); }
    static void TearDownTestSuite() { s_hsm.reset(); }

    void SetUp() override
    {
        // The wrapper compares serials upper-cased.
        std::string serial = s_hsm->serial;
        std::transform(serial.begin(), serial.end(), serial.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        token = std::make_unique<TestToken>(p11test::SOFTHSM_MODULE, serial, "SoftHSM");
        token->setPin(L"1234");
    }

    std::unique_ptr<pkcs11::Helper> user() const
    {
        return std::make_unique<pkcs11::Helper>(s_hsm->module, s_hsm->slot, pkcs11::USER,
                                                bytes(p11test::SOFTHSM_PIN));
    }

    static std::unique_ptr<p11test::SoftHsmToken> s_hsm;
    std::unique_ptr<TestToken> token;
};

std::unique_ptr<p11test::SoftHsmToken> SoftHsmTokenTest::s_hsm;

TEST_F(SoftHsmTokenTest, CertificatesByIdAndKind)
{
    const std::string name = "gost2012_256_a.der";
    const zs::Bytes der = readCertificate(name);
    const zs::Bytes id = token->importCertificate(der, CERT_AUTHORITY);
    EXPECT_EQ(id, opensslSerial(name));
    std::vector<X509> list = token->certificateList(CERT_AUTHORITY);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].serial(), id);
    token->deleteCertificate(id, CERT_AUTHORITY);
    EXPECT_TRUE(token->certificateList(CERT_AUTHORITY).empty());

    const zs::Bytes keyId{0x00, 0x21};
    const auto key = keyRecord(keyId);
    EXPECT_THROW(token->importUserCertificate(key, der), PasswordRequired);
    token->setCachedPassword(key->alias(), L"p");
    EXPECT_EQ(token->importUserCertificate(key, der), keyId);
    EXPECT_EQ(token->findCertificateByKey(key).serial(), id);
    token->deleteUserCertificate(key);
    EXPECT_TRUE(token->certificateList(CERT_USER).empty());

    // Without a user certificate, one of unspecified kind under the key's id is found.
    const zs::Bytes other = readCertificate("gost2012_512_a.der");
    user()->importCertificate(keyId, "k", other, CERT_UNSPECIFIED, true);
    token->clearCache();
    token->setPin(L"1234");
    EXPECT_EQ(token->findCertificateByKey(key).serial(), opensslSerial("gost2012_512_a.der"));
}

TEST_F(SoftHsmTokenTest, RsaPublicKeyAndTokenInfo)
{
    const zs::Bytes keyId{0x00, 0x31};
    zs::Bytes modulus;
    {
        const auto helper = user();
        const CK_OBJECT_HANDLE publicKey =
            helper->generateRSAKeyPair(keyId, SHA256_WITH_RSA_ENCRYPTION, 1024).first;
        modulus = helper->readAttribute(publicKey, CKA_MODULUS);
    }
    const RsaPublicKey rsa = token->rsaPublicKey(keyRecord(keyId));
    EXPECT_EQ(rsa.exponent, 65537u);
    EXPECT_EQ(rsa.modulus, modulus);
    EXPECT_EQ(rsa.modulus.size(), 128u);

    const CK_TOKEN_INFO info = token->tokenInfo();
    EXPECT_EQ(zs::trim(std::string_view(reinterpret_cast<const char*>(info.serialNumber), 16)),
              s_hsm->serial);
}

} // namespace

} // namespace tokens_pkcs11token_test
