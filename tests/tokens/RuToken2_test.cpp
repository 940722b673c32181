// The Rutoken ECP stores against the Rutoken stand-in module: identity from the serial, the
// extended token information, PIN bytes, mechanisms, RSA keys (checked by libcrypto),
// verification on the token and the digest engines (checked by OpenSSL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Pkcs11Exception.h"
#include "gost_testcore.h"
#include "pki/AlgorithmIds.h"
#include "provider/DigestEngineFactory.h"
#include "tests/tokens/DigestOracle.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/RsaRecover.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tests/tokens/VardoCardBench.h"
#include "tokens/DeviceErrors.h"
#include "tokens/DigestPkcs11.h"
#include "tokens/DigestVizizo.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/RuToken2.h"
#include "tokens/RutokenModels.h"
#include "tokens/TokenSerial.h"
#include "tokens/TokenVerifyEngines.h"

namespace tokens_rutoken2_test {

namespace {

using p11test::bytes;

// A key made by the test core; OpenSSL's GOST engine gives its public key and signs.
struct EngineSignature
{
    zs::Bytes publicKey; // X||Y big-endian
    zs::Bytes signature; // r||s
};

EngineSignature engineSignature(int paramId, const zs::Bytes& data)
{
    const gostengine::KeyKind kind{GTC_GOST2012_256, paramId};
    zs::Bytes d(32);
    zs::Bytes unused(64);
    if (gtc_keygen(gtc_curve_by_id(paramId), d.data(), unused.data()) != GTC_OK) {
        throw std::runtime_error("gtc_keygen");
    }
    const zs::Bytes sr = gostengine::sign(kind, d, gostengine::digest("md_gost12_256", data));
    zs::Bytes rs(sr.begin() + 32, sr.end());
    rs.insert(rs.end(), sr.begin(), sr.begin() + 32);
    return {gostengine::publicKey(kind, d), rs};
}

constexpr const char* READER = "Aktiv Rutoken ECP 00 00";
const unsigned char SERIAL_MATCH[8] = {0xAA, 0xBB, 0xCC, 0xDD, 0x0A, 0x1B, 0x2C, 0x3D};

CK_TOKEN_INFO infoWithSerial(const std::string& serial)
{
    CK_TOKEN_INFO info{};
    std::memset(info.serialNumber, ' ', sizeof(info.serialNumber));
    std::memcpy(info.serialNumber, serial.data(), serial.size());
    return info;
}

TEST(RutokenSerialTest, IdAndModuleSerialFromTheSerialField)
{
    struct Row
    {
        std::string field;
        zs::Bytes serial;
        std::string id;
        std::string moduleSerial;
    };
    const std::vector<Row> rows{
        {"0A1B2C3D", {0x0A, 0x1B, 0x2C, 0x3D}, "0169552957", "0A1B2C3D"},
        {"a1b2c3d", {0x0A, 0x1B, 0x2C, 0x3D}, "0169552957", "0A1B2C3D"},
        {"FFFFFFFF01", {0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "4294967295", "FFFFFFFF"},
        {"", {}, "0000000000", "00000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        const zs::Bytes serial = rutoken::serialData(infoWithSerial(row.field));
        EXPECT_EQ(serial, row.serial);
        EXPECT_EQ(rutoken::storeId(serial), row.id);
        EXPECT_EQ(rutoken::pkcs11Serial(row.id), row.moduleSerial);
    }
}

TEST(RutokenSerialTest, ShortOrBrokenSerialsAreRefused)
{
    // One to three bytes cannot make the four-byte id.
    for (const zs::Bytes& serial : {zs::Bytes{0x0A}, zs::Bytes{0x0A, 0x1B, 0x2C}}) {
        EXPECT_THROW(rutoken::storeId(serial), DeviceNotInitialized);
    }
    EXPECT_THROW(rutoken::serialData(infoWithSerial("0A1G")), std::invalid_argument);
    EXPECT_THROW(rutoken::pkcs11Serial("ab12"), std::invalid_argument);
    EXPECT_THROW(rutoken::pkcs11Serial("99999999999999999999999"), std::out_of_range);
}

class RutokenStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { control.oneToken(READER, "0A1B2C3D"); }

    void TearDown() override { EXPECT_EQ(control.sessions(0), 0u); }

    // A store with the PIN given and the key password cached.
    std::unique_ptr<rttest::WithLibcryptoDigests<RuToken2>> openStore()
    {
        auto store = std::make_unique<rttest::WithLibcryptoDigests<RuToken2>>(READER);
        store->setPin(L"1234");
        return store;
    }

    rttest::RtControl control;
};

TEST_F(RutokenStoreTest, ModelsTakeTheirIdsAndTheSerial)
{
    struct Row
    {
        std::function<std::unique_ptr<RuToken2>()> make;
        std::string cryptoType;
        std::string chipType;
        PACKAGE package;
    };
    const std::vector<Row> rows{
        {[] { return std::make_unique<RuToken2>(READER); }, "rutoken_2", "RUTOKEN_ECP_2",
         PACKAGE_RUTOKEN_ECP_2},
        {[] { return std::make_unique<RuToken2100>(READER); }, "rutoken_2100", "RUTOKEN_ECP_2",
         PACKAGE_RUTOKEN_ECP_2_2100},
        {[] { return std::make_unique<RuToken3000>(READER); }, "rutoken_3000", "RUTOKEN_ECP_2",
         PACKAGE_RUTOKEN_ECP_2_3000},
        {[] { return std::make_unique<RuToken3>(READER); }, "rutoken_3", "RUTOKEN_ECP_3",
         PACKAGE_RUTOKEN_ECP_3},
        {[] { return std::make_unique<RuToken3220>(READER); }, "rutoken_3220", "RUTOKEN_ECP_3",
         PACKAGE_RUTOKEN_ECP_3_3220},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cryptoType);
        const auto store = row.make();
        EXPECT_EQ(store->cryptoType(), row.cryptoType);
        EXPECT_EQ(store->chipType(), row.chipType);
        EXPECT_EQ(store->package(), row.package);
        EXPECT_EQ(store->id(), "0169552957");
        EXPECT_EQ(store->pkcs11Serial(), "0A1B2C3D");
        EXPECT_TRUE(store->hasPinCode());
    }
}

TEST_F(RutokenStoreTest, ExtendedRecordSetsTheDefaultPinMark)
{
    // A second slot whose record carries another serial is read too but changes nothing.
    control.configure(2, "description", "Aktiv Rutoken ECP 00 01");
    control.configure(2, "serial", "11223344");
    const unsigned char other[8] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};

    control.extended(1, 0x0, SERIAL_MATCH, 1);
    control.extended(2, 0x8, other, 1);
    EXPECT_TRUE(RuToken2(READER).isUserPinDefault());
    EXPECT_EQ(control.extendedCalls(), 2u);

    control.extended(1, 0x8 | 0x1, SERIAL_MATCH, 1);
    control.extended(2, 0x0, other, 1);
    EXPECT_FALSE(RuToken2(READER).isUserPinDefault());

    // The last four bytes are compared, not the first.
    const unsigned char leading[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0, 0, 0, 0};
    control.extended(1, 0x0, leading, 1);
    EXPECT_FALSE(RuToken2(READER).isUserPinDefault());
}

TEST_F(RutokenStoreTest, FailingOrShortTokensLeaveNoStore)
{
    control.extendedFails(CKR_DEVICE_ERROR);
    EXPECT_THROW(RuToken2{READER}, pkcs11::Exception);
    control.resetExtended();

    control.configure(1, "serial", "0A1B2C");
    EXPECT_THROW(RuToken2{READER}, DeviceNotInitialized);

    control.configure(1, "description", "Another Reader 00 00");
    EXPECT_THROW(RuToken2{READER}, DeviceNotFound);
}

TEST_F(RutokenStoreTest, PinTravelsAsCp1251)
{
    // "Пин1" in Windows-1251.
    control.configure(1, "pin", "\xCF\xE8\xED\x31");
    RuToken2 store(READER);
    EXPECT_EQ(store.makePasswordHash(L"Пин1"), (zs::Bytes{0xCF, 0xE8, 0xED, 0x31}));
    store.setPin(L"Пин1");
    EXPECT_EQ(control.input("C_Login", 0), (zs::Bytes{0xCF, 0xE8, 0xED, 0x31}));
}

TEST_F(RutokenStoreTest, MechanismsAndParameterSets)
{
    RuToken2 store(READER);
    EXPECT_EQ(store.signAlgorithm(GOST_R_3410_2012_256), CKM_GOSTR3410);
    EXPECT_EQ(store.signAlgorithm(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN), CKM_GOSTR3410);
    EXPECT_EQ(store.signAlgorithm(GOST_R_3410_2012_512), 0xD4321006UL);
    EXPECT_EQ(store.signAlgorithm(RSA_ENCRYPTION), CKM_RSA_PKCS);
    for (const AlgorithmId& refused : {GOST_R_3410_2001, GOST_R_3410_2001_GOST_R_3411_1994, SHA_256}) {
        try {
            store.signAlgorithm(refused);
            ADD_FAILURE() << refused.name();
        } catch (const UnsupportedAlgorithm& e) {
            EXPECT_EQ(e.algorithm(), refused.name());
        }
    }
    const GostParamsMap expected{{0x10, "1.2.840.113549.1.1.1"}, {0x20, "1.2.643.2.2.35.1"},
                                 {0x30, "1.2.643.2.2.35.2"},     {0x40, "1.2.643.2.2.35.3"},
                                 {0x50, "1.2.643.7.1.2.1.2.1"},  {0x60, "1.2.643.7.1.2.1.2.2"}};
    EXPECT_EQ(store.getGost3410AlgParams(), expected);
}

TEST_F(RutokenStoreTest, RsaKeySignsTheBareDigest)
{
    auto store = openStore();
    store->createNewRsaKey("rsa", 7, L"secret", 1024);
    const auto key = store->findKeyByAlias("rsa", true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(pkcs11::key(key)->keyId(), (zs::Bytes{0x01, 0x01}));
    EXPECT_EQ(key->signAlgorithm(), RSA_ENCRYPTION);
    EXPECT_EQ(key->algParamsOid(), "1.2.840.113549.1.1.1");
    EXPECT_EQ(key->systemId(), 7);
    EXPECT_EQ(control.attribute("C_GenerateKeyPair.public", CKA_MODULUS_BITS), pkcs11::ulongValue(1024));

    const RsaPublicKey publicKey = store->getRsaPublicKey(key);
    EXPECT_EQ(publicKey.modulus.size(), 128u);
    EXPECT_EQ(publicKey.exponent, 65537u);

    const zs::Bytes document = bytes("платёжное поручение");
    const auto signatures = store->rsaSign(key, {document, bytes("second")}, {SHA_256, SHA_1});
    ASSERT_EQ(signatures.size(), 2u);
    // libcrypto opens the signatures to the bare digests: no DigestInfo inside.
    EXPECT_EQ(rsarecover::recover(publicKey.modulus, publicKey.exponentData(), signatures[0]),
              libcrypto::digest("SHA256", document));
    EXPECT_EQ(rsarecover::recover(publicKey.modulus, publicKey.exponentData(), signatures[1]),
              libcrypto::digest("SHA1", bytes("second")));

    EXPECT_TRUE(store->verifyRsaSign(document, signatures[0], publicKey, SHA_256));
    EXPECT_FALSE(store->verifyRsaSign(bytes("other"), signatures[0], publicKey, SHA_256));
    EXPECT_FALSE(store->verifyRsaSign(document, signatures[0], publicKey, SHA_1));

    // The next key takes the next free number; the password guards it.
    store->createNewRsaKey("rsa2", 7, L"secret", 2048);
    EXPECT_EQ(pkcs11::key(store->findKeyByAlias("rsa2", true))->keyId(), (zs::Bytes{0x01, 0x02}));
}

TEST_F(RutokenStoreTest, RsaKeySizesOutsideTheRangeCreateNothing)
{
    auto store = openStore();
    const unsigned long objects = control.objects();
    for (const uint16_t bits : {1000, 4352, 256, 4095}) {
        SCOPED_TRACE(bits);
        try {
            store->createNewRsaKey("rsa", 1, L"secret", bits);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Некорректные параметры модуля для RSA");
        }
    }
    EXPECT_EQ(control.objects(), objects);
    EXPECT_EQ(control.calls("C_GenerateKeyPair"), 0u);
}

TEST_F(RutokenStoreTest, RsaSignWithTooFewAlgorithmsStopsBeforeLogin)
{
    auto store = openStore();
    const auto key = std::make_shared<pkcs11::KeyRecord>("rsa", 1, RSA_ENCRYPTION, "1.2.840.113549.1.1.1",
                                                         store->getGost3410AlgParams(), "rutoken_2",
                                                         zs::Bytes{0x01, 0x01});
    const unsigned long logins = control.calls("C_Login");
    EXPECT_THROW(store->rsaSign(key, {bytes("a"), bytes("b")}, {SHA_256}), std::out_of_range);
    EXPECT_EQ(control.calls("C_Login"), logins);
}

TEST_F(RutokenStoreTest, RsaVerificationRefusesEmptyInput)
{
    RuToken2 store(READER);
    const RsaPublicKey key{zs::Bytes(128, 0xC1), 65537};
    EXPECT_THROW(store.verifyRsaSign({}, bytes("s"), key, SHA_256), std::runtime_error);
    EXPECT_THROW(store.verifyRsaSign(bytes("d"), {}, key, SHA_256), std::runtime_error);
    EXPECT_THROW(store.verifyRsaSign(bytes("d"), bytes("s"), RsaPublicKey{}, SHA_256), PublicKeyEmpty);
    EXPECT_EQ(control.calls("C_OpenSession"), 0u);
}

TEST_F(RutokenStoreTest, GostVerificationRunsOnTheTokenWithoutLogin)
{
    rttest::WithLibcryptoDigests<RuToken2> store(READER);
    const zs::Bytes data = bytes("document");
    const zs::Bytes publicKey(64, 0x11);
    // The stand-in accepts its placeholder signature, which the helper receives with halves swapped.
    zs::Bytes accepted(64);
    for (size_t i = 0; i < 64; ++i) {
        accepted[(i + 32) % 64] = static_cast<uint8_t>(i);
    }
    const unsigned long objects = control.objects();

    EXPECT_TRUE(
        store.verifySign(data, accepted, publicKey, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false));
    EXPECT_EQ(control.input("C_Verify", 0), libcrypto::digest("md_gost12_256", data));
    EXPECT_FALSE(control.hasAttribute("C_CreateObject", CKA_TOKEN));
    zs::Bytes rejected = accepted;
    rejected[0] ^= 1;
    EXPECT_FALSE(
        store.verifySign(data, rejected, publicKey, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false));

    EXPECT_EQ(control.calls("C_Login"), 0u);
    EXPECT_EQ(control.objects(), objects);
    EXPECT_EQ(store.engine->calls.front(), GOST_R_3411_2012_256.name() + "|" + gost3411::paramSet(false));
}

TEST_F(RutokenStoreTest, EngineSignatureVerifiesOnTheToken)
{
    rttest::WithLibcryptoDigests<RuToken2> store(READER);
    const zs::Bytes data = bytes("платёжное поручение");
    // CryptoPro B and TC26 A.
    for (const auto& [paramId, oid] :
         {std::pair{13, "1.2.643.2.2.35.2"}, std::pair{51, "1.2.643.7.1.2.1.1.1"}}) {
        SCOPED_TRACE(oid);
        const EngineSignature signedData = engineSignature(paramId, data);
        EXPECT_TRUE(store.verifySign(data, signedData.signature, signedData.publicKey, GOST_R_3410_2012_256,
                                     oid, false));
        EXPECT_FALSE(store.verifySign(bytes("other"), signedData.signature, signedData.publicKey,
                                      GOST_R_3410_2012_256, oid, false));
    }
}

TEST_F(RutokenStoreTest, DigestEngineIsTheSoftwareSlotElseTheTokensModule)
{
    // The token sits in the second slot, so the fallback has to find it by its serial.
    control.configure(1, "description", "Another Reader 00 00");
    control.configure(1, "serial", "11223344");
    control.configure(2, "description", READER);
    control.configure(2, "serial", "0A1B2C3D");
    {
        const vardotest::ModuleView vardo; // the system module is present
        RuToken2 store(READER);
        EXPECT_NE(std::dynamic_pointer_cast<DigestVizizo>(store.digestEngine()), nullptr);
    }

    setZoVedVizizoPkcs11Path("/nonexistent");
    RuToken2 store(READER);
    const auto engine = std::dynamic_pointer_cast<DigestPkcs11>(store.digestEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->slot(), 2u);
    EXPECT_EQ(engine->mode(), pkcs11::PUBLIC);
    const zs::Bytes data = bytes("платёжное поручение");
    EXPECT_EQ(engine->digest(data, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, ""),
              digestoracle::digest("md_gost12_256", data));
    zs::Bytes sha256 = digestoracle::digest("SHA256", data);
    std::reverse(sha256.begin(), sha256.end());
    EXPECT_EQ(engine->digest(data, SHA_256, DigestByteOrder::BIG, ""), sha256);
    EXPECT_EQ(control.calls("C_Login"), 0u);
}

TEST_F(RutokenStoreTest, FindRutokenEcpTakesTheFirstEcpSlot)
{
    control.configure(2, "description", "Aktiv Rutoken ECP 00 01");
    control.configure(3, "description", "Aktiv Rutoken ECP 00 02");
    control.extended(1, 0, SERIAL_MATCH, 0);
    control.extended(2, 0, SERIAL_MATCH, 1);
    control.extended(3, 0, SERIAL_MATCH, 1);
    EXPECT_EQ(findRutokenEcp(), 2u);

    // The digest engine of the Rutoken crypto types digests on that slot.
    installTokenVerifyEngines();
    for (const char* cryptoType : {"rutoken_2", "rutoken_3220"}) {
        SCOPED_TRACE(cryptoType);
        const auto engine = std::dynamic_pointer_cast<DigestPkcs11>(getDigestEngine(cryptoType));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->slot(), 2u);
        EXPECT_EQ(engine->digest(bytes("abc"), GOST_R_3411_2012_512, DigestByteOrder::LITTLE, ""),
                  digestoracle::digest("md_gost12_512", bytes("abc")));
    }

    control.extended(2, 0, SERIAL_MATCH, 0);
    control.extended(3, 0, SERIAL_MATCH, 0);
    EXPECT_THROW(findRutokenEcp(), DeviceNotFound);
}

} // namespace

} // namespace tokens_rutoken2_test
