// Key wrap: blobs against a libgcrypt composition (ECB + IMIT with the UKM as IV) for the three
// KEK preparations, integrity failures, the checks and their order, and the password key blob.

#include <gcrypt.h>
#include <gtest/gtest.h>

#include "module/crypto/key_wrap.h"
#include "tests/module/crypto/KdfOracle.h"
#include "tests/module/crypto/ListsFixture.h"

namespace vardo_test {
namespace crypto_key_wrap_test {
namespace {

// OID string naming the S-box set for libgcrypt; the wrap calls use LIB_PARAM_SBOX_CRYPTOPRO_A
// with it.
constexpr const char* kSetA = "1.2.643.2.2.31.1"; // lib_param 3

// RFC 4357 section 6.1 from libgcrypt.
Bytes referenceWrap(const Bytes& kek, const Bytes& key, const Bytes& ukm)
{
    // Blob layout: the 8-byte UKM, then the 32-byte key under ECB with the prepared KEK, then the
    // IMIT of the plain key using the UKM as IV. That gives 8 + 32 + 4 = 44 bytes.
    return cat({ukm,
                oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, kek, {}, key, true, kSetA),
                oracle::gcryptImit(kek, key, kSetA, ukm)});
}

size_t keyCount()
{
    // Counts the list nodes from khead, so tests can see whether a temporary key was left behind.
    size_t n = 0;
    for (const klist_node* k = khead; k != nullptr; k = k->next) {
        ++n;
    }
    return n;
}

class KeyWrap : public ListsTest
{
protected:
    // Members initialise in declaration order, so rng is built first and kekValue, keyValue and
    // ukm always take its first 32, 32 and 8 bytes, in that order.
    oracle::SeededBytes rng{4357};
    Bytes kekValue = rng.next(32);
    Bytes keyValue = rng.next(32);
    Bytes ukm = rng.next(8);
    key_handle kek = 0;

    void SetUp() override
    {
        ListsTest::SetUp();
        // Runs after the base SetUp, so the KEK is the only key before a test adds its own.
        kek = addKey(kekValue, LIB_KEY_GOST28147, 0);
    }

    uint32_t wrap(int32_t kind, key_handle key, Bytes& blob, int32_t length = KEY_WRAP_BLOB_LEN,
                  int32_t param = LIB_PARAM_SBOX_CRYPTOPRO_A)
    {
        // Starts with 64 bytes so an over-long write would still land in the buffer. The blob is
        // then cut to the length the call reports, which is 44 on success.
        blob.assign(64, 0);
        const uint32_t rc = key_wrap(kind, param, kek, key, ukm.data(), 8, blob.data(), &length);
        blob.resize(static_cast<size_t>(length));
        return rc;
    }

    uint32_t unwrap(int32_t kind, const Bytes& blob, int32_t type, key_handle* out)
    {
        return key_unwrap(kind, LIB_PARAM_SBOX_CRYPTOPRO_A, kek, blob.data(),
                          static_cast<int32_t>(blob.size()), type, out);
    }
};

TEST_F(KeyWrap, BlobsEqualTheReferenceForEachKekPreparation)
{
    key_handle key = addKey(keyValue, LIB_KEY_KUZNYECHIK, 0);
    const struct
    {
        int32_t kind;
        Bytes preparedKek;
    } rows[] = {
        {WRAP_GOST28147, kekValue},
        {WRAP_CRYPTOPRO, diversified(kekValue, ukm, kSetA)},
        {WRAP_KDF_2012, kdf256(kekValue, ukm)},
    };
    for (const auto& row : rows) {
        Bytes blob;
        ASSERT_EQ(wrap(row.kind, key, blob), VESTRA_OK) << row.kind;
        EXPECT_EQ(oracle::hex(blob), oracle::hex(referenceWrap(row.preparedKek, keyValue, ukm))) << row.kind;
        key_handle back = 0;
        ASSERT_EQ(unwrap(row.kind, blob, LIB_KEY_KUZNYECHIK, &back), VESTRA_OK);
        EXPECT_EQ(readValue(back, 32), keyValue);
        EXPECT_EQ(fields(back).type, LIB_KEY_KUZNYECHIK);
        EXPECT_EQ(fields(back).param, 0);
        EXPECT_EQ(clear_secret(back), VESTRA_OK);
        // Once the unwrapped key is cleared, only the KEK and the wrapped key should remain; a
        // third node would be a prepared KEK left in the list.
        EXPECT_EQ(keyCount(), 2u) << "the temporary KEK of kind " << row.kind << " stayed";
    }
}

TEST_F(KeyWrap, AnyFlippedBitFailsTheIntegrityCheck)
{
    key_handle key = addKey(keyValue, LIB_KEY_GOST28147, 0);
    Bytes blob;
    ASSERT_EQ(wrap(WRAP_GOST28147, key, blob), VESTRA_OK);
    // The bits cover the edges of each part: 0 and 63 in the UKM, 64 and 319 at the ends of the
    // encrypted key, 200 in its middle, and 320 and 351 at the ends of the 4-byte MAC.
    for (size_t bit : {0u, 63u, 64u, 200u, 319u, 320u, 351u}) {
        Bytes bad = blob;
        // Flips bit bit % 8 of byte bit / 8. For example, bit 200 is bit 0 of byte 25.
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        key_handle out = 0;
        EXPECT_EQ(unwrap(WRAP_GOST28147, bad, LIB_KEY_GOST28147, &out), VESTRA_E_WRAP_MAC) << "bit " << bit;
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(keyCount(), 2u);
}

TEST_F(KeyWrap, ChecksOfWrapping)
{
    key_handle key = addKey(keyValue, LIB_KEY_GOST28147, 0);
    Bytes blob;
    // Even a buffer one byte longer than the blob is refused, and the length written back is 44.
    EXPECT_EQ(wrap(WRAP_GOST28147, key, blob, 45), VESTRA_E_BUFFER);
    EXPECT_EQ(blob.size(), 44u) << "the length is set to 44";
    EXPECT_EQ(wrap(WRAP_GOST28147, key, blob, KEY_WRAP_BLOB_LEN, 9), VESTRA_E_PARAM);
    EXPECT_EQ(wrap(0x23, key, blob), VESTRA_E_ALG);
    EXPECT_EQ(wrap(WRAP_GOST28147, addKey(Bytes(16, 1), LIB_KEY_AES128, 0), blob), VESTRA_E_KEY_TYPE);
    EXPECT_EQ(wrap(WRAP_GOST28147, 0x7ffffff0, blob), VESTRA_E_NO_KEY);
    int32_t length = KEY_WRAP_BLOB_LEN;
    // A 7-byte UKM is refused, one byte short of the 8 the blob layout holds.
    EXPECT_EQ(key_wrap(WRAP_GOST28147, 3, kek, key, ukm.data(), 7, blob.data(), &length), VESTRA_E_PARAM);
    // Replaces the KEK handle with an AES-256 key of the same bytes, so only its type differs.
    kek = addKey(kekValue, LIB_KEY_AES256, 0);
    EXPECT_EQ(wrap(WRAP_GOST28147, key, blob), VESTRA_E_KEY_TYPE) << "the KEK must be a GOST 28147-89 key";
}

TEST_F(KeyWrap, UnwrapMakesOnlyCipherKeysOfTheirLength)
{
    key_handle key = addKey(keyValue, LIB_KEY_DES3, 0);
    Bytes blob;
    ASSERT_EQ(wrap(WRAP_GOST28147, key, blob), VESTRA_OK);
    key_handle out = 0;
    ASSERT_EQ(unwrap(WRAP_GOST28147, blob, LIB_KEY_DES3, &out), VESTRA_OK);
    EXPECT_EQ(fields(out).length, 24);
    // For this blob, each of these types, including the other AES sizes, the private-key types and
    // an out-of-range 256, is refused with VESTRA_E_KEY_TYPE.
    for (int32_t type : std::initializer_list<int32_t>{LIB_KEY_AES128, LIB_KEY_AES192,
                                                       LIB_KEY_GOST2001_PRIVATE, LIB_KEY_RSA_PRIVATE, 256}) {
        key_handle none = 0;
        EXPECT_EQ(unwrap(WRAP_GOST28147, blob, type, &none), VESTRA_E_KEY_TYPE) << type;
    }
    Bytes longer = blob;
    longer.push_back(0);
    // A blob one byte longer than 44 is refused with VESTRA_E_PARAM.
    EXPECT_EQ(unwrap(WRAP_GOST28147, longer, LIB_KEY_DES3, &out), VESTRA_E_PARAM);
}

TEST_F(KeyWrap, PasswordBlobRoundTripAndChecks)
{
    const Bytes value = rng.next(40);
    // The usage counter 0x01234567 has a nonzero top byte, so the import further down shows how
    // many of its bits survive.
    key_handle key = addKey(value, LIB_KEY_GENERIC, 7, 0x01234567);
    const Bytes password{'p', 'a', 's', 's'};
    int32_t length = 0;
    ASSERT_EQ(export_secret(key, password.data(), 4, nullptr, &length), VESTRA_OK);
    // A null buffer only asks for the size: the 40-byte value plus 49 bytes of overhead.
    ASSERT_EQ(length, 40 + 49);
    Bytes blob(static_cast<size_t>(length));
    int32_t shorter = length - 1;
    EXPECT_EQ(export_secret(key, password.data(), 4, blob.data(), &shorter), VESTRA_E_BUFFER);
    ASSERT_EQ(export_secret(key, password.data(), 4, blob.data(), &length), VESTRA_OK);
    // Checks that bytes 45 to 84 of the blob do not contain the plain value.
    EXPECT_EQ(oracle::hex(Bytes(blob.begin() + 45, blob.begin() + 85)).find(oracle::hex(value)),
              std::string::npos)
        << "the key is stored in the clear";

    key_handle back = 0;
    ASSERT_EQ(import_secret(blob.data(), length, password.data(), 4, &back), VESTRA_OK);
    EXPECT_EQ(readValue(back, 40), value);
    const KeyFields f = fields(back);
    EXPECT_EQ(f.type, LIB_KEY_GENERIC);
    EXPECT_EQ(f.param, 7);
    // Only the low 24 bits survive: 0x01234567 comes back as 0x234567.
    EXPECT_EQ(f.counter, 0x234567u) << "the low 24 bits of the usage counter";

    const Bytes wrong{'p', 'a', 's', 'x'};
    key_handle none = 0;
    EXPECT_EQ(import_secret(blob.data(), length, wrong.data(), 4, &none), VESTRA_E_BLOB_MAC);
    // Blobs above 49 + KEY_VALUE_MAX bytes are refused, and so is a 48-byte blob shorter than the
    // 49-byte overhead.
    Bytes huge(49 + KEY_VALUE_MAX + 1, 0);
    EXPECT_EQ(import_secret(huge.data(), static_cast<int32_t>(huge.size()), password.data(), 4, &none),
              VESTRA_E_PARAM);
    EXPECT_EQ(import_secret(blob.data(), 48, password.data(), 4, &none), VESTRA_E_PARAM);
    EXPECT_EQ(none, 0);

    // A GOST 2001 secret key cannot be exported into a password blob.
    key_handle secret = addKey(rng.next(32), LIB_KEY_GOST2001_SECRET, 0);
    EXPECT_EQ(export_secret(secret, password.data(), 4, blob.data(), &length), VESTRA_E_KEY_TYPE);
}

} // namespace
} // namespace crypto_key_wrap_test
} // namespace vardo_test
