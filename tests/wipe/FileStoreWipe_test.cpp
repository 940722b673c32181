// Secrets of the file key store are wiped before their memory is released: key records' private-key
// blobs and PSE parts, the shielder's keys, and the key material and plaintext of a decoded container.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "filestore/FileKeyRecord.h"
#include "filestore/FileKeyStoreContainer.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/Constants.h"
#include "pki/Gost3411Hash.h"
#include "tests/wipe/FreedMemoryScanner.h"

namespace {

// Produces a fixed run of bytes where byte i is seed + 7*i, wrapped to 0..255 by the cast:
// pattern(100) starts 100, 107, 114. Different seeds give different runs, so each armed secret is
// distinct from its neighbours.
std::vector<unsigned char> pattern(unsigned char seed, size_t size = 48)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return bytes;
}

// Wraps the record in a unique_ptr so a test decides exactly when the record is destroyed, inside
// or outside an armed window; only the private key and the PSE vary between calls.
std::unique_ptr<FileKeyRecord> record(const zs::Bytes& privateKey, const ccom::KeyContainer& pse)
{
    return std::make_unique<FileKeyRecord>("p", "alias", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                           "1.2.643.7.1.2.1.1.1", "ccom34", pse, privateKey);
}

// Each of the four parts is a different 48-byte pattern; the first, pattern(1), is the value
// RecordSecrets watches as mk.
ccom::KeyContainer pse()
{
    return ccom::KeyContainer(pattern(1), pattern(2), pattern(3), pattern(4));
}

} // namespace

TEST(FileStoreWipe, RecordSecrets)
{
    const zs::Bytes key = pattern(100);
    const zs::Bytes mk = pattern(1);
    // Two passes: the first watches the private-key blob, the second the first PSE part.
    for (const unsigned char* part : {key.data(), mk.data()}) {
        // Compares pointers only to pick the vector that matches the current pass.
        const zs::Bytes& secret = part == key.data() ? key : mk;
        wipetest::arm(secret);
        // The record is built and destroyed inside the armed window, so every block it frees is
        // searched.
        record(key, pse()).reset();
        EXPECT_EQ(0u, wipetest::disarm());

        // Replaced by longer values, which need new memory.
        auto replaced = record(key, pse());
        wipetest::arm(secret);
        // Both setters run while armed, so the 48-byte blocks they let go are searched for the
        // secret.
        replaced->setPrivateKey(zs::Bytes(200, 0xEE));
        replaced->setCcomKeyContainer(ccom::KeyContainer(zs::Bytes(200, 0xEE), pattern(2), pattern(3), pattern(4)));
        EXPECT_EQ(0u, wipetest::disarm());
    }
}

TEST(FileStoreWipe, ShielderKeys)
{
    // Builds the pattern from "4097" and the password: their password data are concatenated,
    // hashed with GOST R 34.11 and the digest reversed, all before arming, so these helper buffers
    // are not scanned.
    zs::Bytes input = getPasswordData(L"4097");
    const zs::Bytes password = getPasswordData(L"a-long-password-0123456789");
    input.insert(input.end(), password.begin(), password.end());
    zs::Bytes key = gost3411Digest(input);
    std::reverse(key.begin(), key.end());

    wipetest::arm(key);
    {
        // The shielder lives only in this block, so its destructor runs while the scanner is
        // armed.
        const FileKeyStoreShielder shielder("4097", L"a-long-password-0123456789");
        (void)shielder.crypt(zs::Bytes(40, 1), ENCRYPT);
    }
    EXPECT_EQ(0u, wipetest::disarm());

    // 72 bytes of material; the watched part is the last 32, bytes 40 to 71.
    const zs::Bytes material = pattern(50, 72);
    const zs::Bytes macKey(material.begin() + 40, material.end());
    wipetest::arm(macKey);
    {
        // An encrypt and decrypt round trip, so both directions run before the shielder is
        // destroyed while armed.
        const FileKeyStoreShielder shielder(material);
        (void)shielder.crypt(shielder.crypt(zs::Bytes(40, 1), ENCRYPT), DECRYPT);
    }
    EXPECT_EQ(0u, wipetest::disarm());
}

// The decoded body is the caller's to wipe; nothing else of it, and no key material, is left behind.
TEST(FileStoreWipe, DecodedContainer)
{
    FileKeyStoreContainer::KeyMap keys;
    keys["alias"] = std::shared_ptr<KeyRecord>(record(pattern(100), pse()).release());
    // The body is serialised from a single record with no second map, then encoded with the
    // default password.
    zs::Bytes body = FileKeyStoreContainer::data(keys, {});
    const zs::Bytes file = FileKeyStoreContainer::encode(body, FileKeyStoreContainer::DEFAULT_PASS);
    // std::end minus one drops the literal's terminating zero, so only the nine characters
    // ENCODED=" are searched for.
    const auto at =
        std::search(body.begin(), body.end(), std::begin("ENCODED=\""), std::end("ENCODED=\"") - 1);
    ASSERT_NE(at, body.end());
    // Skips the nine characters of ENCODED=" and takes the next 64.
    const zs::Bytes secret(at + 9, at + 9 + 64); // the private-key blob in hexadecimal
    // The first 32 bytes of the file and the default password build a shielder that decrypts bytes
    // 32 to 107, 76 bytes; the first 32 decrypted bytes are the second pattern watched.
    const FileKeyStoreShielder keyBlock(zs::Bytes(file.begin(), file.begin() + 32),
                                        FileKeyStoreContainer::DEFAULT_PASS);
    const zs::Bytes material = keyBlock.crypt(zs::Bytes(file.begin() + 32, file.begin() + 108), DECRYPT);

    // The loop variable shadows the pattern() helper inside the loop body.
    for (const zs::Bytes& pattern : {secret, zs::Bytes(material.begin(), material.begin() + 32)}) {
        wipetest::arm(pattern);
        // Decoding runs while armed, so the blocks it frees along the way are searched for the
        // current pattern.
        zs::Bytes decoded = FileKeyStoreContainer::decode(file, FileKeyStoreContainer::DEFAULT_PASS);
        EXPECT_EQ(decoded, body);
        zs::secureZero(&decoded);
        // Also called while armed, so whatever it releases is searched too.
        EXPECT_TRUE(FileKeyStoreContainer::isVersion_2_0_19(file, FileKeyStoreContainer::DEFAULT_PASS));
        EXPECT_EQ(0u, wipetest::disarm());
    }
    // The body still holds the hexadecimal key and is zeroed before it is freed at the end of the
    // test.
    zs::secureZero(&body);
}
