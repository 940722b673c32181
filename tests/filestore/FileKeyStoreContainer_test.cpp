#include "filestore/FileKeyStoreContainer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Messages.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/Constants.h"
#include "tests/RunCommand.h"
#include "tests/pki/ExternalTools.h"

namespace filestore_filekeystorecontainer_test {

using testtools::patterned;

namespace fs = std::filesystem;

namespace {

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

std::shared_ptr<KeyRecord> key(const std::string& alias)
{
    return std::make_shared<FileKeyRecord>("p", alias, 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                           "1.2.643.7.1.2.1.1.1", "ccom34", somePse(), patterned(40));
}

FileKeyStoreContainer::KeyMap mapOf(std::initializer_list<std::string> aliases)
{
    FileKeyStoreContainer::KeyMap keys;
    for (const auto& alias : aliases) {
        keys[alias] = key(alias);
    }
    return keys;
}

// The key-store body without the record's CREATED times, which follow the clock.
std::string withoutTimes(const zs::Bytes& body)
{
    std::string text = textOf(body);
    for (size_t at = text.find("CREATED=\""); at != std::string::npos; at = text.find("CREATED=\"", at)) {
        text.erase(at, text.find('"', at + 9) + 2 - at);
    }
    return text;
}

class FileKeyStoreContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvane_kstore_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    static zs::Bytes get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::string& file, const zs::Bytes& data)
    {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    std::string m_dir;
};

template <typename E, typename F> bool throwsExactly(F action)
{
    try {
        action();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace

TEST_F(FileKeyStoreContainerTest, EmptyStore)
{
    const std::string file = path("empty.dat");
    FileKeyStoreContainer::write(file, {}, {});
    const zs::Bytes data = get(file);
    ASSERT_EQ(data.size(), 140u);
    const zs::Bytes body = FileKeyStoreContainer::decode(data, FileKeyStoreContainer::DEFAULT_PASS);
    EXPECT_EQ(body, bytesOf(std::string("<KeyStore VERSION=\"2.013\"/>", 28)));
    const FileKeyStoreContent content = FileKeyStoreContainer::read(file);
    EXPECT_TRUE(content.crc2Rand.empty());
    EXPECT_TRUE(content.records.empty());

    // New files are the owner's alone; a rewrite keeps the mode the file has.
    struct stat status
    {
    };
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    FileKeyStoreContainer::write(file, mapOf({"a"}), {});
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Every write draws a new salt and new keys; the content reads back the same.
TEST_F(FileKeyStoreContainerTest, WritesDifferInEveryRange)
{
    const auto keys = mapOf({"one", "two"});
    const zs::Bytes crc2Rand{0x0A, 0x1B};
    FileKeyStoreContainer::write(path("1"), keys, crc2Rand);
    FileKeyStoreContainer::write(path("2"), keys, crc2Rand);
    const zs::Bytes first = get(path("1"));
    const zs::Bytes second = get(path("2"));
    ASSERT_EQ(first.size(), second.size());
    const size_t ranges[][2] = {
        {0, 32}, {32, 104}, {104, 108}, {108, first.size() - 4}, {first.size() - 4, first.size()}};
    for (const auto& r : ranges) {
        EXPECT_NE(zs::Bytes(first.begin() + r[0], first.begin() + r[1]),
                  zs::Bytes(second.begin() + r[0], second.begin() + r[1]))
            << r[0];
    }
    const zs::Bytes body1 = FileKeyStoreContainer::decode(first, FileKeyStoreContainer::DEFAULT_PASS);
    const zs::Bytes body2 = FileKeyStoreContainer::decode(second, FileKeyStoreContainer::DEFAULT_PASS);
    EXPECT_EQ(withoutTimes(body1), withoutTimes(body2));
    for (const auto& file : {path("1"), path("2")}) {
        const FileKeyStoreContent content = FileKeyStoreContainer::read(file);
        EXPECT_EQ(content.crc2Rand, crc2Rand);
        ASSERT_EQ(content.records.size(), 2u);
        EXPECT_EQ(content.records[0]->alias(), "one");
        EXPECT_EQ(content.records[1]->alias(), "two");
        EXPECT_EQ(content.records[1]->privateKey(), patterned(40));
        EXPECT_EQ(content.records[1]->path(), file);
    }
}

TEST_F(FileKeyStoreContainerTest, Layout)
{
    // Salt, key block under the default password, body under the key material, each with its MAC.
    const zs::Bytes body = FileKeyStoreContainer::data(mapOf({"k"}), {});
    const zs::Bytes file = FileKeyStoreContainer::encode(body, FileKeyStoreContainer::DEFAULT_PASS);
    ASSERT_EQ(file.size(), 108 + body.size() + 4);
    const FileKeyStoreShielder keyBlock(zs::Bytes(file.begin(), file.begin() + 32), L"305982");
    const zs::Bytes material = keyBlock.crypt(zs::Bytes(file.begin() + 32, file.begin() + 108), DECRYPT);
    ASSERT_EQ(material.size(), 72u);
    const FileKeyStoreShielder bodyShielder(material);
    EXPECT_EQ(bodyShielder.crypt(zs::Bytes(file.begin() + 108, file.end()), DECRYPT), body);
    EXPECT_EQ(body.back(), 0);
    EXPECT_EQ(std::count(body.begin(), body.end(), 0), 1);
}

// Both protected parts decrypt and verify under an independent model built on libgcrypt's GOST
// 28147-89 block cipher and MAC, given the keys the derivation produced.
TEST_F(FileKeyStoreContainerTest, MatchesLibgcryptModel)
{
    const std::string file = path("model.dat");
    FileKeyStoreContainer::write(file, mapOf({"k1", "k2"}), {1, 2});
    const zs::Bytes data = get(file);
    const zs::Bytes salt(data.begin(), data.begin() + 32);
    const std::wstring_view password = FileKeyStoreContainer::DEFAULT_PASS;
    const zs::Bytes key =
        FileKeyStoreShielder::produceKeyMaterial(salt, password, FileKeyStoreShielder::KEY_TAG);
    const zs::Bytes macKey =
        FileKeyStoreShielder::produceKeyMaterial(salt, password, FileKeyStoreShielder::MAC_KEY_TAG);
    const zs::Bytes iv =
        FileKeyStoreShielder::produceKeyMaterial(salt, password, FileKeyStoreShielder::IV_TAG);
    const std::string model =
        std::string("python3 ") + MORVANE_TEST_DATA + "/../filestore/gost_container_model.py ";
    auto run = [&](const zs::Bytes& k, const zs::Bytes& i, const zs::Bytes& m, size_t from, size_t to) {
        int status = 0;
        std::string out = testutil::run(model + testtools::toHex(k) + " " + testtools::toHex(i) + " " +
                                            testtools::toHex(m) + " " + file + " " + std::to_string(from) +
                                            " " + std::to_string(to),
                                        &status);
        EXPECT_EQ(status, 0) << out;
        return testtools::fromHex(out.substr(0, out.find('\n')));
    };
    const zs::Bytes material = run(key, zs::Bytes(iv.begin(), iv.begin() + 8), macKey, 32, 108);
    ASSERT_EQ(material.size(), 72u);
    const zs::Bytes body = run(zs::Bytes(material.begin(), material.begin() + 32),
                               zs::Bytes(material.begin() + 32, material.begin() + 40),
                               zs::Bytes(material.begin() + 40, material.end()), 108, data.size());
    EXPECT_EQ(body, FileKeyStoreContainer::decode(data, password));
    EXPECT_EQ(body.back(), 0);
}

TEST_F(FileKeyStoreContainerTest, BodyCarriesCrc2RandAndSortsByAlias)
{
    const FileKeyStoreContent content =
        FileKeyStoreContainer::parse(bytesOf("<Root CRC2_RAND=\"0a1bff\" VERSION=\"1\"></Root>"), "p");
    EXPECT_EQ(content.crc2Rand, (zs::Bytes{0x0A, 0x1B, 0xFF}));
    const zs::Bytes body =
        FileKeyStoreContainer::data(mapOf({"b", "a", "\xD0\x91", "B", "A"}), content.crc2Rand);
    const std::string text = textOf(body);
    EXPECT_EQ(text.rfind("<KeyStore VERSION=\"2.013\" CRC2_RAND=\"0A1BFF\"><Entry ALIAS=", 0), 0u) << text;

    // The order as an independent XML reader sees it.
    char name[] = "/tmp/morvane_bodyXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size() - 1));
    const std::string aliases =
        testutil::run(std::string("xmllint --xpath '/KeyStore/Entry/@ALIAS' ") + name);
    std::remove(name);
    EXPECT_EQ(aliases, " ALIAS=\"A\"\n ALIAS=\"B\"\n ALIAS=\"a\"\n ALIAS=\"b\"\n ALIAS=\"&#x411;\"\n");

    EXPECT_THROW(FileKeyStoreContainer::parse(bytesOf("<Root CRC2_RAND=\"abc\"/>"), "p"),
                 std::invalid_argument);
    EXPECT_THROW(FileKeyStoreContainer::parse(bytesOf("<Root><Entry"), "p"), XMLParseError);
    EXPECT_THROW(FileKeyStoreContainer::parse(bytesOf("<!-- none -->"), "p"), XMLParseError);
    EXPECT_THROW(FileKeyStoreContainer::parse(zs::Bytes{0}, "p"), XMLParseError);
}

TEST_F(FileKeyStoreContainerTest, Versions)
{
    zs::Bytes tail = patterned(200, 4);
    auto withHead = [&](std::initializer_list<uint8_t> head) {
        zs::Bytes file(head);
        file.insert(file.end(), tail.begin(), tail.begin() + (200 - static_cast<long>(head.size())));
        return file;
    };
    FileKeyStoreContainer::write(path("current"), mapOf({"a"}), {});
    const zs::Bytes current = get(path("current"));
    const struct
    {
        const char* name;
        zs::Bytes file;
        const char* error;
    } cases[] = {
        {"1.1 CR LF", withHead({'1', '1', 0x0D, 0x0A, '1', '2', '3', '4'}), "old"},
        {"1.1 LF digit", withHead({'1', '1', 0x0A, '7', '0', '0', '0', '9'}), "old"},
        {"1.1 broken", withHead({'1', '1', 0x0A, '7', '0', 'x', '0', '9'}), "not"},
        {"2.0.1", withHead({0x69, 0x7C, 0x0B, 0x88, 0xD3, 0x2D, 0x64, 0x9A}), "old"},
        {"2.0.1 broken", withHead({0x69, 0x7C, 0x0B, 0x88, 0xD3, 0x2D, 0x64, 0x9B}), "not"},
        {"2.0.6", withHead({'v', 'M', 'K', 'S', 2, 0, 6, 0}), "old"},
        {"2.0.13", withHead({'v', 'M', 'K', 'S', 2, 0, 0x13, 0}), "old"},
        {"vMKS other", withHead({'v', 'M', 'K', 'S', 2, 0, 7, 0}), "not"},
        {"random", patterned(300, 77), "not"},
        {"current", current, "ok"},
    };
    for (const auto& c : cases) {
        std::string got = "ok";
        try {
            FileKeyStoreContainer::checkVersion(c.file);
        } catch (const OldVersionFileKeyStoreError&) {
            got = "old";
        } catch (const NotFileKeyStoreError&) {
            got = "not";
        }
        EXPECT_EQ(got, c.error) << c.name;
    }
    EXPECT_TRUE(FileKeyStoreContainer::isVersion_2_0_19(current, L"305982"));
    EXPECT_FALSE(FileKeyStoreContainer::isVersion_2_0_19(current, L"305983"));
    EXPECT_FALSE(FileKeyStoreContainer::isVersion_2_0_19(zs::Bytes(current.begin(), current.begin() + 107),
                                                         L"305982"));

    // A broken key block makes the file foreign; a broken body MAC is a checksum error of decode.
    zs::Bytes keyBlock = current;
    keyBlock[40] ^= 1;
    EXPECT_THROW(FileKeyStoreContainer::checkVersion(keyBlock), NotFileKeyStoreError);
    for (size_t back = 1; back <= 4; ++back) {
        zs::Bytes mac = current;
        mac[mac.size() - back] ^= 0x10;
        EXPECT_NO_THROW(FileKeyStoreContainer::checkVersion(mac));
        EXPECT_TRUE(throwsExactly<FileKeyStoreCheckSumError>(
            [&] { FileKeyStoreContainer::decode(mac, FileKeyStoreContainer::DEFAULT_PASS); }));
        put(path("mac"), mac);
        EXPECT_THROW(FileKeyStoreContainer::read(path("mac")), FileKeyStoreCheckSumError);
    }
    EXPECT_THROW(FileKeyStoreContainer::decode(zs::Bytes(111, 0), L"305982"), std::invalid_argument);
    put(path("old"), cases[6].file);
    EXPECT_THROW(FileKeyStoreContainer::read(path("old")), OldVersionFileKeyStoreError);
}

TEST_F(FileKeyStoreContainerTest, SizeBounds)
{
    const struct
    {
        size_t size;
        const char* id;
    } cases[] = {{111, "ZS-0010"}, {1048577, "ZS-0011"}, {0, "ZS-0010"}};
    for (const auto& c : cases) {
        const std::string file = path("size" + std::to_string(c.size));
        put(file, zs::Bytes(c.size, 0x5A));
        try {
            FileKeyStoreContainer::read(file);
            ADD_FAILURE() << c.size;
        } catch (const filesys::ReadFileError&) {
            ADD_FAILURE() << "read error for " << c.size;
        } catch (const filesys::FileIOError& e) {
            EXPECT_EQ(std::string(e.what()), zs::replace(zs::localization.text(c.id), file, "")) << c.size;
        }
    }
    // Inside the bounds the content decides.
    put(path("min"), zs::Bytes(112, 0x5A));
    EXPECT_THROW(FileKeyStoreContainer::read(path("min")), NotFileKeyStoreError);
    put(path("max"), zs::Bytes(1048576, 0x5A));
    EXPECT_THROW(FileKeyStoreContainer::read(path("max")), NotFileKeyStoreError);
    EXPECT_THROW(FileKeyStoreContainer::read(path("missing")), filesys::ReadFileError);
}

// A write that fails part way leaves the previous file byte for byte and nothing beside it.
TEST_F(FileKeyStoreContainerTest, FailedWriteKeepsPreviousFile)
{
    const std::string file = path("store.dat");
    FileKeyStoreContainer::write(file, mapOf({"a", "b"}), {});
    const zs::Bytes before = get(file);
    filesys::testing::failNextWrite(ENOSPC);
    EXPECT_THROW(FileKeyStoreContainer::write(file, mapOf({"c"}), {}), filesys::WriteFileError);
    EXPECT_EQ(get(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    EXPECT_EQ(FileKeyStoreContainer::read(file).records.size(), 2u);

    // The seam fires once.
    FileKeyStoreContainer::write(file, mapOf({"c"}), {});
    EXPECT_EQ(FileKeyStoreContainer::read(file).records.size(), 1u);
}

} // namespace filestore_filekeystorecontainer_test
