#include "filestore/FileKeyRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/XmlRecord.h"
#include "filestore/CcomRecordBinding.h"
#include "filestore/CryptoComError.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Gost3410ECParamsRecord.h"
#include "tests/RunCommand.h"
#include "tests/filestore/CcomStandIn.h"

namespace filestore_filekeyrecord_test {

namespace {

const std::string PATH = "/keys/store.dat";

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

std::string textOf(const zs::Bytes& data)
{
    return std::string(data.begin(), data.end());
}

ccom::KeyContainer somePse()
{
    return ccom::KeyContainer({0x01, 0xAB}, {0x02, 0xCD, 0xEF}, {0x03}, {0x04, 0x05});
}

// Reads the record's element after appending it under a root, as a container does.
std::shared_ptr<FileKeyRecord> readBack(const zs::Bytes& data)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.InsertEndChild(document.NewElement("KeyStore"));
    addDataToXml(data, document);
    return std::make_shared<FileKeyRecord>(document.FirstChildElement()->FirstChild(), PATH);
}

std::shared_ptr<FileKeyRecord> parse(const std::string& entry)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    binaryToXml(bytesOf(entry), document);
    return std::make_shared<FileKeyRecord>(document.FirstChild(), PATH);
}

// xmllint's answer to an XPath expression over the record's text.
std::string xpath(const zs::Bytes& data, const std::string& expression)
{
    char name[] = "/tmp/morvane_recordXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() - 1));
    int status = 0;
    const std::string out = testutil::run("xmllint --xpath '" + expression + "' " + name + " 2>&1", &status);
    std::remove(name);
    EXPECT_EQ(status, 0) << out;
    return out.ends_with('\n') ? out.substr(0, out.size() - 1) : out;
}

class FakeBinding : public CcomRecordBinding
{
public:
    explicit FakeBinding(std::string type) : m_type(std::move(type)) {}
    std::string defaultLibraryType() override
    {
        ++calls;
        if (m_type.empty()) {
            throw CryptoComLoadError();
        }
        return m_type;
    }
    [[noreturn]] void throwPseNotInitialized() override { throw CryptoComError(101, "PSE not initialized"); }
    int calls = 0;

private:
    std::string m_type;
};

class FileKeyRecordTest : public ::testing::Test
{
protected:
    void TearDown() override { setCcomRecordBinding(nullptr); }
};

} // namespace

TEST_F(FileKeyRecordTest, RoundTrip)
{
    const struct
    {
        const char* name;
        AlgorithmId algorithm;
        std::string oid;
        std::string cryptoType;
        uint64_t externalId;
    } cases[] = {
        {"2001 by curve", GOST_R_3410_2001, "1.2.643.2.2.35.1", "ccom34", 4097},
        {"2012 by OID", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1", "ccom35", 0},
        {"2012-512", GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, "1.2.643.7.1.2.1.2.2", "cryptopro",
         18446744073709551615ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileKeyRecord record(PATH, " alias <&\"> ", 513, c.algorithm, c.oid, c.cryptoType, somePse(),
                             {0x30, 0x00, 0xFF});
        record.setExternalId(c.externalId);
        const zs::Bytes data = record.data();
        ASSERT_GE(data.size(), 2u);
        EXPECT_EQ(data.back(), 0);
        EXPECT_NE(data[data.size() - 2], 0);

        const auto back = readBack(data);
        EXPECT_EQ(back->alias(), "alias <&\">");
        EXPECT_EQ(back->version(), 2013);
        EXPECT_EQ(back->systemId(), 513);
        EXPECT_EQ(back->systemName(), "513");
        EXPECT_EQ(back->cryptoType(), c.cryptoType);
        EXPECT_EQ(back->externalId(), c.externalId);
        EXPECT_EQ(back->privateKey(), (zs::Bytes{0x30, 0x00, 0xFF}));
        EXPECT_EQ(back->signAlgorithm(), c.algorithm);
        EXPECT_EQ(back->digestAlgorithm(), record.digestAlgorithm());
        EXPECT_EQ(back->algParamsOid(), c.oid);
        EXPECT_EQ(back->path(), PATH);
        EXPECT_TRUE(back->hasPassword());
        EXPECT_TRUE(back->isChangeable());
        if (c.cryptoType.starts_with("ccom")) {
            EXPECT_TRUE(back->ccomKeyContainer() == somePse());
            EXPECT_EQ(back->ccomKeyContainer().rnd(), somePse().rnd());
        } else {
            EXPECT_TRUE(back->ccomKeyContainer().mk().empty());
        }
    }
}

// The element as an independent XML reader sees it.
TEST_F(FileKeyRecordTest, WrittenElementReadByXmllint)
{
    FileKeyRecord gost2001(PATH, "k", 1, GOST_R_3410_2001, "1.2.643.2.2.35.1", "ccom34", somePse(), {0xAB});
    const zs::Bytes data = gost2001.data();
    EXPECT_EQ(xpath(data, "count(/Entry/Key/algorithm/@OID)"), "0");
    EXPECT_EQ(xpath(data, "count(/Entry/Key/algorithm/param)"), "6");
    EXPECT_EQ(xpath(data, "string(/Entry/Key/algorithm/param[6]/@NAME)"), "Py");
    const Gost3410ECParams curve("1.2.643.2.2.35.1");
    EXPECT_EQ(xpath(data, "string(/Entry/Key/algorithm/param[1]/@VALUE)"), curve.p());
    EXPECT_EQ(xpath(data, "string(/Entry/Key/algorithm/@NAME)"), "GOST R 34.10-2001");
    EXPECT_EQ(xpath(data, "string(/Entry/Crypto/param[2]/@NAME)"), "MASKS");
    EXPECT_EQ(xpath(data, "string(/Entry/Crypto/param[2]/@VALUE)"), "02CDEF");
    EXPECT_EQ(xpath(data, "string(/Entry/Key/@ENCODED)"), "AB");
    EXPECT_EQ(xpath(data, "string(/Entry/@VERSION)"), "2013");
    const std::string created = xpath(data, "string(/Entry/@CREATED)");
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)"))) << created;
    // Attribute order as written: ALIAS, CREATED, VERSION; children System, Crypto, Key.
    EXPECT_TRUE(std::regex_search(
        textOf(data), std::regex("^<Entry ALIAS=\"k\" CREATED=\"[^\"]+\" VERSION=\"2013\"><System ID=\"1\" "
                                 "NAME=\"1\"/><Crypto TYPE=\"ccom34\"><param VALUE=\"01AB\" NAME=\"MK\"/>")));

    for (const char* type : {"cryptopro", "", "xccom34"}) {
        FileKeyRecord other(PATH, "k", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                            "1.2.643.7.1.2.1.1.1", type, somePse(), {});
        const zs::Bytes text = other.data();
        EXPECT_EQ(xpath(text, "count(/Entry/Crypto/*)"), "0") << type;
        EXPECT_EQ(xpath(text, "string(/Entry/Key/algorithm/@OID)"), "1.2.643.7.1.2.1.1.1");
        EXPECT_EQ(xpath(text, "string(/Entry/Key/@ENCODED)"), "");
    }
}

TEST_F(FileKeyRecordTest, ReadingDetails)
{
    // Lower-case hexadecimal read, written back in upper case; PSE parts read whatever the type;
    // System ID keeps its low 16 bits; later children overwrite earlier ones; unknown ones ignored.
    const auto record =
        parse("<Entry ALIAS=\"  a \" VERSION=\" 206x\" EXTRA=\"1\"><System ID=\"65537\"/>"
              "<Crypto TYPE=\"cryptopro\"><param VALUE=\"0a0b\" NAME=\"MK\"/><param NAME=\"KEK\"/>"
              "<param VALUE=\"zz\" NAME=\"OTHER\"/><other/></Crypto>"
              "<Key ID=\"12\" ENCODED=\"ab\"><algorithm NAME=\"GOST R 34.10-2001\" OID=\"x\"/>"
              "<algorithm NAME=\"GOST R 34.10-2012-256\" OID=\"1.2.643.7.1.2.1.1.1\"/></Key>"
              "<Key ID=\"13\"/><!-- note --></Entry>");
    EXPECT_EQ(record->alias(), "a");
    EXPECT_EQ(record->version(), 206);
    EXPECT_EQ(record->systemId(), 1);
    EXPECT_EQ(record->systemName(), "");
    EXPECT_EQ(record->ccomKeyContainer().mk(), (zs::Bytes{0x0A, 0x0B}));
    EXPECT_TRUE(record->ccomKeyContainer().kek().empty());
    EXPECT_EQ(record->externalId(), 13u);
    EXPECT_TRUE(record->privateKey().empty());
    EXPECT_EQ(record->signAlgorithm(), findSignAlgorithmId(std::string_view("GOST R 34.10-2012-256")));
    EXPECT_EQ(record->algParamsOid(), "1.2.643.7.1.2.1.1.1");
    EXPECT_NO_THROW(record->check());

    const auto lower =
        parse("<Entry VERSION=\"2013\"><Crypto TYPE=\"ccom34\"><param VALUE=\"0a0b\" NAME=\"MK\"/>"
              "</Crypto><Key ID=\"1\" ENCODED=\"c0ffee\"/></Entry>");
    const std::string text = textOf(lower->data());
    EXPECT_NE(text.find("VALUE=\"0A0B\" NAME=\"MK\""), std::string::npos) << text;
    EXPECT_NE(text.find("ENCODED=\"C0FFEE\""), std::string::npos) << text;
}

// The public-key reference is written only when the record has one and reads back in either case.
TEST_F(FileKeyRecordTest, PublicKeyHashIsOptional)
{
    FileKeyRecord record(PATH, "k", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1",
                         "ccom34", somePse(), {0x01});
    EXPECT_EQ(textOf(record.data()).find("PUBLIC_KEY_HASH"), std::string::npos);
    EXPECT_TRUE(readBack(record.data())->publicKeyHash().empty());
    record.setPublicKeyHash({0xDE, 0xAD});
    EXPECT_EQ(xpath(record.data(), "string(/Entry/Key/@PUBLIC_KEY_HASH)"), "DEAD");
    EXPECT_EQ(readBack(record.data())->publicKeyHash(), (zs::Bytes{0xDE, 0xAD}));
    const auto lower = parse("<Entry VERSION=\"2013\"><Key ID=\"1\" PUBLIC_KEY_HASH=\"beef\"/></Entry>");
    EXPECT_EQ(lower->publicKeyHash(), (zs::Bytes{0xBE, 0xEF}));
    EXPECT_THROW(parse("<Entry VERSION=\"2013\"><Key ID=\"1\" PUBLIC_KEY_HASH=\"b\"/></Entry>"),
                 std::invalid_argument);
}

// A record without an algorithm is written without one, so that rewriting its container does not
// make the container unreadable.
TEST_F(FileKeyRecordTest, RecordWithoutAlgorithmReadsBack)
{
    const auto record = parse("<Entry ALIAS=\"a\" VERSION=\"2013\"><Key ID=\"5\" ENCODED=\"01\"/></Entry>");
    EXPECT_THROW(record->check(), UnknownAlgorithm);
    const zs::Bytes data = record->data();
    EXPECT_EQ(textOf(data).find("<algorithm"), std::string::npos);
    const auto back = readBack(data);
    EXPECT_EQ(back->externalId(), 5u);
    EXPECT_TRUE(back->signAlgorithm().empty());
}

TEST_F(FileKeyRecordTest, ReadingErrors)
{
    const std::string zs0005 = zs::localization.text("ZS-0005");
    const struct
    {
        const char* name;
        std::string entry;
        std::string error; // what() of a std::invalid_argument, or the type for the others
    } cases[] = {
        {"missing VERSION", "<Entry ALIAS=\"a\"/>", "stoi"},
        {"VERSION not a number", "<Entry VERSION=\"v2\"/>", "stoi"},
        {"VERSION out of range", "<Entry VERSION=\"99999999999\"/>", "out_of_range"},
        {"System without ID", "<Entry VERSION=\"2013\"><System NAME=\"n\"/></Entry>", "stoi"},
        {"Key without ID", "<Entry VERSION=\"2013\"><Key ENCODED=\"00\"/></Entry>", "stoull"},
        {"odd hexadecimal", "<Entry VERSION=\"2013\"><Key ID=\"1\" ENCODED=\"abc\"/></Entry>", zs0005},
        {"not hexadecimal",
         "<Entry VERSION=\"2013\"><Crypto><param NAME=\"RAND\" VALUE=\"0g\"/></Crypto></Entry>", zs0005},
        {"unknown algorithm",
         "<Entry VERSION=\"2013\"><Key ID=\"1\"><algorithm NAME=\"GOST 94\" OID=\"1\"/></Key></Entry>",
         "UnsupportedAlgorithm"},
        {"unknown curve",
         "<Entry VERSION=\"2013\"><Key ID=\"1\"><algorithm NAME=\"GOST R 34.10-2001\"><param NAME=\"P\" "
         "VALUE=\"7\"/></algorithm></Key></Entry>",
         "Gost3410ECParamsUnknown"},
    };
    for (const auto& c : cases) {
        std::string got = "no error";
        try {
            parse(c.entry);
        } catch (const std::invalid_argument& e) {
            got = e.what();
        } catch (const std::out_of_range&) {
            got = "out_of_range";
        } catch (const UnsupportedAlgorithm&) {
            got = "UnsupportedAlgorithm";
        } catch (const Gost3410ECParamsUnknown&) {
            got = "Gost3410ECParamsUnknown";
        }
        EXPECT_EQ(got, c.error) << c.name;
    }
}

// The curve of a GOST R 34.10-2001 key is read back to its OID, also from short lower-case-free values.
TEST_F(FileKeyRecordTest, CurveReadToOid)
{
    FileKeyRecord record(PATH, "k", 1, GOST_R_3410_2001, "1.2.643.2.2.35.0", "ccom34", somePse(), {1});
    EXPECT_EQ(readBack(record.data())->algParamsOid(), "1.2.643.2.2.35.0");
    const auto shortValues = parse(
        "<Entry VERSION=\"2013\"><Key ID=\"1\"><algorithm NAME=\"GOST R 34.10-2001\">"
        "<param NAME=\"P\" VALUE=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97\"/>"
        "<param NAME=\"A\" VALUE=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94\"/>"
        "<param NAME=\"B\" VALUE=\"A6\"/>"
        "<param NAME=\"Q\" VALUE=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893\"/>"
        "<param NAME=\"Px\" VALUE=\"1\"/>"
        "<param NAME=\"Py\" VALUE=\"8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14\"/>"
        "</algorithm></Key></Entry>");
    EXPECT_EQ(shortValues->algParamsOid(), "1.2.643.2.2.35.1");
}

TEST_F(FileKeyRecordTest, UnwritableCurve)
{
    FileKeyRecord record(PATH, "k", 1, GOST_R_3410_2001, "1.2.643.2.2.36.0", "ccom34", somePse(), {1});
    EXPECT_THROW(record.data(), Gost3410ECParamsUnsupported);
}

TEST_F(FileKeyRecordTest, CheckOrder)
{
    // The base checks and the version come first, the CryptoCom checks only for "ccom" types.
    const struct
    {
        const char* name;
        std::string entry;
        std::string libraryType; // of the binding; "none" for no binding, "" for one that fails to load
        std::string error;
    } cases[] = {
        {"empty alias", "<Entry ALIAS=\" \" VERSION=\"100\"/>", "ccom34", "EmptyKeyAlias"},
        {"no Key", "<Entry ALIAS=\"a\" VERSION=\"2013\"/>", "ccom34", "UnknownAlgorithm"},
        {"empty OID",
         "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\"/><Key ID=\"1\"><algorithm NAME=\"GOST "
         "R 34.10-2012-256\" OID=\"\"/></Key></Entry>",
         "ccom34", "Gost3410ECParamsEmpty"},
        {"version 205", "<Entry ALIAS=\"a\" VERSION=\"205\"><Crypto TYPE=\"ccom34\"/>KEY</Entry>", "ccom34",
         "OldVersionKeyError"},
        {"version 206, not ccom",
         "<Entry ALIAS=\"a\" VERSION=\"206\"><Crypto TYPE=\"cryptopro\"/>KEY</Entry>", "none", "ok"},
        {"library fails to load",
         "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\">PSE</Crypto>KEY</Entry>", "",
         "CryptoComLoadError"},
        {"incomplete PSE", "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\"/>KEY</Entry>",
         "ccom35", "CryptoComError"},
        {"ccom34 on ccom35",
         "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\">PSE</Crypto>KEY</Entry>", "ccom35",
         "ok"},
        {"ccom35 on ccom34",
         "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom35\">PSE</Crypto>KEY</Entry>", "ccom34",
         "CryptoComLoadError"},
        {"ccom35 on ccom35",
         "<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom35\">PSE</Crypto>KEY</Entry>", "ccom35",
         "ok"},
    };
    const std::string key =
        "<Key ID=\"1\"><algorithm NAME=\"GOST R 34.10-2012-256\" OID=\"1.2.643.7.1.2.1.1.1\"/></Key>";
    const std::string pse = "<param NAME=\"MK\" VALUE=\"01\"/><param NAME=\"MASKS\" VALUE=\"02\"/>"
                            "<param NAME=\"KEK\" VALUE=\"03\"/><param NAME=\"RAND\" VALUE=\"04\"/>";
    for (const auto& c : cases) {
        std::string entry = c.entry;
        if (const size_t at = entry.find("KEY"); at != std::string::npos) {
            entry.replace(at, 3, key);
        }
        if (const size_t at = entry.find("PSE"); at != std::string::npos) {
            entry.replace(at, 3, pse);
        }
        std::shared_ptr<FakeBinding> binding;
        if (c.libraryType != "none") {
            binding = std::make_shared<FakeBinding>(c.libraryType);
        }
        setCcomRecordBinding(binding);
        const auto record = parse(entry);
        std::string got = "ok";
        try {
            record->check();
        } catch (const EmptyKeyAlias&) {
            got = "EmptyKeyAlias";
        } catch (const UnknownAlgorithm&) {
            got = "UnknownAlgorithm";
        } catch (const Gost3410ECParamsEmpty&) {
            got = "Gost3410ECParamsEmpty";
        } catch (const OldVersionKeyError&) {
            got = "OldVersionKeyError";
        } catch (const CryptoComLoadError&) {
            got = "CryptoComLoadError";
        } catch (const CryptoComError&) {
            got = "CryptoComError";
        }
        EXPECT_EQ(got, c.error) << c.name;
        if (binding && !record->cryptoType().starts_with("ccom")) {
            EXPECT_EQ(binding->calls, 0) << c.name;
        }
    }
}

// Without a binding of its own the check asks the default CryptoCom instance: here the stand-in
// found by bare name, identified as ccom34.
TEST_F(FileKeyRecordTest, CheckAsksTheDefaultCryptoComInstance)
{
    ccomtest::actAs("ccom34");
    const std::string key =
        "<Key ID=\"1\"><algorithm NAME=\"GOST R 34.10-2012-256\" OID=\"1.2.643.7.1.2.1.1.1\"/></Key>";
    const std::string pse = "<param NAME=\"MK\" VALUE=\"01\"/><param NAME=\"MASKS\" VALUE=\"02\"/>"
                            "<param NAME=\"KEK\" VALUE=\"03\"/><param NAME=\"RAND\" VALUE=\"04\"/>";
    EXPECT_NO_THROW(parse("<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\">" + pse + "</Crypto>" +
                          key + "</Entry>")
                        ->check());
    EXPECT_THROW(
        parse("<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom34\"/>" + key + "</Entry>")->check(),
        ccom::ctx::PseNotInitialized);
    EXPECT_THROW(parse("<Entry ALIAS=\"a\" VERSION=\"2013\"><Crypto TYPE=\"ccom35\">" + pse + "</Crypto>" +
                       key + "</Entry>")
                     ->check(),
                 CryptoComLoadError);
    ccom::resetExpectedDigests();
}

TEST_F(FileKeyRecordTest, FileKeyCast)
{
    const std::string text = cp::localization.text("CP-009001");
    for (const std::shared_ptr<KeyRecord>& other :
         {std::shared_ptr<KeyRecord>(), std::make_shared<KeyRecord>("a", AlgorithmId(), "", "", X509())}) {
        try {
            fileKey(other);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
    std::shared_ptr<KeyRecord> record =
        std::make_shared<FileKeyRecord>(PATH, "a", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                        "1.2.643.7.1.2.1.1.1", "ccom34", somePse(), zs::Bytes{});
    const auto key = fileKey(record);
    EXPECT_EQ(key.get(), record.get());
    EXPECT_EQ(record.use_count(), 2);
}

// The record's PSE parts: complete only with all four; equality leaves the random state out.
TEST(FileKeyRecordPse, EmptyAndEquality)
{
    EXPECT_TRUE(ccom::KeyContainer().empty());
    const ccom::KeyContainer full = somePse();
    EXPECT_FALSE(full.empty());
    for (int part = 0; part < 4; ++part) {
        ccom::KeyContainer missing = full;
        const zs::Bytes none;
        if (part == 0) {
            missing.setMk(none);
        } else if (part == 1) {
            missing.setMasks(none);
        } else if (part == 2) {
            missing.setKek(none);
        } else {
            missing.setRnd(none);
        }
        EXPECT_TRUE(missing.empty()) << part;
        EXPECT_EQ(missing == full, part == 3) << part;
    }
    ccom::KeyContainer cleared = full;
    cleared.clear();
    EXPECT_TRUE(cleared.mk().empty() && cleared.masks().empty() && cleared.kek().empty() &&
                cleared.rnd().empty());
}

} // namespace filestore_filekeyrecord_test
