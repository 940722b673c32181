// The PKCS#11 token key list, key numbers, key creation and management and token signing against
// the stand-in module; signatures and CMS messages checked by OpenSSL's GOST engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs9.h"
#include "provider/MetaInfoContainer.h"
#include "tests/pki/OpenSslKeyStore.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/Pkcs11Token.h"

#include "gost_testcore.h"

namespace tokens_pkcs11tokenkeys_test {

namespace {

using p11test::bytes;

const GostParamsMap PARAMS{
    {0x20, "1.2.643.2.2.35.1"},
    {0x40, "1.2.643.2.2.35.3"},
    {0x50, "1.2.643.7.1.2.1.2.1"},
    {0x70, "1.2.643.7.1.2.1.1.1"},
};
const std::string TC26_A_256 = "1.2.643.7.1.2.1.1.1";
const zs::Bytes TC26_A_256_DER = conv::hex_to_bytes("06092A8503070102010101");
constexpr CK_MECHANISM_TYPE GOST_512_SIGN = 0xD4321006UL;
constexpr const char* READER = "Virtual Reader 01";

// A token model with the GOST mechanisms of the stand-in and libcrypto's digests.
class KeysToken : public Pkcs11Token
{
public:
    explicit KeysToken(const std::string& cryptoType = "rutoken_2")
        : Pkcs11Token(READER, cryptoType, "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2, p11test::stubPath())
    {
        setId("0001");
        setHasPinCode(true);
    }

    int32_t pinTries() override { return 3; }
    zs::Bytes makePasswordHash(const std::wstring& password) override
    {
        return zs::Bytes(password.begin(), password.end());
    }
    GostParamsMap getGost3410AlgParams() override { return PARAMS; }
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override
    {
        if (isGost2012_512(algorithm)) {
            return GOST_512_SIGN;
        }
        if (algorithm.isGost()) {
            return CKM_GOSTR3410;
        }
        throw UnsupportedAlgorithm(algorithm.name());
    }
    std::shared_ptr<DigestEngine> digestEngine() override { return engine; }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        throw FunctionNotImplemented();
    }

    std::shared_ptr<ossltest::OpenSslDigestEngine> engine = std::make_shared<ossltest::OpenSslDigestEngine>();
};

// A GOST R 34.10-2012 256 key (TC26 A) with a self-signed certificate made by openssl.
struct EngineKey
{
    zs::Bytes d;  // big-endian
    zs::Bytes xy; // big-endian halves
    X509 certificate;
};

EngineKey engineKey(const std::string& name, const std::string& subject, const std::string& serial)
{
    const gtc_curve* curve = gtc_curve_by_id(51);
    EngineKey key{zs::Bytes(32), zs::Bytes(64), X509()};
    EXPECT_EQ(gtc_keygen(curve, key.d.data(), key.xy.data()), GTC_OK);
    uint8_t der[256];
    size_t size = sizeof(der);
    EXPECT_EQ(gtc_private_key_info(GTC_GOST2012_256, curve, key.d.data(), der, &size), GTC_OK);
    ossltest::writeFile(name + ".key.der", zs::Bytes(der, der + size));
    EXPECT_TRUE(ossltest::openssl("req -engine gost -utf8 -x509 -new -key " + name +
                                  ".key.der -keyform DER -md_gost12_256 "
                                  "-subj '" +
                                  subject + "' -days 30 -set_serial " + serial + " -outform DER -out " +
                                  name + ".der"));
    key.certificate = X509(ossltest::readFile(name + ".der"));
    return key;
}

zs::Bytes halvesReversed(const zs::Bytes& value)
{
    const auto middle = value.begin() + static_cast<std::ptrdiff_t>(value.size() / 2);
    zs::Bytes out(middle - value.begin());
    std::reverse_copy(value.begin(), middle, out.begin());
    zs::Bytes second(middle, value.end());
    std::reverse(second.begin(), second.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

zs::Bytes exchangeHalves(const zs::Bytes& value)
{
    const auto middle = value.begin() + static_cast<std::ptrdiff_t>(value.size() / 2);
    zs::Bytes out(middle, value.end());
    out.insert(out.end(), value.begin(), middle);
    return out;
}

class TokenKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(gostengine::digest("md_gost12_256", {}).size(), 32u); // the engine is there
        stub.reset();
        stub.configure(1, "description", READER);
        module = Pkcs11::instance(p11test::stubPath(), true);
        token = std::make_unique<KeysToken>();
        token->setPin(L"1234");
    }

    void TearDown() override
    {
        EXPECT_EQ(stub.sessions(0), 0u);
        EXPECT_EQ(stub.sessions(1), 0u);
    }

    CK_OBJECT_HANDLE create(const std::vector<std::pair<CK_ATTRIBUTE_TYPE, zs::Bytes>>& attributes)
    {
        const pkcs11::Helper helper(module, 1, pkcs11::PUBLIC, {});
        pkcs11::Template templ{pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE)};
        for (const auto& [type, value] : attributes) {
            templ.push_back(pkcs11::attribute(type, value));
        }
        return helper.createObject(templ);
    }
    CK_OBJECT_HANDLE privateKey(const zs::Bytes& id, const zs::Bytes& label = {},
                                std::vector<std::pair<CK_ATTRIBUTE_TYPE, zs::Bytes>> more = {})
    {
        more.insert(more.begin(), {{CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE}, {CKA_ID, id}, {CKA_LABEL, label}});
        return create(more);
    }
    zs::Bytes readAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        const pkcs11::Helper helper(module, 1, pkcs11::PUBLIC, {});
        return helper.readAttribute(object, type);
    }

    std::vector<std::string> aliases()
    {
        std::vector<std::string> names;
        for (const auto& entry : token->getKeys()) {
            names.push_back(entry.first);
        }
        return names;
    }

    zs::Bytes nextKeyId()
    {
        const Pkcs11Token::TokenSession session(token.get());
        return token->getNextKeyId();
    }

    // Signed attributes over the content, its digest by openssl.
    static pkcs9::Attributes attributesFor(const zs::Bytes& content, const std::string& time)
    {
        pkcs9::Attributes attributes;
        attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
        attributes.insert(pkcs9::oid::SIGNING_TIME, der::encodeString(ASN1_UTC_TIME, time));
        attributes.insert(pkcs9::oid::MESSAGE_DIGEST,
                          der::encode(gostengine::digest("md_gost12_256", content)));
        return attributes;
    }

    p11test::StubControl stub;
    std::shared_ptr<Pkcs11> module;
    std::unique_ptr<KeysToken> token;
};

TEST_F(TokenKeysTest, NewKeyTakesTheSmallestFreeNumber)
{
    struct Row
    {
        const char* name;
        std::vector<zs::Bytes> ids;
        zs::Bytes next;
    };
    const std::vector<Row> rows = {
        {"gap", {{1, 1}, {1, 2}, {1, 4}}, {1, 3}},
        {"no gap", {{1, 1}, {1, 2}, {1, 3}}, {1, 4}},
        {"empty token", {}, {1, 1}},
        {"one-byte id", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {5}}, {1, 6}},
        {"same number twice", {{1, 1}, {1, 1}, {2, 2}}, {1, 3}},
        {"lowest byte of a long id", {{0, 0, 1}, {7, 2}}, {1, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stub.reset();
        stub.configure(1, "description", READER);
        for (const zs::Bytes& id : row.ids) {
            privateKey(id);
        }
        // Public keys and certificates take no number.
        create({{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE}, {CKA_ID, {1, 1}}});
        create({{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE}, {CKA_ID, {1, 3}}});
        EXPECT_EQ(nextKeyId(), row.next);
    }

    // Every number taken: the token is full rather than handing out 01 00.
    stub.reset();
    stub.configure(1, "description", READER);
    for (int n = 1; n <= 255; ++n) {
        privateKey({1, static_cast<uint8_t>(n)});
    }
    EXPECT_THROW(nextKeyId(), CardIsFull);
    try {
        nextKeyId();
    } catch (const CardIsFull& e) {
        EXPECT_STREQ(e.what(), CardIsFull().what());
    }
}

TEST_F(TokenKeysTest, ListingOfTheThreeKindsOfKeys)
{
    // A record in an old meta data object.
    const TokenKeyRecord oldRecord("Старый ключ", 3, 77, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                   TC26_A_256, PARAMS, 1, "rutoken_2");
    MetaInfoContainer block;
    block.setPayload(oldRecord.data(TokenKeyRecord::PKCS11));
    const CK_OBJECT_HANDLE oldKey = privateKey({1, 1}, bytes("not a block"));
    create({{CKA_CLASS, pkcs11::DATA_VALUE},
            {CKA_LABEL, bytes("1")},
            {CKA_MODIFIABLE, pkcs11::TRUE_VALUE},
            {CKA_VALUE, block.data()}});

    // Faktura keys: one certificate matches, one does not, a 4-byte value is skipped.
    const EngineKey faktura = engineKey("faktura", "/CN=Фактура подписант/O=Morvane test", "0x0102");
    const EngineKey stranger = engineKey("stranger", "/CN=Stranger", "0x0103");
    const EngineKey orphan = engineKey("orphan", "/CN=Orphan", "0x0104");
    auto fakturaValue = [](const X509& certificate) {
        const zs::Bytes der = certificate.data();
        zs::Bytes value{0xDE, 0xAD, 0xBE, 0xEF};
        value.insert(value.end(), der.begin() + (der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2), der.end());
        return value;
    };
    for (const zs::Bytes& value :
         {zs::Bytes{1, 2, 3, 4}, fakturaValue(stranger.certificate), fakturaValue(faktura.certificate)}) {
        create({{CKA_CLASS, pkcs11::DATA_VALUE}, {CKA_LABEL, pkcs11::FAKTURA_LABEL}, {CKA_VALUE, value}});
    }
    privateKey({0x0F}, pkcs11::FAKTURA_LABEL, {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}});
    create(
        {{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE}, {CKA_ID, {0x0F}}, {CKA_VALUE, halvesReversed(faktura.xy)}});
    privateKey({0x0E}, pkcs11::FAKTURA_LABEL, {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}});
    create({{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE}, {CKA_ID, {0x0E}}, {CKA_VALUE, halvesReversed(orphan.xy)}});

    // Keys known by their attributes only; a "%1" in the subject stays as it is.
    privateKey({0x0A, 0x1B}, bytes("  My key  "), {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}});
    privateKey({0x0A, 0x1C}, bytes("label"),
               {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}, {CKA_SUBJECT, bytes(" Subject %1 %2 ")}});
    privateKey({0x0A, 0x1D}, {}, {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}});
    privateKey({0x0A, 0x1E}, bytes("RSA key"), {{CKA_MODULUS, zs::Bytes(128, 0xC5)}});
    privateKey({0x0A, 0x1F}, bytes("Odd set"), {{CKA_GOSTR3410_PARAMS, conv::hex_to_bytes("06032A0304")}});

    token->updateKeysInfo();
    const std::vector<std::string> expected = {"0A1D", "My key (0A1B)", "Subject %1 %2 (0A1C)", "Старый ключ",
                                               "Фактура подписант"};
    EXPECT_EQ(aliases(), expected);

    const auto keys = token->getKeys();
    const auto old = pkcs11::key(keys.at("Старый ключ"));
    EXPECT_EQ(old->systemId(), 3);
    EXPECT_EQ(old->externalId(), 77u);
    EXPECT_TRUE(old->isChangeable());
    EXPECT_FALSE(old->hasPassword());
    // The block moved into the label; the data object stays.
    EXPECT_EQ(readAttribute(oldKey, CKA_LABEL), block.base64());
    const pkcs11::Helper helper(module, 1, pkcs11::PUBLIC, {});
    EXPECT_NO_THROW(helper.metaObjectId("1", false));

    const auto fakturaKey = keys.at("Фактура подписант");
    EXPECT_EQ(fakturaKey->externalId(), 0x0102u);
    EXPECT_EQ(fakturaKey->x509(), X509(faktura.certificate.data()));
    EXPECT_EQ(fakturaKey->id(), 0x0F);
    EXPECT_FALSE(fakturaKey->isChangeable());
    const auto common = pkcs11::key(keys.at("My key (0A1B)"));
    EXPECT_EQ(common->keyId(), (zs::Bytes{0x0A, 0x1B}));
    EXPECT_EQ(common->algParamsOid(), TC26_A_256);
    EXPECT_EQ(common->id(), 0x1B);
    // Keys without a password run without asking for one.
    EXPECT_EQ(token->getCachedPassword("My key (0A1B)"), L"");

    // The next listing reads the moved block directly.
    token->updateKeysInfo();
    EXPECT_EQ(aliases(), expected);
}

// A key whose record cannot be used is left out, not listed again from its attributes; of two records
// with one alias the one found later stays.
TEST_F(TokenKeysTest, KeysWithoutAUsableRecord)
{
    auto labelWith = [](const zs::Bytes& payload) {
        MetaInfoContainer block;
        block.setMaxTries(16);
        block.setPayload(payload);
        return block.base64();
    };
    auto record = [](const std::string& alias, uint16_t systemId) {
        return TokenKeyRecord(alias, systemId, 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256,
                              PARAMS, 1, "rutoken_2")
            .data(TokenKeyRecord::PKCS11);
    };
    const std::vector<std::pair<CK_ATTRIBUTE_TYPE, zs::Bytes>> gost = {
        {CKA_GOSTR3410_PARAMS, TC26_A_256_DER}};
    // A password block without a record, as a key creation that stopped half-way leaves it.
    privateKey({1, 1}, labelWith({}), gost);
    // A record too short to read.
    privateKey({1, 2}, labelWith(zs::Bytes(11, 0x41)), gost);
    // A record whose alias is blank.
    privateKey({1, 3}, labelWith({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x20}), gost);
    // Two records with one alias.
    privateKey({1, 4}, labelWith(record("Дубль", 4)), gost);
    privateKey({1, 5}, labelWith(record("Дубль", 5)), gost);
    // A Faktura certificate without a common name gives no alias.
    const EngineKey nameless = engineKey("nameless", "/O=Morvane test", "0x0105");
    const zs::Bytes der = nameless.certificate.data();
    zs::Bytes value{0, 0, 0, 0};
    value.insert(value.end(), der.begin() + (der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2), der.end());
    create({{CKA_CLASS, pkcs11::DATA_VALUE}, {CKA_LABEL, pkcs11::FAKTURA_LABEL}, {CKA_VALUE, value}});
    privateKey({1, 6}, pkcs11::FAKTURA_LABEL, gost);
    create(
        {{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE}, {CKA_ID, {1, 6}}, {CKA_VALUE, halvesReversed(nameless.xy)}});

    token->updateKeysInfo();
    EXPECT_EQ(aliases(), std::vector<std::string>{"Дубль"});
    EXPECT_EQ(token->getKeys().at("Дубль")->systemId(), 5);
}

TEST_F(TokenKeysTest, CreateRenameRenumberAndDelete)
{
    const unsigned long objects = stub.objects();
    // A parameter set the token does not offer, or an algorithm it cannot sign with: nothing written.
    EXPECT_THROW(token->createNewKey("Ключ", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                     "1.2.643.2.2.35.2", "", L"pw"),
                 Gost3410ECParamsUnsupported);
    EXPECT_THROW(token->createNewKey("Ключ", 1, SHA256_WITH_RSA_ENCRYPTION, TC26_A_256, "", L"pw"),
                 UnsupportedAlgorithm);
    EXPECT_EQ(stub.calls("C_GenerateKeyPair"), 0u);
    EXPECT_EQ(stub.calls("C_SetAttributeValue"), 0u);
    EXPECT_EQ(stub.objects(), objects);

    token->createNewKey(" Главный бухгалтер ", 7, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256,
                        "ignored", L"pw");
    // The label is written twice: the password block, then the block with the record.
    EXPECT_EQ(stub.calls("C_SetAttributeValue"), 2u);
    EXPECT_EQ(stub.attribute("C_GenerateKeyPair.private", CKA_ID), (zs::Bytes{1, 1}));
    EXPECT_TRUE(stub.hasAttribute("C_GenerateKeyPair.private", CKA_DERIVE));
    EXPECT_EQ(aliases(), std::vector<std::string>{"Главный бухгалтер"});
    const auto key = token->findKeyByAlias("Главный бухгалтер", true);
    EXPECT_EQ(key->systemId(), 7);
    EXPECT_EQ(key->cryptoType(), "rutoken_2");
    EXPECT_TRUE(key->hasPassword());
    EXPECT_EQ(token->getCachedPassword(key->alias()), L"pw");

    token->changeKeyAlias(key, "Кассир");
    token->setKeyExternalId(token->findKeyByAlias("Кассир", true), 0x1122334455667788ULL);
    KeysToken fresh;
    fresh.setPin(L"1234");
    fresh.updateKeysInfo();
    const auto listed = fresh.findKeyByAlias("Кассир", true);
    EXPECT_EQ(listed->externalId(), 0x1122334455667788ULL);
    EXPECT_EQ(listed->systemId(), 7);
    EXPECT_TRUE(listed->hasPassword());
    // The password cache moved with the alias.
    EXPECT_EQ(token->getCachedPassword("Кассир"), L"pw");
    EXPECT_THROW(token->getCachedPassword("Главный бухгалтер"), PasswordRequired);

    // A key is found by its CKA_ID, after one refresh for a key made since the last listing.
    EXPECT_EQ(token->findKeyByCertificate({1, 1}, true)->alias(), "Кассир");
    privateKey({0x2A}, {}, {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}});
    const unsigned long listings = stub.calls("C_FindObjectsInit");
    EXPECT_EQ(token->findKeyByCertificate({0x2A}, true)->alias(), "2A");
    EXPECT_GT(stub.calls("C_FindObjectsInit"), listings);
    EXPECT_THROW(token->findKeyByCertificate({0x2B}, true), KeyNotFound);

    // The public key already gone: the private key still goes.
    const Pkcs11Token::KeyPtr cashier = token->findKeyByAlias("Кассир", true);
    {
        const pkcs11::Helper helper(module, 1, pkcs11::USER, bytes("1234"));
        helper.deleteObject(
            helper.findObjects({pkcs11::attribute(CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE)}).at(0));
    }
    token->deleteKey(cashier);
    EXPECT_EQ(aliases(), std::vector<std::string>{"2A"});
    EXPECT_EQ(nextKeyId(), (zs::Bytes{1, 1}));

    // Created by a JaCarta-like type: no CKA_DERIVE.
    KeysToken jacarta("jacarta_2");
    jacarta.setPin(L"1234");
    jacarta.createNewKey("J", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256, "", L"");
    EXPECT_FALSE(stub.hasAttribute("C_GenerateKeyPair.private", CKA_DERIVE));
}

TEST_F(TokenKeysTest, SignSendsTheLittleEndianDigestAndTheEngineAccepts)
{
    token->createNewKey("Подпись", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256, "", L"pw");
    const auto key = token->findKeyByAlias("Подпись", true);
    const zs::Bytes xy = token->getPublicKey(key);
    const std::vector<zs::Bytes> documents = {bytes("payment 1"), bytes("payment 2")};

    const unsigned long logins = stub.calls("C_Login");
    const auto signatures = token->sign(key, documents, false);
    EXPECT_EQ(stub.calls("C_Login") - logins, 1u);
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(stub.input("C_Sign", 0), gostengine::digest("md_gost12_256", documents[1]));
    const gostengine::KeyKind kind{GTC_GOST2012_256, 51};
    for (size_t i = 0; i < documents.size(); ++i) {
        const zs::Bytes hash = gostengine::digest("md_gost12_256", documents[i]);
        // The store hands out r||s; the engine reads s||r.
        EXPECT_TRUE(gostengine::verifies(kind, xy, hash, exchangeHalves(signatures[i]))) << i;
    }

    // Velmo mode asks the engine for the test set of GOST R 34.11-94.
    (void)token->sign(key, {documents[0]}, true);
    EXPECT_EQ(token->engine->calls.back(), GOST_R_3411_2012_256.name() + "|1.2.643.2.2.30.0");

    // No documents: one login, the password checked, nothing signed.
    const unsigned long signs = stub.calls("C_Sign");
    EXPECT_TRUE(token->sign(key, {}, false).empty());
    EXPECT_EQ(stub.calls("C_Login") - logins, 3u);
    EXPECT_EQ(stub.calls("C_Sign"), signs);
}

// Signing from several threads on one store: each operation keeps its own session to the end.
TEST_F(TokenKeysTest, ConcurrentSigningOnOneStore)
{
    token->createNewKey("Общий", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256, "", L"pw");
    const auto key = token->findKeyByAlias("Общий", true);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                try {
                    const auto signatures = token->sign(key, {bytes("doc " + std::to_string(t))}, false);
                    const auto messages =
                        token->cmsSign(key, {attributesFor(bytes("doc"), "261214053231Z")}, false);
                    if (signatures.size() != 1 || messages.size() != 1) {
                        ++failures;
                    }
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
}

// SHA keys hash the attribute set with the SHA variant of the message digest's length; the sets are
// hashed before any session opens.
TEST_F(TokenKeysTest, AttributeDigestsFollowTheMessageDigestLength)
{
    auto withDigest = [](size_t size) {
        pkcs9::Attributes attributes;
        attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
        attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(size, 0x5A)));
        return attributes;
    };
    const unsigned long sessions = stub.calls("C_OpenSession");
    const auto items =
        token->attributesWithDigest(SHA_1, {withDigest(32), withDigest(48), withDigest(20)}, false);
    ASSERT_EQ(items.size(), 3u);
    const std::vector<std::string> expected = {"SHA256|1.2.643.2.2.30.1", "SHA384|1.2.643.2.2.30.1",
                                               "SHA1|1.2.643.2.2.30.1"};
    EXPECT_EQ(token->engine->calls, expected);
    EXPECT_EQ(items[0].second, gostengine::digest("SHA256", withDigest(32).derEncoding()));
    EXPECT_EQ(items[1].first.derEncoding(), withDigest(48).derEncoding());

    EXPECT_ANY_THROW(token->attributesWithDigest(SHA_1, {withDigest(32), withDigest(33)}, false));
    EXPECT_ANY_THROW(token->attributesWithDigest(SHA_256, {pkcs9::Attributes()}, false));
    // GOST keys take their own digest, whatever the length.
    token->engine->calls.clear();
    (void)token->attributesWithDigest(GOST_R_3411_2012_256, {withDigest(64)}, true);
    EXPECT_EQ(token->engine->calls,
              std::vector<std::string>{GOST_R_3411_2012_256.name() + "|1.2.643.2.2.30.0"});
    EXPECT_EQ(stub.calls("C_OpenSession"), sessions);
}

TEST_F(TokenKeysTest, WrongCachedPasswordStopsSignButNotCmsSign)
{
    token->createNewKey("Ключ", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256, "", L"pw");
    const auto key = token->findKeyByAlias("Ключ", true);
    token->setCachedPassword(key->alias(), L"wrong");
    const CK_OBJECT_HANDLE handle = [&] {
        pkcs11::Helper helper(module, 1, pkcs11::USER, bytes("1234"));
        return helper.findKeyObject({1, 1}, pkcs11::PRIVATE_KEY_VALUE);
    }();
    auto failedTries = [&] {
        const pkcs11::Helper helper(module, 1, pkcs11::USER, bytes("1234"));
        const zs::Bytes label = helper.readAttribute(handle, CKA_LABEL);
        return MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                                 false)
            .failedTries();
    };
    const unsigned long signs = stub.calls("C_Sign");
    EXPECT_THROW(token->sign(key, {bytes("doc")}, false), InvalidPassword);
    EXPECT_EQ(failedTries(), 1);
    EXPECT_EQ(stub.calls("C_Sign"), signs);
    const auto messages = token->cmsSign(key, {attributesFor(bytes("doc"), "261214053231Z")}, false);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(failedTries(), 1);

    token->deleteCachedPassword(key->alias());
    EXPECT_THROW(token->cmsSign(key, {attributesFor(bytes("doc"), "261214053231Z")}, false),
                 PasswordRequired);
}

TEST_F(TokenKeysTest, CmsFromTheTokenVerifiesUnderTheEngine)
{
    // A key written to the token whose certificate openssl made, listed as a Faktura key.
    const EngineKey signer = engineKey("signer", "/CN=Token signer/O=Morvane test", "0x0A0B0C");
    const zs::Bytes der = signer.certificate.data();
    zs::Bytes value{0, 0, 0, 0};
    value.insert(value.end(), der.begin() + 4, der.end()); // a certificate of 256 bytes or more
    ASSERT_EQ(der[1], 0x82);
    create({{CKA_CLASS, pkcs11::DATA_VALUE}, {CKA_LABEL, pkcs11::FAKTURA_LABEL}, {CKA_VALUE, value}});
    zs::Bytes d = signer.d;
    std::reverse(d.begin(), d.end());
    privateKey({0x01, 0x05}, pkcs11::FAKTURA_LABEL, {{CKA_GOSTR3410_PARAMS, TC26_A_256_DER}, {CKA_VALUE, d}});
    create({{CKA_CLASS, pkcs11::PUBLIC_KEY_VALUE},
            {CKA_ID, {0x01, 0x05}},
            {CKA_VALUE, halvesReversed(signer.xy)}});
    token->updateKeysInfo();
    const auto key = token->findKeyByAlias("Token signer", true);

    const std::vector<zs::Bytes> contents = {bytes("first order\n"), bytes("second order\n")};
    const auto messages = token->cmsSign(
        key, {attributesFor(contents[0], "261214053231Z"), attributesFor(contents[1], "261214053232Z")},
        false);
    ASSERT_EQ(messages.size(), 2u);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        ossltest::writeFile("token.cms", messages[i].derEncoding(true));
        ossltest::writeFile("content.bin", contents[i]);
        EXPECT_TRUE(ossltest::openssl("cms -verify -engine gost -binary -noverify -inform DER -in token.cms "
                                      "-content content.bin -out verified.bin"));
        // Each message carries its own attributes: the other content does not verify.
        ossltest::writeFile("content.bin", contents[1 - i]);
        EXPECT_FALSE(ossltest::openssl("cms -verify -engine gost -binary -noverify -inform DER -in token.cms "
                                       "-content content.bin -out verified.bin"));
    }
    // By certificate alone: the private key found through the public key the certificate carries.
    {
        const Pkcs11Token::TokenSession session(token.get());
        const auto items = token->attributesWithDigest(GOST_R_3411_2012_256,
                                                       {attributesFor(contents[0], "261214053233Z")}, false);
        const auto byCertificate = token->groupSign(signer.certificate, items, false);
        ASSERT_EQ(byCertificate.size(), 1u);
        ossltest::writeFile("token.cms", byCertificate[0].derEncoding(true));
        ossltest::writeFile("content.bin", contents[0]);
        EXPECT_TRUE(ossltest::openssl("cms -verify -engine gost -binary -noverify -inform DER -in token.cms "
                                      "-content content.bin -out verified.bin"));
    }
    // The digest of the attribute set went to the token as libcrypto gives it.
    EXPECT_EQ(stub.input("C_Sign", 0),
              gostengine::digest("md_gost12_256", attributesFor(contents[0], "261214053233Z").derEncoding()));
}

// ---- Several stores on one token ----------------------------------------------------------------

// A login belongs to the token: four stores of one token, each used by a thread of its own (as the
// library sessions of one client are), sign and list certificates at once. No login may fail on
// another store's login, and no operation may lose its login to another store's logout (the key
// and the certificate are private objects, which a session sees only while logged in).
TEST_F(TokenKeysTest, ConcurrentStoresOfOneTokenKeepTheirLogins)
{
    token->createNewKey("Общий", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, TC26_A_256, "", L"pw");
    std::ifstream in(MORVANE_TEST_DATA "/x509/gost2012_256_a.der", std::ios::binary);
    const zs::Bytes certificate{std::istreambuf_iterator<char>(in), {}};
    (void)token->importUserCertificate(token->findKeyByAlias("Общий", true), certificate);

    constexpr int STORES = 4;
    std::vector<std::unique_ptr<KeysToken>> stores;
    std::vector<KeyStore::KeyPtr> keys;
    for (int i = 0; i < STORES; ++i) {
        stores.push_back(std::make_unique<KeysToken>());
        stores.back()->setPin(L"1234");
        keys.push_back(stores.back()->findKeyByAlias("Общий", false));
        stores.back()->setKeyPassword(keys.back(), L"pw");
    }
    const unsigned long logins = stub.calls("C_Login");
    std::atomic<int> failures = 0;
    std::vector<std::string> errors(STORES);
    std::vector<std::thread> threads;
    for (int t = 0; t < STORES; ++t) {
        threads.emplace_back([&, t] {
            KeysToken& store = *stores[static_cast<size_t>(t)];
            const auto& key = keys[static_cast<size_t>(t)];
            for (int i = 0; i < 15; ++i) {
                try {
                    const auto signatures = store.sign(key, {bytes("doc " + std::to_string(t))}, false);
                    const auto messages =
                        store.cmsSign(key, {attributesFor(bytes("doc"), "261214053231Z")}, false);
                    const auto listed = store.certificateList(CERT_USER);
                    if (signatures.size() != 1 || messages.size() != 1 || listed.size() != 1) {
                        ++failures;
                    }
                } catch (const std::exception& e) {
                    ++failures;
                    errors[static_cast<size_t>(t)] = e.what();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0) << errors[0] << " | " << errors[1] << " | " << errors[2] << " | " << errors[3];
    // Each operation still sends one login and one logout of its own.
    EXPECT_EQ(stub.calls("C_Login") - logins, 3u * STORES * 15);
    EXPECT_EQ(stub.calls("C_Login"), stub.calls("C_Logout"));
}

} // namespace

} // namespace tokens_pkcs11tokenkeys_test
