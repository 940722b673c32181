#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "provider/CryptoEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace provider_cryptoengine_test {

namespace {

TEST(CryptoGetName, GivesTheFullNameOfEachId)
{
    EXPECT_EQ(crypto::getName(crypto::CRYPTO_PRO_CSP), "СКЗИ \"КриптоПро CSP\"");
    EXPECT_EQ(crypto::getName(crypto::ZARMO_QUORRA), "Quorra ZARMO");
    EXPECT_EQ(crypto::getName("crc2"), "ПБЗИ \"Крипто-Си\" Версия 2.0");
    // En dash (U+2013) between the two product names.
    EXPECT_EQ(crypto::getName(crypto::ZOVED_VIZIZO), "СКЗИ \"ZO_VED K\" \xE2\x80\x93 \"АНГАРА\" Исп.8.1.1");
    EXPECT_EQ(crypto::getName(crypto::CCOM33), crypto::getName(crypto::CCOM33_40_41));
    EXPECT_EQ(crypto::getName("std"), "");
}

TEST(CryptoGetName, EveryIdButStdIsNamedOnce)
{
    std::set<std::string_view> ids;
    for (const auto& [id, name] : crypto::CRYPTO_NAMES) {
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_EQ(crypto::getName(id).empty(), id == "std") << id;
    }
    EXPECT_EQ(ids.size(), 23u);
}

TEST(CryptoGetName, ComparesIdsExactly)
{
    for (const char* id :
         {"", "CRYPTOPRO", "cryptopro ", " cryptopro", "ccom3", "rutoken", "std\n", "unknown"}) {
        EXPECT_THROW(crypto::getName(id), UnknownCryptoType) << id;
    }
    EXPECT_THROW(crypto::getName(std::string_view("std\0", 4)), UnknownCryptoType);
}

} // namespace

namespace {

using crypto::CRYPTO_NAMES;
using crypto::CRYPTO_SHORT_NAMES;

TEST(CryptoShortNames, SameRowsAsTheFullNamesWithTheirOwnTexts)
{
    ASSERT_EQ(CRYPTO_SHORT_NAMES.size(), CRYPTO_NAMES.size());
    for (size_t i = 0; i < CRYPTO_NAMES.size(); ++i) {
        EXPECT_EQ(CRYPTO_SHORT_NAMES[i].first, CRYPTO_NAMES[i].first) << i;
    }
    EXPECT_EQ(crypto::getShortName("cryptopro"), "КриптоПро CSP");
    EXPECT_EQ(crypto::getShortName("rutoken_3220"), "Рутокен ЭЦП 3.0 3220");
    EXPECT_EQ(crypto::getShortName("ccom341"), "Крипто-КОМ 3.4");
    EXPECT_EQ(crypto::getShortName("agava"), "Агава-С");
    EXPECT_EQ(crypto::getShortName("std"), "");
    // Row 10 has an en dash (U+2013) in both names, row 11 a plain hyphen in its short name.
    EXPECT_EQ(crypto::getShortName("vizizo"), "ZO_VED K \xE2\x80\x93 АНГАРА");
    EXPECT_EQ(crypto::getShortName("jacarta_2"), "JaCarta ГОСТ - Криптотокен 2");
    EXPECT_EQ(crypto::getName("jacarta_2"), "СКЗИ \"Криптотокен 2\" в составе изделия JaCarta ГОСТ");
    for (const char* id : {"", "Cryptopro", "zqt ", "rutoken_"}) {
        EXPECT_THROW(crypto::getShortName(id), UnknownCryptoType) << id;
        EXPECT_THROW(crypto::checkKnown(id), UnknownCryptoType) << id;
    }
    for (const auto& [id, name] : CRYPTO_SHORT_NAMES) {
        EXPECT_NO_THROW(crypto::checkKnown(id)) << id;
    }
}

TEST(CryptoRegistry, HardwareDevicesAndTheirChipTypes)
{
    struct Row
    {
        std::string_view id;
        bool hardware;
        std::string chip;
    };
    const Row rows[] = {
        {"rutoken_2", true, "RUTOKEN_ECP_2-401"},
        {"rutoken_2100", true, "RUTOKEN_ECP_2-402"},
        {"rutoken_3000", true, "RUTOKEN_ECP_2-403"},
        {"rutoken_3", true, "RUTOKEN_ECP_3-501"},
        {"rutoken_3220", true, "RUTOKEN_ECP_3-502"},
        {"vizizo", true, "ZOVED_K-202"},
        {"jacarta_2", true, "JACARTA_GOST-303"},
        {"rutoken_9", true, ""},
        {"zqt", false, ""},
        {"cryptopro", false, ""},
        {"ccom35", false, ""},
        {"rutoken", false, ""},
        {"xrutoken_2", false, ""},
        {"jacarta", false, ""},
        {"", false, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(crypto::isHardwareDevice(row.id), row.hardware) << row.id;
        EXPECT_EQ(crypto::getChipTypeByCrypto(row.id), row.chip) << row.id;
    }
}

TEST(CryptoRegistry, ChipTextPadsTheModelNumberToThreeDigits)
{
    EXPECT_EQ(makeChipTypeInfo("QUORRA", PACKAGE_QUORRA), "QUORRA-006");
    EXPECT_EQ(makeChipTypeInfo(chip_types::CHIP_ZOVED_K, 202), "ZOVED_K-202");
    EXPECT_EQ(makeChipTypeInfo("X", 7), "X-007");
    EXPECT_EQ(makeChipTypeInfo("X", 1234), "X-1234");
    EXPECT_EQ(makeChipTypeInfo("%2", 10), "%2-010");
    EXPECT_EQ(makeChipTypeInfo("", 401), "");
    EXPECT_EQ(makeChipTypeInfo("RUTOKEN_ECP_2", 0), "");
}

TEST(CryptoRegistry, KeyStoreTypesOfEachId)
{
    using Types = std::vector<KeyStoreType>;
    const Types ccom{KEY_STORE_CRYPTOCOM, KEY_STORE_FILE, KEY_STORE_FOLDER, KEY_STORE_QUORRA};
    const std::pair<std::string_view, Types> rows[] = {
        {"rutoken_3", {KEY_STORE_TOKEN}},
        {"vizizo", {KEY_STORE_TOKEN}},
        {"jacarta_2", {KEY_STORE_TOKEN}},
        {"ccom", ccom},
        {"ccom35", ccom},
        {"ccom_anything", ccom},
        {"xccom35", {}},
        {"Ccom35", {}},
        {"cryptopro", {KEY_STORE_CRYPTOPRO}},
        {"messagepro", {KEY_STORE_MESSAGEPRO}},
        {"zqt", {KEY_STORE_QUORRA}},
        // Signal-COM and ViPNet containers exist in the Windows build only.
        {"signalcom", {}},
        {"vipnet", {}},
        {"microsoft", {}},
        {"crc", {}},
        {"", {}},
    };
    for (const auto& [id, types] : rows) {
        EXPECT_EQ(crypto::getKeyStoreTypesByCrypto(id), types) << id;
    }
}

TEST(CryptoRegistry, DigestAlgorithmsOfEachId)
{
    struct Row
    {
        std::string_view id;
        bool gost94, gost256, gost512;
    };
    const Row rows[] = {
        {"cryptopro", true, true, true},  {"signalcom", true, true, true},    {"microsoft", true, true, true},
        {"vipnet", true, true, true},     {"messagepro", true, true, true},   {"zqt", true, true, true},
        {"ccom", true, true, true},       {"ccom33_40_41", true, true, true}, {"vizizo", false, true, true},
        {"rutoken_2", false, true, true}, {"jacarta_2", false, true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(crypto::isDigestAlgorithmSupported(row.id, GOST_R_3411_1994), row.gost94) << row.id;
        EXPECT_EQ(crypto::isDigestAlgorithmSupported(row.id, GOST_R_3411_2012_256), row.gost256) << row.id;
        EXPECT_EQ(crypto::isDigestAlgorithmSupported(row.id, GOST_R_3411_2012_512), row.gost512) << row.id;
        EXPECT_FALSE(crypto::isDigestAlgorithmSupported(row.id, SHA_256)) << row.id;
    }
    EXPECT_EQ(crypto::supportedDigestAlgorithms("vizizo"),
              (std::vector<AlgorithmId>{GOST_R_3411_2012_256, GOST_R_3411_2012_512}));
}

TEST(CryptoRegistry, IdsWithoutAlgorithmListsAreUnsupported)
{
    for (const char* id : {"crc", "crc2", "agava", "std"}) {
        EXPECT_THROW(crypto::isDigestAlgorithmSupported(id, GOST_R_3411_1994), UnsupportedCryptoType) << id;
        EXPECT_THROW(crypto::isSignAlgorithmSupported(id, {GOST_R_3410_2001, crypto_pro_param::A}),
                     UnsupportedCryptoType)
            << id;
    }
    try {
        crypto::supportedDigestAlgorithms("crc");
        FAIL() << "no exception";
    } catch (const UnsupportedCryptoType& e) {
        EXPECT_EQ(e.cryptoType(), "crc");
        EXPECT_EQ(std::string(e.what()), cp::localization.getUtf8("CP-008037", crypto::getName("crc")));
    }
    // "std" has an empty display name.
    try {
        crypto::supportedSignAlgorithms("std");
        FAIL() << "no exception";
    } catch (const UnsupportedCryptoType& e) {
        EXPECT_STREQ(e.what(), cp::localization.get("CP-008036"));
    }
    // Ids the registry does not know at all cannot be named.
    EXPECT_THROW(crypto::supportedDigestAlgorithms("xccom35"), UnknownCryptoType);
}

TEST(CryptoRegistry, SignatureAlgorithmsOfEachId)
{
    const GostParamsRow gost2001A{GOST_R_3410_2001, crypto_pro_param::A};
    const GostParamsRow gost256A{GOST_R_3410_2012_256, crypto_pro_param::A};
    const GostParamsRow gost256TcA{GOST_R_3410_2012_256, tc26_gost_3410::paramSetA_256};
    const GostParamsRow gost512A{GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
                                 tc26_gost_3410::paramSetA_512};
    const GostParamsRow gost512B{GOST_R_3410_2012_512, tc26_gost_3410::paramSetB_512};
    const GostParamsRow ecr2001B{ECR_3410_2001, crypto_pro_param::B};
    const GostParamsRow rsa{RSA_ENCRYPTION, RSA_ENCRYPTION_OID};
    const GostParamsRow rsaBare{RSA_ENCRYPTION, ""};
    const GostParamsRow sha224Rsa{SHA224_WITH_RSA_ENCRYPTION, ""};
    const GostParamsRow sha256Rsa{SHA256_WITH_RSA_ENCRYPTION, ""};
    const GostParamsRow sha256RsaWithOid{SHA256_WITH_RSA_ENCRYPTION, RSA_ENCRYPTION_OID};

    struct Row
    {
        std::string_view id;
        size_t count;
        std::vector<GostParamsRow> supported;
        std::vector<GostParamsRow> unsupported;
    };
    const Row rows[] = {
        {"cryptopro", 21 + 18 + 6, {gost2001A, ecr2001B, gost256TcA, gost512B}, {rsa, sha256Rsa}},
        {"ccom34", 45, {gost2001A, gost512A}, {rsa}},
        {"zqt", 45, {gost2001A, gost256A}, {rsa}},
        {"ccom35", 18 + 6, {gost256A, gost256TcA, gost512B}, {gost2001A, ecr2001B}},
        {"ccom341", 24, {gost256TcA}, {gost2001A}},
        {"vizizo", 24, {gost256TcA, gost512A}, {gost2001A, rsa}},
        {"rutoken_2",
         24 + 7,
         {gost256A, gost512B, rsa, rsaBare, sha224Rsa, sha256Rsa},
         {gost2001A, sha256RsaWithOid}},
        {"signalcom",
         7,
         {{ECR_3410_2001, crypto_pro_param::A}, gost2001A, gost256A, gost512A},
         {ecr2001B, gost256TcA, gost512B}},
        {"jacarta_2",
         2,
         {gost256A, {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A}},
         {gost256TcA, gost512A}},
        {"microsoft", 6, {rsa, rsaBare, sha256Rsa}, {sha224Rsa, gost256A}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(crypto::supportedSignAlgorithms(row.id).size(), row.count);
        for (const auto& pair : row.supported) {
            EXPECT_TRUE(crypto::isSignAlgorithmSupported(row.id, pair))
                << pair.first.name() << " " << pair.second;
        }
        for (const auto& pair : row.unsupported) {
            EXPECT_FALSE(crypto::isSignAlgorithmSupported(row.id, pair))
                << pair.first.name() << " " << pair.second;
        }
    }
    // Tokens list their RSA pairs after the GOST ones, the bare key algorithm with its OID first.
    const auto rutoken = crypto::supportedSignAlgorithms("rutoken_3");
    EXPECT_EQ(rutoken[24], rsa);
    EXPECT_EQ(rutoken[25], rsaBare);
    EXPECT_EQ(rutoken.back(), (GostParamsRow{SHA512_WITH_RSA_ENCRYPTION, ""}));
}

} // namespace

TEST(CryptoUnsupported, NamesTheProductOfTheId)
{
    cp::localization.setLanguage(Language::ENGLISH);
    const UnsupportedCryptoType named = crypto::unsupported(crypto::CRYPTO_PRO_CSP);
    EXPECT_STREQ(named.what(), "Crypto type \"СКЗИ \"КриптоПро CSP\"\" is unsupported");
    EXPECT_EQ(named.cryptoType(), "cryptopro");
    EXPECT_STREQ(crypto::unsupported("std").what(), "Crypto type is unsupported");
    EXPECT_STREQ(crypto::unsupported("").what(), "Crypto type is unsupported");
    EXPECT_THROW(crypto::unsupported("nosuch"), UnknownCryptoType);
}

} // namespace provider_cryptoengine_test
