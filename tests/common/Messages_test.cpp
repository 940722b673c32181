#include "common/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace common_messages_test {

namespace {

struct TableIds
{
    const Localization* table;
    const char* name;
    std::vector<const char*> ids;
};

// Every message id the system's documentation cites, grouped by the table that must answer it.
// clang-format off
const std::vector<TableIds> CITED{
    {&zarmo_signer::localization, "zarmo_signer", {
        "ZS-001001", "ZS-005001", "ZS-006001", "ZS-006002", "ZS-006003", "ZS-006004", "ZS-008005",
        "ZS-008006",
    }},
    {&pkcs::localization, "pkcs", {
        "PKCS-000001", "PKCS-000002", "PKCS-001001", "PKCS-001002", "PKCS-001003", "PKCS-001004",
        "PKCS-002001", "PKCS-002002", "PKCS-002003", "PKCS-002004", "PKCS-003001", "PKCS-003002",
        "PKCS-004001", "PKCS-004002",
    }},
    {&x509::localization, "x509", {
        "X509-000001", "X509-000002", "X509-000003", "X509-001001", "X509-001002", "X509-002001",
        "X509-002002", "X509-003001", "X509-003002", "X509-003003", "x509-004001",
    }},
    {&asn1::localization, "asn1", {
        "ASN1-001001", "ASN1-001002",
    }},
    {&icrypto::localization, "icrypto", {
        "IC-001001", "IC-001002", "IC-001003", "IC-001004", "IC-001005",
    }},
    {&capi::localization, "capi", {
        "CAPI-000001", "CAPI-000002", "CAPI-000003", "CAPI-000004", "CAPI-000005", "CAPI-000006",
        "CAPI-000007", "CAPI-000008", "CAPI-000009", "CAPI-000010", "CAPI-000011", "CAPI-000012",
        "CAPI-000013", "CAPI-000014", "CAPI-000015", "CAPI-000016", "CAPI-000017", "CAPI-000018",
        "CAPI-000019", "CAPI-000021", "CAPI-000022", "CAPI-000023", "CAPI-000024", "CAPI-000025",
        "CAPI-000026", "CAPI-000027", "CAPI-000028", "CAPI-000029", "CAPI-000030", "CAPI-000031",
    }},
    {&zs::localization, "zs", {
        "ZS-0001", "ZS-0002", "ZS-0003", "ZS-0004", "ZS-0005", "ZS-0006", "ZS-0007", "ZS-0008", "ZS-0009",
        "ZS-0010", "ZS-0011", "ZS-0012", "ZS-0013", "ZS-0014", "ZS-0015", "ZS-0016", "ZS-0100", "ZS-0101",
        "ZS-0102", "ZS-0103", "ZS-0104", "ZS-0105", "ZS-0106", "ZS-0107", "ZS-0108", "ZS-0109", "ZS-0110",
        "ZS-0111",
    }},
    {&cp::localization, "cp", {
        "CP-000001", "CP-007001", "CP-007002", "CP-008001", "CP-008002", "CP-008004", "CP-008005",
        "CP-008006", "CP-008007", "CP-008008", "CP-008009", "CP-008010", "CP-008011", "CP-008012",
        "CP-008013", "CP-008014", "CP-008016", "CP-008017", "CP-008018", "CP-008019", "CP-008020",
        "CP-008021", "CP-008022", "CP-008023", "CP-008024", "CP-008025", "CP-008026", "CP-008027",
        "CP-008028", "CP-008029", "CP-008030", "CP-008031", "CP-008032", "CP-008033", "CP-008034",
        "CP-008035", "CP-008036", "CP-008037", "CP-008043", "CP-008048", "CP-008049", "CP-008050",
        "CP-008051", "CP-008052", "CP-008053", "CP-008054", "CP-008055", "CP-008056", "CP-008058",
        "CP-008059", "CP-008060", "CP-008061", "CP-008062", "CP-008063", "CP-008064", "CP-009001",
        "CP-009002", "CP-009003", "CP-009004", "CP-010001", "CP-010002", "CP-011001", "CP-011002",
        "CP-011003", "CP-012001", "CP-012002", "CP-012003", "CP-012004", "CP-017001", "CP-017002",
        "CP-017003", "CP-017004", "CP-017005", "CP-017006", "CP-017007", "CP-017008", "CP-017009",
        "CP-017010", "CP-017011", "CP-017012", "CP-017013", "CP-017014", "CP-017015", "CP-017016",
        "CP-017017", "CP-017018", "CP-017019", "CP-017020", "CP-017021", "CP-017022", "CP-017023",
        "CP-017024", "CP-017025", "CP-017026", "CP-017027", "CP-017028", "CP-017030", "CP-017031",
        "CP-017032", "CP-017033", "CP-017034", "CP-017035", "CP-017036", "CP-017037", "CP-017038",
        "CP-017039", "CP-017040", "CP-017041", "CP-017042", "CP-017043", "CP-017044", "CP-017045",
        "CP-017046", "CP-017047", "CP-017048", "CP-017049", "CP-017050", "CP-017051", "CP-017052",
        "CP-017053", "CP-017055", "CP-020001",
    }},
};
// clang-format on

// Restores the process-wide language of every table after each test.
class MessageTables : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const auto& entry : CITED) {
            entry.table->setLanguage(Language::RUSSIAN);
        }
    }

    static std::string textIn(const Localization& table, Language language, const char* id)
    {
        table.setLanguage(language);
        return table.get(id);
    }
};

TEST_F(MessageTables, RussianAndEnglishHoldTheSameIds)
{
    const std::vector<std::pair<const Localization*, size_t>> rows{
        {&zarmo_signer::localization, 8}, {&pkcs::localization, 14},   {&x509::localization, 11},
        {&asn1::localization, 2},         {&icrypto::localization, 5}, {&capi::localization, 30},
        {&zs::localization, 28},          {&cp::localization, 122},
    };
    for (const auto& [table, count] : rows) {
        const auto russian = table->ids(Language::RUSSIAN);
        EXPECT_EQ(russian, table->ids(Language::ENGLISH));
        EXPECT_EQ(russian.size(), count);
    }
}

TEST_F(MessageTables, EveryCitedIdResolvesInItsOwnTableInBothLanguages)
{
    for (const auto& entry : CITED) {
        for (const char* id : entry.ids) {
            for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
                entry.table->setLanguage(language);
                const char* text = nullptr;
                EXPECT_NO_THROW(text = entry.table->get(id)) << entry.name << " " << id;
                EXPECT_TRUE(text != nullptr && *text != '\0') << entry.name << " " << id;
            }
        }
    }
}

TEST_F(MessageTables, TextsThatDifferOnlySubtly)
{
    EXPECT_EQ(textIn(zs::localization, Language::ENGLISH, "ZS-0002"), "Find file \"%1\" path error ");
    EXPECT_EQ(textIn(zs::localization, Language::RUSSIAN, "ZS-0002"), "Ошибка поиска пути к файлу \"%1\"");
    EXPECT_EQ(textIn(x509::localization, Language::ENGLISH, "x509-004001"), "Unknown public key type");
    EXPECT_THROW(x509::localization.get("X509-004001"), std::out_of_range);

    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        EXPECT_NE(textIn(icrypto::localization, language, "IC-001003"),
                  textIn(icrypto::localization, language, "IC-001004"));
    }
    EXPECT_EQ(textIn(cp::localization, Language::ENGLISH, "CP-008007"),
              textIn(cp::localization, Language::ENGLISH, "CP-008008"));
    EXPECT_NE(textIn(cp::localization, Language::RUSSIAN, "CP-008007"),
              textIn(cp::localization, Language::RUSSIAN, "CP-008008"));
    EXPECT_EQ(textIn(cp::localization, Language::RUSSIAN, "CP-008009"),
              "Пароль введен неверно. Осталась 1 попытка ввода");
    EXPECT_EQ(textIn(cp::localization, Language::ENGLISH, "CP-008035"), "\"Крипто-КОМ 3.5\" not installed");
#ifdef _WIN32
    EXPECT_EQ(textIn(cp::localization, Language::ENGLISH, "CP-008004"),
              "Drivers not installed or 'Smart Card' service is not running");
#else
    EXPECT_EQ(textIn(cp::localization, Language::ENGLISH, "CP-008004"),
              "'PC/SC Smart Card Daemon' is not running");
    EXPECT_EQ(textIn(cp::localization, Language::RUSSIAN, "CP-008004"),
              "Не запущен сервис 'PC/SC Smart Card Daemon'");
#endif
}

TEST_F(MessageTables, IdsLiveOnlyInTheirOwnTable)
{
    EXPECT_THROW(zarmo_signer::localization.get("ZS-0014"), std::out_of_range);
    EXPECT_THROW(zs::localization.get("ZS-001001"), std::out_of_range);
    for (const char* gap : {"CP-008003", "CP-008015", "CP-017029", "CP-017054", "CAPI-000020"}) {
        EXPECT_THROW(cp::localization.get(gap), std::out_of_range) << gap;
        EXPECT_THROW(capi::localization.get(gap), std::out_of_range) << gap;
    }
}

TEST_F(MessageTables, EachTableKeepsItsOwnLanguage)
{
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(cp::localization.get("CP-008001"), "Access denied");
    EXPECT_STREQ(capi::localization.get("CAPI-000031"), "Доступ запрещен");
}

} // namespace

} // namespace common_messages_test
