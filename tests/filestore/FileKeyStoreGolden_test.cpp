// A container committed to the repository: the shielder's constants and the container layout must
// keep reading it.
#include "filestore/FileKeyStoreContainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/FileSystem.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/Constants.h"
#include "tests/pki/ExternalTools.h"

namespace filestore_filekeystoregolden_test {

using testtools::patterned;

namespace {

const std::string GOLDEN = std::string(MORVANE_TEST_DATA "/filestore/golden.dat");
const std::string GOLDEN_BODY = std::string(MORVANE_TEST_DATA "/filestore/golden.xml");

struct Key
{
    std::string alias;
    uint64_t externalId;
    AlgorithmId algorithm;
    std::string oid;
    std::string cryptoType;
    std::wstring password;
    zs::Bytes plainKey;
};

const Key KEYS[] = {
    {"Alpha", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1", "ccom34", L"пароль1",
     patterned(32, 11)},
    {"beta", 4097, GOST_R_3410_2001, "1.2.643.2.2.35.1", "ccom35", L"secret", patterned(32, 12)},
};

std::string shieldName(const Key& key)
{
    return key.externalId != 0 ? std::to_string(key.externalId) : key.alias;
}

// How the committed file was made (MORVANE_WRITE_GOLDEN=1 writes it anew).
void writeGolden()
{
    FileKeyStoreContainer::KeyMap keys;
    for (const Key& key : KEYS) {
        const FileKeyStoreShielder shielder(shieldName(key), key.password);
        auto record = std::make_shared<FileKeyRecord>(
            "x", key.alias, 7, key.algorithm, key.oid, key.cryptoType,
            ccom::KeyContainer({0x4D, 0x4B}, {0x4D, 0x41, 0x53, 0x4B}, {0x4B, 0x45, 0x4B}, {0x52, 0x4E, 0x44}),
            shielder.crypt(key.plainKey, ENCRYPT));
        record->setExternalId(key.externalId);
        keys[key.alias] = record;
    }
    FileKeyStoreContainer::write(GOLDEN, keys, {0x00, 0xFF, 0x10});
    zs::Bytes body =
        FileKeyStoreContainer::decode(filesys::readFile(GOLDEN, 0, 0), FileKeyStoreContainer::DEFAULT_PASS);
    body.pop_back();
    filesys::writeFile(GOLDEN_BODY, body);
}

} // namespace

TEST(FileKeyStoreGolden, CommittedContainerReads)
{
    if (std::getenv("MORVANE_WRITE_GOLDEN") != nullptr) {
        writeGolden();
    }
    const zs::Bytes file = filesys::readFile(GOLDEN, 0, 0);
    ASSERT_FALSE(file.empty());
    // The body as committed beside it, CREATED times and shielded keys included.
    zs::Bytes expected = filesys::readFile(GOLDEN_BODY, 0, 0);
    expected.push_back(0);
    EXPECT_EQ(FileKeyStoreContainer::decode(file, FileKeyStoreContainer::DEFAULT_PASS), expected);

    const FileKeyStoreContent content = FileKeyStoreContainer::read(GOLDEN);
    EXPECT_EQ(content.crc2Rand, (zs::Bytes{0x00, 0xFF, 0x10}));
    ASSERT_EQ(content.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Key& key = KEYS[i];
        const FileKeyRecord& record = *content.records[i];
        SCOPED_TRACE(key.alias);
        EXPECT_EQ(record.alias(), key.alias);
        EXPECT_EQ(record.externalId(), key.externalId);
        EXPECT_EQ(record.signAlgorithm(), key.algorithm);
        EXPECT_EQ(record.algParamsOid(), key.oid);
        EXPECT_EQ(record.cryptoType(), key.cryptoType);
        EXPECT_EQ(record.systemId(), 7);
        EXPECT_EQ(record.ccomKeyContainer().rnd(), (zs::Bytes{0x52, 0x4E, 0x44}));
        const FileKeyStoreShielder shielder(shieldName(key), key.password);
        EXPECT_EQ(shielder.crypt(record.privateKey(), DECRYPT), key.plainKey);
    }
}

} // namespace filestore_filekeystoregolden_test
