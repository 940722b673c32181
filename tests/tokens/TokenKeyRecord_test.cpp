// Token key records: the byte format of both versions, alias packing, and the PKCS#11 variant.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/Encoding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"
#include "tokens/AliasPacking.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/TokenKeyRecord.h"

namespace tokens_tokenkeyrecord_test {

namespace {

const GostParamsMap PARAMS{
    {0x20, "1.2.643.2.2.35.1"},    {0x30, "1.2.643.2.2.35.2"},    {0x40, "1.2.643.2.2.35.3"},
    {0x50, "1.2.643.7.1.2.1.2.1"}, {0x60, "1.2.643.7.1.2.1.2.2"}, {0x70, "1.2.643.7.1.2.1.1.1"},
    {0x80, "1.2.643.7.1.2.1.2.3"},
};

zs::Bytes header(uint8_t code)
{
    return {0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0x01, code};
}

zs::Bytes withAlias(zs::Bytes bytes, std::string_view cp1251)
{
    bytes.insert(bytes.end(), cp1251.begin(), cp1251.end());
    return bytes;
}

std::string packed(std::string_view utf8)
{
    std::string text = encoding::utf8_to_cp1251(utf8);
    encodeAlias(text);
    return text;
}

std::string unpacked(std::string text)
{
    decodeAlias(text);
    return encoding::cp1251_to_utf8(text);
}

TEST(TokenKeyRecord, PacksTheKnownAliases)
{
    EXPECT_EQ(packed("Главный бухгалтер"), std::string("\xC3\x7F\x20\xE1\xB7"));
    EXPECT_EQ(packed("Генеральный директор"), std::string("\xC3\xBC\x20\xE4\xB6"));
    EXPECT_EQ(unpacked("\xC3\x7F\x20\xE1\xB7"), "Главный бухгалтер");
    EXPECT_EQ(unpacked("\xC3\xBC\x20\xE4\xB6"), "Генеральный директор");
}

TEST(TokenKeyRecord, AliasRoundTrip)
{
    struct Case
    {
        std::string alias;
        std::string back;
    };
    const Case cases[] = {
        {"Ключ 2 для Bank-Online «тест»", "Ключ 2 для Bank-Online «тест»"},
        {"Это только время, чтобы \"отобрать\" ключ", "Это только время, чтобы \"отобрать\" ключ"},
        {"Директор ООО \"Север\" key42", "Директор ООО \"Север\" key42"},
        {"ключ 中 €", "ключ ? €"}, // no Windows-1251 form for the ideograph
        {"Пётр", "Пётр"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpacked(packed(c.alias)), c.back) << c.alias;
    }
    // Matching is by exact bytes: the capitalised group stays, the lower-case one is packed.
    EXPECT_EQ(packed("Ключ"), encoding::utf8_to_cp1251("Ключ"));
    EXPECT_EQ(packed("ключ"), std::string("\xB5"));
}

TEST(TokenKeyRecord, CodeBytesInTheAliasDoNotSurvive)
{
    // The degree sign is CP1251 B0, the code of "ог"; the section sign A7 is the code of "ся".
    EXPECT_EQ(unpacked(packed("10°")), "10ог");
    EXPECT_EQ(unpacked(packed("§1")), "ся1");
}

TEST(TokenKeyRecord, TableStepsWithNoEntriesOrEmptyText)
{
    const uint8_t codes[] = {0x15};
    const char* const groups[] = {"то"};
    std::string text = encoding::utf8_to_cp1251("кто");
    alias_packing::encode(text, codes, groups, 0);
    alias_packing::encode(text, codes, groups, -1);
    EXPECT_EQ(text, encoding::utf8_to_cp1251("кто"));
    alias_packing::encode(text, codes, groups, 1);
    EXPECT_EQ(text, std::string("\xEA\x15"));
    alias_packing::decode(text, codes, groups, 1);
    EXPECT_EQ(text, encoding::utf8_to_cp1251("кто"));
    std::string empty;
    alias_packing::encode(empty, codes, groups, 1);
    EXPECT_TRUE(empty.empty());
}

TEST(TokenKeyRecord, WritesFormatOne)
{
    const TokenKeyRecord record("  Главный бухгалтер ", 0x1234, 1,
                                GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.2.2.35.1", PARAMS, 7,
                                "pkcs11");
    EXPECT_EQ(record.alias(), "Главный бухгалтер");
    EXPECT_EQ(record.paramsCode(), 0x20);
    EXPECT_EQ(record.id(), 7);
    EXPECT_TRUE(record.hasPassword());
    EXPECT_TRUE(record.isChangeable());
    EXPECT_EQ(record.data(TokenKeyRecord::PKCS11), withAlias(header(0x20), "\xC3\x7F\x20\xE1\xB7"));
}

TEST(TokenKeyRecord, FieldsSurviveBothFormats)
{
    const TokenKeyRecord record("Генеральный директор", 0xBEEF, 0x0102030405060708ULL,
                                GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, "1.2.643.7.1.2.1.2.2", PARAMS,
                                3, "quorra");
    const TokenKeyRecord one(9, record.data(TokenKeyRecord::PKCS11), PARAMS, "pkcs11", false);
    EXPECT_EQ(one.alias(), record.alias());
    EXPECT_EQ(one.systemId(), 0xBEEF);
    EXPECT_EQ(one.externalId(), 0x0102030405060708ULL);
    EXPECT_EQ(one.id(), 9);
    EXPECT_EQ(one.algParamsOid(), "1.2.643.7.1.2.1.2.2");
    EXPECT_EQ(one.signAlgorithm(), GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN);
    EXPECT_EQ(one.cryptoType(), "pkcs11");

    const zs::Bytes two = record.data(TokenKeyRecord::QUORRA);
    EXPECT_EQ(two.back(), 2);
    const TokenKeyRecord back(two, PARAMS, "quorra");
    EXPECT_EQ(back.alias(), record.alias());
    EXPECT_EQ(back.id(), 255);
    EXPECT_EQ(back.signAlgorithm(), GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN);
}

TEST(TokenKeyRecord, ReadsFormatTwoIndex)
{
    const zs::Bytes base = withAlias(header(0x20), "A");
    struct Case
    {
        uint8_t index;
        const AlgorithmId* algorithm;
    };
    const Case cases[] = {{0, &GOST_R_3410_2001},
                          {1, &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
                          {2, &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN}};
    for (const Case& c : cases) {
        zs::Bytes data = base;
        data.push_back(c.index);
        const TokenKeyRecord record(data, PARAMS, "quorra");
        EXPECT_EQ(record.signAlgorithm(), *c.algorithm);
        EXPECT_EQ(record.id(), 255);
        EXPECT_EQ(record.alias(), "A");
        EXPECT_EQ(record.algParamsOid(), "1.2.643.2.2.35.1");
    }
    for (const uint8_t index : {3, 0xFF}) {
        zs::Bytes data = base;
        data.push_back(index);
        EXPECT_THROW(TokenKeyRecord(data, PARAMS, "quorra"), UnknownAlgorithm);
    }
}

TEST(TokenKeyRecord, Failures)
{
    try {
        TokenKeyRecord(1, header(0x20), PARAMS, "pkcs11", false);
        FAIL() << "an 11-byte record was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Размер данных ключа слишком мал");
    }
    EXPECT_THROW(TokenKeyRecord(withAlias(header(0x20), "A"), PARAMS, "quorra"), std::invalid_argument);
    EXPECT_THROW(TokenKeyRecord(zs::Bytes{}, PARAMS, "quorra"), std::invalid_argument);

    // A code the map lacks: the OID stays empty; the default algorithm still reads.
    const TokenKeyRecord unknownCode(1, withAlias(header(0x99), "A"), PARAMS, "pkcs11", true);
    EXPECT_EQ(unknownCode.algParamsOid(), "");
    EXPECT_EQ(unknownCode.signAlgorithm(), GOST_R_3410_2001);
    EXPECT_THROW(TokenKeyRecord(1, withAlias(header(0x99), "A"), PARAMS, "pkcs11", false), UnknownAlgorithm);

    EXPECT_THROW(TokenKeyRecord("A", 1, 1, GOST_R_3410_2001, "1.2.643.7.1.2.1.1.2", PARAMS, 1, "pkcs11"),
                 Gost3410ECParamsUnsupported);
    const TokenKeyRecord rsa("A", 1, 1, SHA256_WITH_RSA_ENCRYPTION, "1.2.643.2.2.35.1", PARAMS, 1, "pkcs11");
    EXPECT_THROW((void)rsa.data(TokenKeyRecord::QUORRA), UnsupportedAlgorithm);
}

TEST(TokenKeyRecord, KeyExchangeSetsTakeTheSignatureCodes)
{
    EXPECT_EQ(TokenKeyRecord("A", 1, 1, GOST_R_3410_2001, "1.2.643.2.2.36.0", PARAMS, 1, "t").paramsCode(),
              0x20);
    EXPECT_EQ(TokenKeyRecord("A", 1, 1, GOST_R_3410_2001, "1.2.643.2.2.36.1", PARAMS, 1, "t").paramsCode(),
              0x40);
}

TEST(Pkcs11KeyRecord, IdFromCkaIdAndFlags)
{
    const zs::Bytes keyId{0x00, 0x01, 0x02};
    const pkcs11::KeyRecord created("Ключ", 0x10, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                    "1.2.643.7.1.2.1.1.1", PARAMS, "pkcs11", keyId);
    EXPECT_EQ(created.id(), 0x02);
    EXPECT_EQ(created.externalId(), 0u);
    EXPECT_EQ(created.keyId(), keyId);

    const pkcs11::KeyRecord read(zs::Bytes{0x05}, created.data(TokenKeyRecord::PKCS11), PARAMS, "pkcs11",
                                 false, false);
    EXPECT_EQ(read.id(), 5);
    EXPECT_EQ(read.alias(), "Ключ");
    EXPECT_FALSE(read.hasPassword());
    EXPECT_FALSE(read.isChangeable());
    EXPECT_EQ(read.signAlgorithm(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    const pkcs11::KeyRecord withPassword(zs::Bytes{}, created.data(TokenKeyRecord::PKCS11), PARAMS, "pkcs11",
                                         true, true);
    EXPECT_EQ(withPassword.id(), 0);
    EXPECT_TRUE(withPassword.hasPassword());
}

TEST(Pkcs11KeyRecord, KeyCastKeepsOwnership)
{
    std::shared_ptr<KeyRecord> record = std::make_shared<pkcs11::KeyRecord>(
        "A", 1, GOST_R_3410_2001, "1.2.643.2.2.35.1", PARAMS, "pkcs11", zs::Bytes{1});
    const std::shared_ptr<pkcs11::KeyRecord> key = pkcs11::key(record);
    EXPECT_EQ(key.get(), record.get());
    EXPECT_EQ(record.use_count(), 2);

    const std::shared_ptr<KeyRecord> plain =
        std::make_shared<TokenKeyRecord>("A", 1, 1, GOST_R_3410_2001, "1.2.643.2.2.35.1", PARAMS, 1, "t");
    for (const auto& other : {plain, std::shared_ptr<KeyRecord>()}) {
        try {
            (void)pkcs11::key(other);
            FAIL() << "cast succeeded";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "not pkcs11 key");
        }
    }
}

} // namespace

} // namespace tokens_tokenkeyrecord_test
