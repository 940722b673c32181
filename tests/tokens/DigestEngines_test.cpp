// The module digest engines against OpenSSL (with its GOST engine): on the software slot of the
// system's token module, and DigestPkcs11 also on SoftHSM2's SHA digests. Session handling: one session per
// engine, no leak across init calls, recovery from a session the module dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Pkcs11Exception.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "tests/tokens/DigestOracle.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tests/tokens/VardoCardBench.h"
#include "tests/tokens/VardoTestSupport.h"
#include "tokens/DigestPkcs11.h"
#include "tokens/DigestVizizo.h"

namespace tokens_digestengines_test {

namespace {

using p11test::bytes;

struct DigestCase
{
    const AlgorithmId* algorithm;
    const char* opensslName; // digest name, GOST ones from the GOST engine
};

// clang-format off
const DigestCase DIGESTS[] = {
    {&GOST_R_3411_1994, "md_gost94"},
    {&GOST_R_3411_2012_256, "md_gost12_256"},
    {&GOST_R_3411_2012_512, "md_gost12_512"},
    {&SHA_1, "SHA1"},
    {&SHA_224, "SHA224"},
    {&SHA_256, "SHA256"},
    {&SHA_384, "SHA384"},
    {&SHA_512, "SHA512"},
};
// clang-format on

zs::Bytes longMessage()
{
    zs::Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return data;
}

// The first example message of GOST R 34.11-2012 (63 bytes).
const zs::Bytes M1 = bytes("012345678901234567890123456789012345678901234567890123456789012");

const std::vector<zs::Bytes> MESSAGES{{}, bytes("abc"), M1, longMessage()};

zs::Bytes oracle(const char* name, const zs::Bytes& data)
{
    if (data.empty() && std::string_view(name) == "md_gost94") {
        // OpenSSL's GOST engine hashes the empty message as one zero block; the module gives the
        // published value (CryptoPro set, as rhash prints it).
        return conv::hex_to_bytes("981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0");
    }
    return digestoracle::digest(name, data);
}

zs::Bytes reversed(zs::Bytes value)
{
    std::reverse(value.begin(), value.end());
    return value;
}

zs::Bytes incremental(DigestEngine& engine, const AlgorithmId& algorithm, const zs::Bytes& data, size_t step)
{
    engine.init(algorithm, "");
    for (size_t offset = 0; offset < data.size(); offset += step) {
        const auto begin = data.begin() + static_cast<ptrdiff_t>(offset);
        engine.update(zs::Bytes(begin, begin + static_cast<ptrdiff_t>(std::min(step, data.size() - offset))));
    }
    return engine.doFinal(DigestByteOrder::LITTLE);
}

// The built module; its software slot needs no card.
class DigestEngines : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(view.sessions(), 0U); }

    // DigestPkcs11 takes the slot as given: a caller lists the slots first, as Cryptoki wants.
    static std::unique_ptr<DigestPkcs11> pkcs11OnSoftwareSlot()
    {
        (void)Pkcs11::instance(pkcs11Zoved(), true)->slotList(false);
        return std::make_unique<DigestPkcs11>(pkcs11Zoved(), vardotest::SOFTWARE_SLOT, pkcs11::PUBLIC);
    }

    vardotest::ModuleView view;
};

// The stand-in module, for what no real module shows: the calls the core made and injected errors.
class DigestEnginesStandIn : public ::testing::Test
{
protected:
    vardotest::Control vardo;
};

TEST_F(DigestEngines, MatchOpenSslInBothOrders)
{
    DigestVizizo vizizo;
    const auto pkcs11 = pkcs11OnSoftwareSlot();
    for (DigestEngine* engine : {static_cast<DigestEngine*>(&vizizo), static_cast<DigestEngine*>(pkcs11.get())}) {
        for (const auto& [algorithm, name] : DIGESTS) {
            for (const auto& message : MESSAGES) {
                SCOPED_TRACE(algorithm->name() + " of " + std::to_string(message.size()) + " bytes");
                const zs::Bytes expected = oracle(name, message);
                EXPECT_EQ(engine->digest(message, *algorithm, DigestByteOrder::LITTLE, ""), expected);
                EXPECT_EQ(engine->digest(message, *algorithm, DigestByteOrder::BIG, ""), reversed(expected));
            }
        }
    }
}

TEST_F(DigestEngines, PublishedStreebogVectorOfM1)
{
    // GOST R 34.11-2012, example 1, as the byte string OpenSSL prints (the standard writes the
    // number most significant byte first, which is BIG here).
    DigestVizizo engine;
    EXPECT_EQ(conv::hex_to_bytes("9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"),
              engine.digest(M1, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, ""));
    EXPECT_EQ(conv::hex_to_bytes("00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159d"),
              engine.digest(M1, GOST_R_3411_2012_256, DigestByteOrder::BIG, ""));
}

// Stand-in: counts the module's calls.
TEST_F(DigestEnginesStandIn, EmptyDataIsNeverSentToTheModule)
{
    DigestVizizo engine;
    EXPECT_EQ(engine.digest({}, SHA_256, DigestByteOrder::LITTLE, ""), oracle("SHA256", {}));
    EXPECT_EQ(vardo.calls("C_DigestUpdate"), 0U);
    EXPECT_EQ(vardo.calls("C_DigestFinal"), 2U); // length, then the digest
}

TEST_F(DigestEngines, TestParameterSetOfGost94IsRefusedOthersProceed)
{
    DigestVizizo vizizo;
    const auto pkcs11 = pkcs11OnSoftwareSlot();
    const std::string test = gost3411::TEST_PARAM_SET.toString();
    const std::string cryptoPro = gost3411::CRYPTOPRO_PARAM_SET.toString();
    for (DigestEngine* engine : {static_cast<DigestEngine*>(&vizizo), static_cast<DigestEngine*>(pkcs11.get())}) {
        EXPECT_THROW(engine->init(GOST_R_3411_1994, test), FunctionNotImplemented);
        EXPECT_THROW(engine->init(GOST_R_3410_2001_GOST_R_3411_1994, test), FunctionNotImplemented);
        for (const std::string& paramSet : {cryptoPro, std::string()}) {
            EXPECT_EQ(engine->digest(bytes("abc"), GOST_R_3411_1994, DigestByteOrder::LITTLE, paramSet),
                      oracle("md_gost94", bytes("abc")));
        }
        // The name matters for GOST R 34.11-94 only.
        EXPECT_NO_THROW(engine->digest(bytes("abc"), GOST_R_3411_2012_256, DigestByteOrder::LITTLE, test));
    }
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 2U);
}

// Stand-in: counts the module's calls.
TEST_F(DigestEnginesStandIn, AlgorithmWithoutMechanismIsUnsupported)
{
    DigestVizizo vizizo;
    DigestPkcs11 pkcs11(pkcs11Zoved(), VARDO_SOFTWARE_SLOT, pkcs11::PUBLIC);
    EXPECT_THROW(vizizo.init(RSA_ENCRYPTION, ""), UnsupportedAlgorithm);
    EXPECT_THROW(pkcs11.init(GOST_R_3410_2012_256, ""), UnsupportedAlgorithm);
    EXPECT_EQ(vardo.calls("C_DigestInit"), 0U);
    EXPECT_EQ(vardo.sessions(VARDO_SOFTWARE_SLOT), 1U); // the Vizizo engine's own
}

TEST_F(DigestEngines, MissingModuleIsALoadError)
{
    EXPECT_THROW(DigestPkcs11("/nonexistent/libnothing.so", 0, pkcs11::PUBLIC), Pkcs11LoadError);
    setZoVedVizizoPkcs11Path("/nonexistent");
    EXPECT_THROW(DigestVizizo(), Pkcs11LoadError);
}

// Interleaved incremental digests of two engines stay apart; a shared module session would mix
// their updates or refuse the second C_DigestInit.
TEST_F(DigestEngines, VizizoEnginesDigestIndependently)
{
    DigestVizizo first;
    DigestVizizo second;
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 2U);
    first.init(GOST_R_3411_2012_256, "");
    second.init(GOST_R_3411_2012_256, "");
    first.update(bytes("0123456789"));
    second.update(bytes("abc"));
    first.update(bytes("abcdef"));
    EXPECT_EQ(second.doFinal(DigestByteOrder::LITTLE), oracle("md_gost12_256", bytes("abc")));
    EXPECT_EQ(first.doFinal(DigestByteOrder::LITTLE), oracle("md_gost12_256", bytes("0123456789abcdef")));
}

TEST_F(DigestEngines, AbandonedIncrementalDigestBlocksNothing)
{
    auto abandoned = std::make_unique<DigestVizizo>();
    abandoned->init(SHA_1, "");
    abandoned->update(bytes("never finished"));

    DigestVizizo other;
    EXPECT_EQ(other.digest(bytes("abc"), SHA_256, DigestByteOrder::LITTLE, ""),
              oracle("SHA256", bytes("abc")));
    // The same engine restarts as well.
    EXPECT_EQ(abandoned->digest(bytes("abc"), SHA_384, DigestByteOrder::LITTLE, ""),
              oracle("SHA384", bytes("abc")));

    abandoned.reset();
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 1U);
}

TEST_F(DigestEngines, ConcurrentIncrementalDigestsOnSeparateEngines)
{
    const zs::Bytes data = longMessage();
    const zs::Bytes expected = oracle("md_gost12_512", data);
    std::vector<zs::Bytes> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            DigestVizizo engine;
            for (int round = 0; round < 20; ++round) {
                results[i] = incremental(engine, GOST_R_3411_2012_512, data, 17 + i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 0U);
}

TEST_F(DigestEngines, VizizoReopensASessionTheModuleDropped)
{
    DigestVizizo engine;
    Pkcs11::instance(pkcs11Zoved(), true)->closeAllSessions(vardotest::SOFTWARE_SLOT);
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 0U);

    EXPECT_EQ(engine.digest(bytes("abc"), SHA_256, DigestByteOrder::LITTLE, ""),
              oracle("SHA256", bytes("abc")));
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 1U);
    EXPECT_EQ(engine.digest(bytes("abc"), SHA_1, DigestByteOrder::LITTLE, ""), oracle("SHA1", bytes("abc")));
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 1U);
}

// Stand-in: injects CKR_SESSION_HANDLE_INVALID and CKR_DEVICE_ERROR into C_DigestInit.
TEST_F(DigestEnginesStandIn, VizizoRetriesAnInvalidSessionOnceOnly)
{
    DigestVizizo engine;
    const unsigned long opened = vardo.calls("C_OpenSession");
    vardo.inject("C_DigestInit", CKR_SESSION_HANDLE_INVALID, 2);
    try {
        engine.init(SHA_256, "");
        FAIL() << "a second invalid handle must pass on";
    } catch (const pkcs11::Exception& e) {
        EXPECT_EQ(e.code(), CKR_SESSION_HANDLE_INVALID);
    }
    EXPECT_EQ(vardo.calls("C_OpenSession"), opened + 1);

    // Any other error is not repaired.
    vardo.inject("C_DigestInit", CKR_DEVICE_ERROR, 1);
    try {
        engine.init(SHA_256, "");
        FAIL() << "the module's error must pass on";
    } catch (const pkcs11::Exception& e) {
        EXPECT_EQ(e.code(), CKR_DEVICE_ERROR);
    }
    EXPECT_EQ(vardo.calls("C_OpenSession"), opened + 1);
}

TEST_F(DigestEngines, Pkcs11EngineKeepsOneSessionAndClosesIt)
{
    {
        const auto owned = pkcs11OnSoftwareSlot();
        DigestPkcs11& engine = *owned;
        EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 0U);
        for (int round = 0; round < 3; ++round) {
            engine.init(SHA_256, "");
            EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 1U);
        }
        // An unfinished digest is simply replaced.
        EXPECT_EQ(engine.digest(bytes("abc"), SHA_256, DigestByteOrder::LITTLE, ""),
                  oracle("SHA256", bytes("abc")));
        const std::vector<CK_SESSION_INFO> infos = view.sessionInfos(vardotest::SOFTWARE_SLOT);
        ASSERT_EQ(infos.size(), 1U);
        EXPECT_EQ(infos[0].flags, CKF_RW_SESSION | CKF_SERIAL_SESSION);
    }
    EXPECT_EQ(view.sessions(vardotest::SOFTWARE_SLOT), 0U);
}

// Stand-in: injects CKR_DEVICE_ERROR into C_DigestInit.
TEST_F(DigestEnginesStandIn, Pkcs11EngineNeedsInitAndDropsASessionWhoseInitFailed)
{
    DigestPkcs11 engine(pkcs11Zoved(), VARDO_SOFTWARE_SLOT, pkcs11::PUBLIC);
    EXPECT_THROW(engine.update(bytes("abc")), DigestContextNotInitialized);
    EXPECT_THROW(engine.doFinal(DigestByteOrder::LITTLE), DigestContextNotInitialized);

    vardo.inject("C_DigestInit", CKR_DEVICE_ERROR, 1);
    EXPECT_THROW(engine.init(SHA_256, ""), pkcs11::Exception);
    EXPECT_EQ(vardo.sessions(VARDO_SOFTWARE_SLOT), 0U);
    EXPECT_THROW(engine.update(bytes("abc")), DigestContextNotInitialized);
}

TEST_F(DigestEngines, Pkcs11EngineSurvivesATokenThatDroppedItsSession)
{
    auto engine = pkcs11OnSoftwareSlot();
    engine->init(SHA_1, "");
    Pkcs11::instance(pkcs11Zoved(), true)->closeAllSessions(vardotest::SOFTWARE_SLOT);
    EXPECT_THROW(engine->update(bytes("abc")), pkcs11::Exception);
    EXPECT_NO_THROW(engine.reset());
}

// A real module: SoftHSM2's SHA digests through DigestPkcs11.
TEST(DigestPkcs11SoftHsm, ShaDigestsMatchOpenSsl)
{
    p11test::SoftHsmToken token;
    DigestPkcs11 engine(p11test::SOFTHSM_MODULE, token.slot, pkcs11::PUBLIC);
    for (const auto& [algorithm, name] : DIGESTS) {
        if (algorithm->name().rfind("SHA", 0) != 0) {
            continue;
        }
        for (const auto& message : MESSAGES) {
            SCOPED_TRACE(algorithm->name() + " of " + std::to_string(message.size()) + " bytes");
            const zs::Bytes expected = oracle(name, message);
            EXPECT_EQ(engine.digest(message, *algorithm, DigestByteOrder::LITTLE, ""), expected);
            EXPECT_EQ(incremental(engine, *algorithm, message, 7), expected);
        }
    }
    EXPECT_THROW(engine.init(GOST_R_3411_2012_256, ""), pkcs11::Exception); // no such mechanism there
}

} // namespace

} // namespace tokens_digestengines_test
