#include "pki/SubjectDN.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/ParsePkcs10Error.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_subjectdn_test {

namespace {

zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}

zs::Bytes encodeSubject(const SubjectDN& subject)
{
    return SubjectDNParser(subject).encode();
}

SubjectDN parseName(const zs::Bytes& name)
{
    return SubjectDNParser(SubjectDN{}).parse(name);
}

SubjectDN fullSubject()
{
    SubjectDN s;
    s.countryName = "RU";
    s.stateOrProvinceName = "77 Москва";
    s.localityName = "Москва";
    s.organizationName = "ООО Ромашка";
    s.organizationalUnitName = "Отдел";
    s.title = "Директор";
    s.commonName = "Иванов Иван";
    s.emailAddress = "ivanov@example.ru";
    s.serialNumber = "12345";
    s.pseudonym = "ivan";
    s.postalAddress = "ул. Ленина, 1";
    s.unstructuredName = "host.example.ru";
    s.surname = "Иванов";
    s.givenName = "Иван Иванович";
    s.streetAddress = "ул. Ленина";
    s.inn = "007700000000";
    s.rnsFss = "1234567890";
    s.kpFss = "123";
    s.ogrn = "1027700000000";
    s.snils = "12345678901";
    s.ogrnip = "304770000000000";
    return s;
}

} // namespace

TEST(SubjectDNTest, FixedEncodings)
{
    SubjectDN country;
    country.countryName = "RU";
    EXPECT_EQ(encodeSubject(country), H("300D310B3009060355040613025255"));

    SubjectDN postal;
    postal.postalAddress = "abc";
    EXPECT_EQ(encodeSubject(postal), H("3010310E300C060355041030050C03616263"));

    EXPECT_EQ(encodeSubject(SubjectDN{}), H("3000"));
}

TEST(SubjectDNTest, TableOrderWhateverTheFillingOrder)
{
    SubjectDN s;
    s.commonName = "A";
    s.countryName = "RU";
    EXPECT_EQ(encodeSubject(s), H("3019"
                                  "310B3009060355040613025255"
                                  "310A300806035504030C0141"));
}

// openssl reads every attribute back with the string type the table gives it.
TEST(SubjectDNTest, OpenSslReadsTypesAndTexts)
{
    const zs::Bytes name = encodeSubject(fullSubject());
    char path[] = "/tmp/morvane_nameXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
    close(fd);
    const std::string out = testutil::run(std::string("openssl asn1parse -inform DER -in ") + path);
    std::remove(path);
    for (const char* expected :
         {"PRINTABLESTRING   :RU", "IA5STRING         :ivanov@example.ru", "PRINTABLESTRING   :12345",
          "NUMERICSTRING     :007700000000", "NUMERICSTRING     :1027700000000",
          "NUMERICSTRING     :12345678901", "NUMERICSTRING     :304770000000000", "UTF8STRING        :ivan",
          "UTF8STRING        :host.example.ru", "UTF8STRING        :123", "emailAddress", "countryName",
          "OBJECT            :INN", "OBJECT            :OGRNIP", "postalAddress"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    // 21 RDNs, one SET each.
    size_t sets = 0;
    for (size_t pos = out.find("cons: SET"); pos != std::string::npos; pos = out.find("cons: SET", pos + 1)) {
        ++sets;
    }
    EXPECT_EQ(sets, 21u);
}

TEST(SubjectDNTest, RoundTrip)
{
    const SubjectDN full = fullSubject();
    const zs::Bytes name = encodeSubject(full);
    EXPECT_EQ(parseName(name), full);
    EXPECT_EQ(encodeSubject(parseName(name)), name);
    // The all-empty subject encodes to the empty Name, which reads back as no fields.
    EXPECT_EQ(parseName(encodeSubject(SubjectDN{})), SubjectDN{});
}

TEST(SubjectDNTest, ReadingNamesFromElsewhere)
{
    // CN twice (the later one, a BMPString, wins) and an attribute outside the table (2.5.4.46).
    SubjectDN expected;
    expected.commonName = "B";
    EXPECT_EQ(parseName(H("3025"
                          "310A300806035504030C0141"
                          "310A3008060355042E0C0158"
                          "310B300906035504031E020042")),
              expected);

    // A two-line postal address gives its first line.
    EXPECT_EQ(parseName(H("3013"
                          "3111"
                          "300F"
                          "0603550410"
                          "3008"
                          "0C03616263"
                          "0C0178"))
                  .postalAddress,
              "abc");
}

TEST(SubjectDNTest, UnmentionedFieldsKeepTheParsersTexts)
{
    SubjectDN start;
    start.surname = "kept";
    start.commonName = "replaced";
    const SubjectDN s = SubjectDNParser(start).parse(H("300C310A300806035504030C0141"));
    EXPECT_EQ(s.surname, "kept");
    EXPECT_EQ(s.commonName, "A");
}

TEST(SubjectDNTest, MalformedNames)
{
    // Multi-valued RDN, and an AttributeTypeAndValue with three elements.
    EXPECT_THROW(parseName(H("3018"
                             "3116"
                             "300906035504030C024142"
                             "300906035504070C024344")),
                 ParsePkcs10Error);
    EXPECT_THROW(parseName(H("300F310D300B06035504030C0141020100")), ParsePkcs10Error);
    EXPECT_THROW(parseName(H("300931073005"
                             "0603550403")),
                 ParsePkcs10Error);
    // Not a SEQUENCE, truncated, empty RDN SET, postal address that is no SEQUENCE.
    EXPECT_THROW(parseName(H("3100")), Asn1DecodingError);
    EXPECT_THROW(parseName(H("300D310B30090603550406130252")), Asn1DecodingError);
    EXPECT_THROW(parseName(H("30023100")), Asn1DecodingError);
    EXPECT_THROW(parseName(H("300E310C300A06035504100C03616263")), Asn1DecodingError);
    EXPECT_THROW(parseName(H("300B31093007"
                             "0603550410"
                             "3000")),
                 Asn1DecodingError);
}

TEST(SubjectDNTest, ErrorText)
{
    const Language saved = x509::localization.language();
    x509::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(ParsePkcs10Error().what(), "Error parsing PKCS #10 request");
    x509::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(ParsePkcs10Error().what(), "Ошибка парсинга PKCS #10 запроса на сертификат");
    x509::localization.setLanguage(saved);
}

TEST(SubjectDNTest, GetAndSetByOid)
{
    SubjectDNParser parser(SubjectDN{});
    parser.set(der::encode(cert::SNILS_OID), "123");
    EXPECT_EQ(parser.get(cert::SNILS_OID), "123");
    parser.set(der::encode(ObjectIdentifier("2.5.4.46")), "ignored");
    EXPECT_THROW(parser.get(ObjectIdentifier("2.5.4.46")), ParsePkcs10Error);
}

} // namespace pki_subjectdn_test
