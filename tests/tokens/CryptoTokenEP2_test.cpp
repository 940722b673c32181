// The JaCarta GOST store against the JaCarta stand-in module, found by the system's library
// search: slot by reader and model, identity, the helper library, PIN bytes, mechanisms, digest
// engines and verification without any administrator login.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/DynamicLibrary.h"
#include "common/Pkcs11Exception.h"
#include "gost_testcore.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "provider/DigestEngineFactory.h"
#include "tests/tokens/DigestOracle.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tests/tokens/VardoCardBench.h"
#include "tokens/CryptoTokenEP2.h"
#include "tokens/DigestPkcs11.h"
#include "tokens/HelperLibrary.h"
#include "tokens/TokenVerifyEngines.h"

namespace tokens_cryptotokenep2_test {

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

constexpr const char* READER_A = "Aladdin JaCarta 00 00";
constexpr const char* READER_B = "Aladdin JaCarta 01 00";
constexpr const char* MODEL = "JaCarta GOST 2.0";

class JacartaStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.reset();
        configureSlot(1, READER_A, "ab12cd34", MODEL);
    }

    void TearDown() override { EXPECT_EQ(control.sessions(0), 0u); }

    void configureSlot(CK_SLOT_ID slot, const char* reader, const char* serial, const char* model)
    {
        control.configure(slot, "description", reader);
        control.configure(slot, "serial", serial);
        control.configure(slot, "model", model);
    }

    // Found by the system's library search, as the store loads it.
    p11test::StubControl control{dll::makeLibraryName("jcPKCS11-2")};
};

TEST_F(JacartaStoreTest, IdentityOfTheTokenInTheReader)
{
    control.configure(1, "flags", "0x40408"); // PIN initialised, user PIN locked
    CryptoTokenEP2 store(READER_A);
    EXPECT_EQ(store.id(), "AB12CD34");
    EXPECT_EQ(store.pkcs11Serial(), "AB12CD34");
    EXPECT_EQ(store.cryptoType(), "jacarta_2");
    EXPECT_EQ(store.chipType(), "JACARTA_GOST");
    EXPECT_EQ(store.package(), PACKAGE_JACARTA_GOST_2);
    EXPECT_EQ(store.name(), READER_A);
    EXPECT_TRUE(store.hasPinCode());
    EXPECT_TRUE(store.isUserPinBlocked());
    EXPECT_FALSE(store.isAdminPinBlocked());
    EXPECT_NE(CryptoTokenEP2::helperLibrary().loaded(), nullptr);

    control.configure(1, "flags", "0x400000");
    CryptoTokenEP2 noPin(READER_A);
    EXPECT_FALSE(noPin.hasPinCode());
    EXPECT_TRUE(noPin.isAdminPinBlocked());
}

TEST_F(JacartaStoreTest, EachReaderFindsItsOwnSlot)
{
    // Slot 1 holds another token model in the first reader: skipped.
    configureSlot(1, READER_A, "00000001", "Other token");
    configureSlot(2, READER_A, "aaaa0002", MODEL);
    configureSlot(3, READER_B, "bbbb0003", MODEL);
    EXPECT_EQ(CryptoTokenEP2(READER_A).id(), "AAAA0002");
    EXPECT_EQ(CryptoTokenEP2(READER_B).id(), "BBBB0003");
    // The reader plays no part here: always the first JaCarta.
    EXPECT_EQ(findCryptoTokenEP2(), 2u);
}

TEST_F(JacartaStoreTest, NoMatchingTokenIsNotFound)
{
    EXPECT_THROW(CryptoTokenEP2("Another Reader 00 00"), DeviceNotFound);
    configureSlot(1, READER_A, "        ", MODEL);
    EXPECT_THROW(CryptoTokenEP2{READER_A}, DeviceNotFound);
    configureSlot(1, READER_A, "ab12cd34", "JaCarta GOST 1.0");
    EXPECT_THROW(CryptoTokenEP2{READER_A}, DeviceNotFound);
    EXPECT_THROW(findCryptoTokenEP2(), DeviceNotFound);
    control.inject("C_GetTokenInfo", CKR_DEVICE_ERROR, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(CryptoTokenEP2{READER_A}, pkcs11::Exception);
}

TEST_F(JacartaStoreTest, DigestEnginesDigestOnTheTokensSlot)
{
    configureSlot(1, READER_B, "bbbb0001", MODEL);
    configureSlot(2, READER_A, "aaaa0002", MODEL);
    const zs::Bytes data = bytes("платёжное поручение");
    const zs::Bytes expected = digestoracle::digest("md_gost12_256", data);

    // The store's own engine: its slot, found by its serial.
    CryptoTokenEP2 store(READER_A);
    const auto engine = std::dynamic_pointer_cast<DigestPkcs11>(store.digestEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->slot(), 2u);
    EXPECT_EQ(engine->mode(), pkcs11::PUBLIC);
    EXPECT_EQ(engine->digest(data, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, ""), expected);

    // The crypto type's engine: the first JaCarta, whatever its reader.
    installTokenVerifyEngines();
    const auto first = std::dynamic_pointer_cast<DigestPkcs11>(getDigestEngine("jacarta_2"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slot(), 1u);
    EXPECT_EQ(first->digest(data, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, ""), expected);
    EXPECT_EQ(control.calls("C_Login"), 0u);
}

TEST(JacartaHelperLibraryTest, ConcurrentFailedLoadIsRetriedAndOneHandleIsKept)
{
    HelperLibrary library;
    EXPECT_THROW(library.load(dll::makeLibraryName("jckt2_missing")), LoadLibraryError);
    EXPECT_EQ(library.loaded(), nullptr);

    std::vector<std::shared_ptr<DynamicLibrary>> handles(8);
    std::vector<std::thread> threads;
    for (auto& handle : handles) {
        threads.emplace_back([&library, &handle] { handle = library.load(dll::makeLibraryName("jckt2")); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::set<std::shared_ptr<DynamicLibrary>> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_EQ(*distinct.begin(), library.loaded());
    EXPECT_NE(library.loaded(), nullptr);
}

// The loader reads the library path when a process starts, so the store runs in a child process
// whose path holds the module but not the helper library; the helper appears between two tries.
TEST(JacartaHelperLibraryTest, StoreWithoutTheHelperLibraryIsNotMadeAndTheNextOneRetries)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* CHILD_FOLDER = "MORVANE_TEST_JACARTA_MODULE_ONLY";
    const std::filesystem::path stand_ins = p11test::binaryDir() + "/testbed/jcstub";
    const std::string helper = dll::makeLibraryName("jckt2");
    const std::string module = dll::makeLibraryName("jcPKCS11-2");

    const char* inherited = std::getenv(CHILD_FOLDER);
    std::string folder = inherited != nullptr ? inherited : "";
    const char* pathVariable = std::getenv("LD_LIBRARY_PATH");
    const std::string libraryPath = pathVariable != nullptr ? pathVariable : "";
    if (inherited == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "jacarta-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::create_symlink(stand_ins / module, std::filesystem::path(folder) / module);
        std::string childPath = folder;
        std::stringstream parts(libraryPath);
        for (std::string part; std::getline(parts, part, ':');) {
            if (!part.empty() && std::filesystem::path(part) != stand_ins) {
                childPath += ":" + part;
            }
        }
        setenv("LD_LIBRARY_PATH", childPath.c_str(), 1);
        setenv(CHILD_FOLDER, folder.c_str(), 1);
    }

    const auto child = [&] {
        p11test::StubControl control{module};
        control.reset();
        control.configure(1, "description", READER_A);
        control.configure(1, "serial", "ab12cd34");
        control.configure(1, "model", MODEL);
        int failures = 0;
        try {
            CryptoTokenEP2 store(READER_A);
            failures |= 1;
        } catch (const LoadLibraryError&) {
        }
        failures |= CryptoTokenEP2::helperLibrary().loaded() != nullptr ? 2 : 0;
        std::filesystem::create_symlink(stand_ins / helper, std::filesystem::path(folder) / helper);
        try {
            CryptoTokenEP2 store(READER_A);
            failures |= CryptoTokenEP2::helperLibrary().loaded() == nullptr ? 4 : 0;
        } catch (const std::exception&) {
            failures |= 8;
        }
        std::_Exit(failures);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");

    setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
    unsetenv(CHILD_FOLDER);
    std::filesystem::remove_all(folder);
}

TEST_F(JacartaStoreTest, PinTravelsAsUtf8)
{
    control.configure(1, "pin", "Пин-код1");
    CryptoTokenEP2 store(READER_A);
    store.setPin(L"Пин-код1");
    EXPECT_EQ(control.input("C_Login", 0), bytes("Пин-код1"));
}

TEST_F(JacartaStoreTest, SignsWithGost2012Of256BitsOnly)
{
    CryptoTokenEP2 store(READER_A);
    EXPECT_EQ(store.signAlgorithm(GOST_R_3410_2012_256), CKM_GOSTR3410);
    EXPECT_EQ(store.signAlgorithm(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN), CKM_GOSTR3410);
    for (const AlgorithmId& refused : {GOST_R_3410_2001, GOST_R_3410_2012_512, RSA_ENCRYPTION}) {
        try {
            store.signAlgorithm(refused);
            ADD_FAILURE() << refused.name();
        } catch (const UnsupportedAlgorithm& e) {
            EXPECT_EQ(e.algorithm(), refused.name());
        }
    }
    EXPECT_EQ(store.getGost3410AlgParams(), (GostParamsMap{{0x20, "1.2.643.2.2.35.1"}}));
}

TEST_F(JacartaStoreTest, VerifiesInAPublicSessionWithASessionKey)
{
    rttest::WithLibcryptoDigests<CryptoTokenEP2> store(READER_A);
    const zs::Bytes data = bytes("document");
    const zs::Bytes publicKey(64, 0x11);
    // The stand-in's placeholder signature, as the helper receives it (halves swapped).
    zs::Bytes accepted(64);
    for (size_t i = 0; i < 64; ++i) {
        accepted[(i + 32) % 64] = static_cast<uint8_t>(i);
    }
    const unsigned long objects = control.objects();

    EXPECT_TRUE(store.verifySign(data, accepted, publicKey, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", false));
    EXPECT_EQ(control.input("C_Verify", 0), libcrypto::digest("md_gost12_256", data));
    EXPECT_EQ(control.attribute("C_CreateObject", CKA_TOKEN), pkcs11::FALSE_VALUE);
    EXPECT_EQ(control.attribute("C_CreateObject", CKA_PRIVATE), pkcs11::FALSE_VALUE);
    EXPECT_EQ(control.attribute("C_CreateObject", CKA_GOSTR3411_PARAMS),
              der::encode(ObjectIdentifier(GOST_R_3411_2012_256.oid())));
    zs::Bytes rejected = accepted;
    rejected[3] ^= 1;
    EXPECT_FALSE(
        store.verifySign(data, rejected, publicKey, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", false));

    // No login of any kind, and nothing stays on the card.
    EXPECT_EQ(control.calls("C_Login"), 0u);
    EXPECT_EQ(control.objects(), objects);
}

TEST_F(JacartaStoreTest, EngineSignatureVerifiesOnTheToken)
{
    rttest::WithLibcryptoDigests<CryptoTokenEP2> store(READER_A);
    const zs::Bytes data = bytes("платёжное поручение");
    const EngineSignature signedData = engineSignature(12, data); // CryptoPro A
    EXPECT_TRUE(store.verifySign(data, signedData.signature, signedData.publicKey, GOST_R_3410_2012_256,
                                 "1.2.643.2.2.35.1", false));
    EXPECT_FALSE(store.verifySign(bytes("other"), signedData.signature, signedData.publicKey,
                                  GOST_R_3410_2012_256, "1.2.643.2.2.35.1", false));
    EXPECT_EQ(control.calls("C_Login"), 0u);
}

TEST_F(JacartaStoreTest, RefusedVerificationFallsBackToTheSoftwareSlot)
{
    const vardotest::ModuleView vardo; // the system module is present
    rttest::WithLibcryptoDigests<CryptoTokenEP2> store(READER_A);
    const zs::Bytes data = bytes("платёжное поручение");
    const EngineSignature signedData = engineSignature(12, data);
    control.inject("C_CreateObject", CKR_TEMPLATE_INCONSISTENT, 2, P11STUB_ANY_ATTRIBUTE);
    EXPECT_TRUE(store.verifySign(data, signedData.signature, signedData.publicKey, GOST_R_3410_2012_256,
                                 "1.2.643.2.2.35.1", false));
    EXPECT_FALSE(store.verifySign(bytes("other"), signedData.signature, signedData.publicKey,
                                  GOST_R_3410_2012_256, "1.2.643.2.2.35.1", false));
    EXPECT_EQ(control.calls("C_Login"), 0u);
}

TEST_F(JacartaStoreTest, VerificationRefusals)
{
    rttest::WithLibcryptoDigests<CryptoTokenEP2> store(READER_A);
    const zs::Bytes key(64, 0x11);
    const zs::Bytes signature(64, 0x22);
    // Not a pair the JaCarta crypto type offers: refused before the token is asked.
    EXPECT_THROW(store.verifySign(bytes("d"), signature, key, GOST_R_3410_2001, "1.2.643.2.2.35.1", false),
                 UnsupportedAlgorithm);
    EXPECT_EQ(control.calls("C_OpenSession"), 0u);

    // A module that will not take the session key gives its own error.
    control.inject("C_CreateObject", CKR_TEMPLATE_INCONSISTENT, 1, P11STUB_ANY_ATTRIBUTE);
    try {
        store.verifySign(bytes("d"), signature, key, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", false);
        ADD_FAILURE() << "a refused verification passed";
    } catch (const pkcs11::Exception& e) {
        EXPECT_EQ(e.code(), CKR_TEMPLATE_INCONSISTENT);
    }
    EXPECT_EQ(control.calls("C_Login"), 0u);
}

} // namespace

} // namespace tokens_cryptotokenep2_test
