#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "provider/CryptoEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
