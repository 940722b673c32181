// The references agree with published values and with each other, so that later tests can trust them.
#include <gtest/gtest.h>

#include <gcrypt.h>

#include "tests/module/oracle/Oracle.h"

namespace oracle_oracle_test {

namespace {

using oracle::Bytes;

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(Oracle, StreebogM1FromEveryReference)
{
    // GOST R 34.11-2012 example M1, digest in the byte order the library writes.
    const Bytes m1 = text("012345678901234567890123456789012345678901234567890123456789012");
    const std::string expected = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";
    EXPECT_EQ(oracle::hex(oracle::evpDigest("md_gost12_256", m1)), expected);
    EXPECT_EQ(oracle::hex(oracle::gcryptDigest(GCRY_MD_STRIBOG256, m1)), expected);
    EXPECT_EQ(oracle::hex(oracle::nettleDigest("streebog256", m1)), expected);
}

TEST(Oracle, Gost3411CryptoProSetAgreesAcrossReferences)
{
    oracle::SeededBytes seeded(29);
    for (size_t length : {1u, 31u, 32u, 33u, 200u}) {
        const Bytes data = seeded.next(length);
        const Bytes ref = oracle::gcryptDigest(GCRY_MD_GOSTR3411_CP, data);
        EXPECT_EQ(oracle::nettleDigest("gosthash94cp", data), ref) << length;
        EXPECT_EQ(oracle::evpDigest("md_gost94", data), ref) << length;
    }
}

TEST(Oracle, HmacStreebogRfc7836)
{
    // RFC 7836 A.1.1
    const Bytes key = oracle::unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes data = oracle::unhex("0126bdb87800af214341456563780100");
    EXPECT_EQ(oracle::hex(oracle::evpMac("HMAC", "md_gost12_256", key, data)),
              "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9");
}

TEST(Oracle, CiphersOfTwoReferencesAgree)
{
    // FIPS 197 C.1
    const Bytes key = oracle::unhex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = oracle::unhex("00112233445566778899aabbccddeeff");
    const Bytes ref = oracle::evpCipher("aes-128-ecb", key, {}, plain, true);
    EXPECT_EQ(oracle::hex(ref), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(oracle::gcryptCipher(GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_ECB, key, {}, plain, true), ref);
    EXPECT_EQ(oracle::evpCipher("aes-128-ecb", key, {}, ref, false), plain);
}

TEST(Oracle, GmpPowModPadsToTheModulus)
{
    // 3^5 mod 1000 = 243 (padded to two bytes), 2^10 mod 1031 = 1024, 7^2 mod 7 = 0
    EXPECT_EQ(oracle::gmpPowMod({3}, {5}, {0x03, 0xe8}), Bytes({0x00, 0xf3}));
    EXPECT_EQ(oracle::gmpPowMod({2}, {10}, {0x04, 0x07}), Bytes({0x04, 0x00}));
    EXPECT_EQ(oracle::gmpPowMod({7}, {2}, {7}), Bytes({0}));
    EXPECT_THROW(oracle::gmpPowMod({2}, {1}, {0}), oracle::Error);
}

TEST(Oracle, UnknownNamesThrow)
{
    EXPECT_THROW(oracle::evpDigest("no-such-digest", {}), oracle::Error);
    EXPECT_THROW(oracle::nettleDigest("no-such-digest", {}), oracle::Error);
    EXPECT_THROW(oracle::unhex("0g"), oracle::Error);
}

TEST(Oracle, CommandLineWithTheEngine)
{
    const std::string out = oracle::opensslCli("engine gost -c");
    EXPECT_NE(out.find("gost89"), std::string::npos) << out;
}

} // namespace

} // namespace oracle_oracle_test
