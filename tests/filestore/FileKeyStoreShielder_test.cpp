#include "filestore/FileKeyStoreShielder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "common/Encoding.h"
#include "common/Messages.h"
#include "pki/Gost28147Cipher.h"
#include "tests/RunCommand.h"
#include "tests/pki/ExternalTools.h"

namespace filestore_filekeystoreshielder_test {

using testtools::fromHex;
using testtools::patterned;
using testtools::toHex;

namespace {

// Runs a shell command over the bytes in a temporary file ("{}" stands for its name); its output.
std::string overFile(const zs::Bytes& input, const std::string& command)
{
    char name[] = "/tmp/morvane_shieldXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    std::string line = command;
    line.replace(line.find("{}"), 2, name);
    int status = 0;
    const std::string output = testutil::run(line, &status);
    EXPECT_EQ(status, 0) << line;
    std::remove(name);
    if (fd >= 0) {
        ::close(fd);
    }
    return output;
}

zs::Bytes utf8(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

template <typename F> std::string errorText(F action)
{
    try {
        action();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

zs::Bytes material()
{
    return patterned(72, 5);
}

} // namespace

// UTF-16BE as iconv writes it, Cyrillic included.
TEST(FileKeyStoreShielder, PasswordDataIsUtf16BigEndian)
{
    EXPECT_TRUE(getPasswordData(L"").empty());
    EXPECT_EQ(toHex(getPasswordData(L"305982")), "003300300035003900380032");
    for (const std::string text : {"Пароль ё Ё", "abc\x01z", "305982"}) {
        const std::wstring wide = encoding::utf8_to_utf16(text);
        EXPECT_EQ(getPasswordData(wide), utf8(overFile(utf8(text), "iconv -f UTF-8 -t UTF-16BE {}"))) << text;
    }
}

TEST(FileKeyStoreShielder, ConcatenateCopies)
{
    const zs::Bytes forty = patterned(40);
    const zs::Bytes twelve(forty.begin(), forty.begin() + 12);
    const zs::Bytes thirtyTwo(forty.begin(), forty.begin() + 32);
    zs::Bytes twelveTo32 = twelve;
    twelveTo32.insert(twelveTo32.end(), twelve.begin(), twelve.end());
    twelveTo32.insert(twelveTo32.end(), twelve.begin(), twelve.begin() + 8);
    zs::Bytes fortyTo64 = forty;
    fortyTo64.insert(fortyTo64.end(), forty.begin(), forty.begin() + 24);
    const struct
    {
        zs::Bytes input, expected;
    } cases[] = {{{}, {}}, {twelve, twelveTo32}, {thirtyTwo, thirtyTwo}, {forty, fortyTo64}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileKeyStoreShielder::concatenateCopies(c.input), c.expected) << c.input.size();
    }
}

TEST(FileKeyStoreShielder, ConstantsHaveTheirForms)
{
    const zs::Bytes& start = FileKeyStoreShielder::HASH_START_VECTOR;
    ASSERT_EQ(start.size(), 32u);
    EXPECT_EQ(zs::Bytes(start.begin(), start.begin() + 16), zs::Bytes(start.begin() + 16, start.end()));
    EXPECT_EQ(FileKeyStoreShielder::RECORD_IV.size(), 8u);
    const zs::Bytes* tags[] = {&FileKeyStoreShielder::KEY_TAG, &FileKeyStoreShielder::MAC_KEY_TAG,
                               &FileKeyStoreShielder::IV_TAG};
    for (const zs::Bytes* tag : tags) {
        EXPECT_EQ(tag->size(), 32u);
    }
    EXPECT_NE(*tags[0], *tags[1]);
    EXPECT_NE(*tags[0], *tags[2]);
    EXPECT_NE(*tags[1], *tags[2]);
}

// The derivation is pinned by a known answer: it decides whether existing containers open.
TEST(FileKeyStoreShielder, KeyDerivation)
{
    const zs::Bytes salt = patterned(32, 9);
    const zs::Bytes key =
        FileKeyStoreShielder::produceKeyMaterial(salt, L"305982", FileKeyStoreShielder::KEY_TAG);
    EXPECT_EQ(toHex(key), "28f4220bd0f2339074e610761078daa745cc5315aeee2b9170be906709232fbd");
    EXPECT_NE(FileKeyStoreShielder::produceKeyMaterial(salt, L"305983", FileKeyStoreShielder::KEY_TAG), key);
    EXPECT_NE(FileKeyStoreShielder::produceKeyMaterial(salt, L"305982", FileKeyStoreShielder::IV_TAG), key);
    // An empty password contributes nothing; the derivation still runs.
    EXPECT_EQ(FileKeyStoreShielder::produceKeyMaterial(salt, L"", FileKeyStoreShielder::KEY_TAG).size(), 32u);

    // A 33-byte salt is repeated to 64 bytes; a 31-byte salt is refused.
    const zs::Bytes salt33 = patterned(33, 9);
    EXPECT_EQ(FileKeyStoreShielder::produceKeyMaterial(salt33, L"pw", FileKeyStoreShielder::KEY_TAG),
              FileKeyStoreShielder::produceKeyMaterial(FileKeyStoreShielder::concatenateCopies(salt33), L"pw",
                                                       FileKeyStoreShielder::KEY_TAG));
    const zs::Bytes salt31(salt.begin(), salt.begin() + 31);
    EXPECT_EQ(errorText([&] { FileKeyStoreShielder(salt31, L"pw"); }), cp::localization.text("CP-009003"));
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_EQ(errorText([&] {
                  FileKeyStoreShielder::produceKeyMaterial(salt31, L"", FileKeyStoreShielder::KEY_TAG);
              }),
              std::string("Error calculating keystore CRC"));
    cp::localization.setLanguage(Language::RUSSIAN);
}

// With a MAC key: counter mode from the IV, then the MAC of the plaintext, both on the hash test
// S-box set.
TEST(FileKeyStoreShielder, CryptWithMac)
{
    const zs::Bytes keys = material();
    const FileKeyStoreShielder shielder(keys);
    const Gost28147Params sboxes(GOST28147_PARAMS_HASH_TEST);
    for (size_t size : {4, 9, 100}) {
        SCOPED_TRACE(size);
        const zs::Bytes plain = patterned(size, static_cast<uint32_t>(size));
        Gost28147CTR ctr(sboxes, zs::Bytes(keys.begin() + 32, keys.begin() + 40), keys);
        zs::Bytes expected = ctr.crypt(plain);
        Gost28147MAC mac(sboxes, zs::Bytes(keys.begin() + 40, keys.end()));
        mac.update(plain);
        const zs::Bytes tag = mac.dofinal();
        expected.insert(expected.end(), tag.begin(), tag.end());

        const zs::Bytes sealed = shielder.crypt(plain, ENCRYPT);
        EXPECT_EQ(sealed, expected);
        EXPECT_EQ(shielder.crypt(plain, ENCRYPT), sealed); // no state between calls
        EXPECT_EQ(shielder.crypt(sealed, DECRYPT), plain);

        for (size_t bit = 0; bit < 32; ++bit) {
            zs::Bytes broken = sealed;
            broken[sealed.size() - 4 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_THROW(shielder.crypt(broken, DECRYPT), FileKeyStoreCheckSumError) << bit;
        }
        zs::Bytes flipped = sealed;
        flipped[0] ^= 0x80;
        EXPECT_THROW(shielder.crypt(flipped, DECRYPT), FileKeyStoreCheckSumError);
    }
    // Four bytes are the MAC of the empty plaintext, which is zero.
    EXPECT_TRUE(shielder.crypt(zs::Bytes(4, 0), DECRYPT).empty());
    EXPECT_THROW(shielder.crypt(zs::Bytes{0, 0, 0, 1}, DECRYPT), FileKeyStoreCheckSumError);
}

TEST(FileKeyStoreShielder, ShortInputIsRefused)
{
    const FileKeyStoreShielder withMac(material());
    const FileKeyStoreShielder perKey("1234", L"pw");
    const std::string text = cp::localization.text("CP-009002");
    for (const FileKeyStoreShielder* shielder : {&withMac, &perKey}) {
        for (const CRYPT_DIRECT direct : {ENCRYPT, DECRYPT}) {
            for (size_t size : {0, 1, 3}) {
                EXPECT_EQ(errorText([&] { (void)shielder->crypt(zs::Bytes(size, 7), direct); }), text);
            }
        }
    }
    EXPECT_EQ(perKey.crypt(zs::Bytes(4, 7), ENCRYPT).size(), 4u);
    EXPECT_EQ(errorText([] { FileKeyStoreShielder(zs::Bytes(39, 1)); }), text);
    EXPECT_NO_THROW(FileKeyStoreShielder(zs::Bytes(40, 1)));

    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(FileKeyStoreCheckSumError().what(), "Error checking keystore CRC");
    cp::localization.setLanguage(Language::RUSSIAN);
}

// The per-key key is the GOST R 34.11-94 hash (test set, as rhash computes it) of name and password
// in UTF-16BE, used in counter mode from RECORD_IV without MAC.
TEST(FileKeyStoreShielder, PerKeyShielderMatchesRhash)
{
    const Gost28147Params sboxes(GOST28147_PARAMS_HASH_TEST);
    const zs::Bytes plain = patterned(77, 3);
    const struct
    {
        std::string name;
        std::wstring password;
    } cases[] = {{"4097", L"secret"}, {"ключ", L"пароль"}, {"k", L""}};
    for (const auto& c : cases) {
        zs::Bytes input = getPasswordData(encoding::utf8_to_utf16(c.name));
        const zs::Bytes secret = getPasswordData(c.password);
        input.insert(input.end(), secret.begin(), secret.end());
        const std::string hash = overFile(input, "rhash --gost94 --simple {}");
        const zs::Bytes key = fromHex(hash.substr(0, 64));
        Gost28147CTR ctr(sboxes, FileKeyStoreShielder::RECORD_IV, key);

        const FileKeyStoreShielder shielder(c.name, c.password);
        const zs::Bytes sealed = shielder.crypt(plain, ENCRYPT);
        EXPECT_EQ(sealed, ctr.crypt(plain)) << c.name;
        EXPECT_EQ(shielder.crypt(sealed, DECRYPT), plain);
        EXPECT_EQ(shielder.crypt(sealed, DECRYPT), plain);
        // A wrong password is not detected: other bytes, no error.
        const FileKeyStoreShielder wrong(c.name, c.password + L"x");
        zs::Bytes other;
        EXPECT_NO_THROW(other = wrong.crypt(sealed, DECRYPT));
        EXPECT_EQ(other.size(), plain.size());
        EXPECT_NE(other, plain);
    }
}

} // namespace filestore_filekeystoreshielder_test
