#include "pki/PublicKey.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Hex.h"

namespace pki_publickey_test {

using conv::hex_to_bytes;

TEST(PublicKeyTest, GostKey)
{
    const PublicKey key(hex_to_bytes("0102030405060708"));
    EXPECT_TRUE(key.isGost());
    EXPECT_FALSE(key.isRsa());
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(key.reverseVelmo2().gostKey(), hex_to_bytes("0403020108070605"));
    EXPECT_EQ(key.reverseVelmo2().reverseVelmo2(), key);
    EXPECT_EQ(PublicKey(hex_to_bytes("010203")).reverseVelmo2().gostKey(), hex_to_bytes("010302"));
    EXPECT_TRUE(key.rsaKey().empty());

    const PublicKey none(zs::Bytes{});
    EXPECT_TRUE(none.isGost());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.derEncoding(), hex_to_bytes("0303000400"));

    const zs::Bytes k64(64, 0x5A);
    zs::Bytes expected = hex_to_bytes("0343000440");
    expected.insert(expected.end(), k64.begin(), k64.end());
    EXPECT_EQ(PublicKey(k64).derEncoding(), expected);
    const zs::Bytes k128(128, 0x5A);
    expected = hex_to_bytes("03818400048180");
    expected.insert(expected.end(), k128.begin(), k128.end());
    EXPECT_EQ(PublicKey(k128).derEncoding(), expected);
}

TEST(PublicKeyTest, RsaKey)
{
    const PublicKey key(RsaPublicKey{hex_to_bytes("C102"), 3});
    EXPECT_TRUE(key.isRsa());
    EXPECT_EQ(key.derEncoding(), hex_to_bytes("030B003008020300C102020103"));
    EXPECT_TRUE(key.gostKey().empty());
    EXPECT_THROW(key.reverseVelmo2(), std::logic_error);
    EXPECT_TRUE((RsaPublicKey{{}, 0}).empty());
    EXPECT_FALSE((RsaPublicKey{{}, 3}).empty());
    EXPECT_EQ((RsaPublicKey{{}, 65537}).exponentData(), hex_to_bytes("010001"));
    EXPECT_EQ((RsaPublicKey{{}, 0}).exponentData(), hex_to_bytes("00"));
}

TEST(PublicKeyTest, Equality)
{
    EXPECT_NE(PublicKey(zs::Bytes{}), PublicKey(RsaPublicKey{}));
    EXPECT_EQ(PublicKey(hex_to_bytes("0102")), PublicKey(hex_to_bytes("0102")));
    EXPECT_NE(PublicKey(hex_to_bytes("0102")), PublicKey(hex_to_bytes("010203")));
    EXPECT_EQ(PublicKey(RsaPublicKey{hex_to_bytes("01"), 3}), PublicKey(RsaPublicKey{hex_to_bytes("01"), 3}));
    EXPECT_NE(PublicKey(RsaPublicKey{hex_to_bytes("01"), 3}), PublicKey(RsaPublicKey{hex_to_bytes("01"), 5}));
}

} // namespace pki_publickey_test
