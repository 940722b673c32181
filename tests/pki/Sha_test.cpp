#include "pki/Constants.h"
#include "pki/Sha.h"
#include "pki/shacore/sha_blocks.h"
#include "pki/ShaEngine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pki/ExternalTools.h"

namespace pki_sha_test {

using testtools::Bytes;
using testtools::openssl;
using testtools::patterned;
using testtools::toHex;

namespace {

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

struct Algorithm
{
    const char* oid;
    const char* opensslName;
    Bytes (*oneShot)(const Bytes&);
    size_t size;
};

const Algorithm ALGORITHMS[] = {
    {"1.3.14.3.2.26", "sha1", sha1, 20},
    {"2.16.840.1.101.3.4.2.4", "sha224", sha224, 28},
    {"2.16.840.1.101.3.4.2.1", "sha256", sha256, 32},
    {"2.16.840.1.101.3.4.2.2", "sha384", sha384, 48},
    {"2.16.840.1.101.3.4.2.3", "sha512", sha512, 64},
};

} // namespace

// FIPS 180-4 examples.
TEST(Sha, FipsExamples)
{
    const Bytes abc = text("abc");
    const Bytes two = text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const Bytes four =
        text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
             "lmnopqrsmnopqrstnopqrstu");
    EXPECT_EQ(toHex(sha1(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(sha1(two)), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(toHex(sha224(abc)), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(toHex(sha224(two)), "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525");
    EXPECT_EQ(toHex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(sha256(two)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(toHex(sha384(abc)), "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
                                  "8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(toHex(sha384(four)), "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
                                   "fcc7c71a557e2db966c3e9fa91746039");
    EXPECT_EQ(toHex(sha512(abc)), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                  "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(toHex(sha512(four)), "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
                                   "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

// Lengths around the one- and two-block finishes against openssl, whole and split.
TEST(Sha, MatchesOpensslAtBlockBoundaries)
{
    for (const auto& algorithm : ALGORITHMS) {
        for (size_t size : {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4099}) {
            SCOPED_TRACE(std::string(algorithm.opensslName) + " " + std::to_string(size));
            const Bytes data = patterned(size, static_cast<uint32_t>(size) + 11);
            const Bytes expected = openssl(std::string("dgst -binary -") + algorithm.opensslName, data);
            ASSERT_EQ(expected.size(), algorithm.size);
            EXPECT_EQ(toHex(algorithm.oneShot(data)), toHex(expected));

            auto engine = getShaEngine(algorithm.oid);
            engine->init();
            for (size_t at = 0, step = 0; at < size; ++step) {
                const size_t piece = std::min(size - at, step % 3 == 2 ? 0 : (step * 37) % 150 + 1);
                engine->update(Bytes(data.begin() + at, data.begin() + at + piece));
                at += piece;
            }
            EXPECT_EQ(toHex(engine->doFinal()), toHex(expected));
            EXPECT_EQ(toHex(engine->digest(data)), toHex(expected)); // digest starts afresh
        }
    }
}

TEST(Sha, Sha1InitialisesAgainAfterDoFinal)
{
    Sha1 engine;
    engine.init();
    engine.update(text("abc"));
    EXPECT_EQ(toHex(engine.doFinal()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(engine.doFinal()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    engine.update(text("abc"));
    EXPECT_EQ(toHex(engine.doFinal()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The SHA-2 engines stay finished; init makes them reusable.
TEST(Sha, Sha2NeedsInitAfterDoFinal)
{
    Sha256 engine;
    engine.init();
    engine.update(text("abc"));
    const Bytes first = engine.doFinal();
    EXPECT_NE(toHex(engine.doFinal()), toHex(sha256({})));
    engine.init();
    engine.update(text("abc"));
    EXPECT_EQ(engine.doFinal(), first);
}

TEST(Sha, TruncatedVariantsHaveTheirOwnInitialValues)
{
    const Bytes data = text("abc");
    EXPECT_EQ(sha224(data).size(), 28u);
    EXPECT_EQ(sha384(data).size(), 48u);
    const Bytes full256 = sha256(data), full512 = sha512(data);
    EXPECT_NE(sha224(data), Bytes(full256.begin(), full256.begin() + 28));
    EXPECT_NE(sha384(data), Bytes(full512.begin(), full512.begin() + 48));
}

TEST(Sha, EngineByOid)
{
    for (const auto& algorithm : ALGORITHMS) {
        EXPECT_EQ(getShaEngine(algorithm.oid)->digest(text("abc")), algorithm.oneShot(text("abc")))
            << algorithm.oid;
    }
    for (const char* oid : {"1.3.14.3.2.26 ", " 1.3.14.3.2.26", "SHA-1", "", "2.16.840.1.101.3.4.2.5",
                            "2.16.840.1.101.3.4.2.10", "1.2.643.2.2.9"}) {
        EXPECT_THROW(getShaEngine(oid), UnsupportedShaAlgorithm) << oid;
    }
    EXPECT_STREQ(UnsupportedShaAlgorithm().what(), "Unsupported SHA algorithm");

    EXPECT_EQ(getShaEngine(SHA_224)->digest(text("abc")), sha224(text("abc")));
    EXPECT_EQ(getShaEngine(SHA_512)->digest(text("abc")), sha512(text("abc")));
    EXPECT_THROW(getShaEngine(GOST_R_3411_1994), UnsupportedShaAlgorithm);
}

// The SHA-extension forms give the portable results, for one block and for runs of blocks.
TEST(Sha, ExtensionFormsAgreeWithPortable)
{
    if (!sha_extensions_available()) {
        GTEST_SKIP() << "no SHA extensions on this processor";
    }
    for (size_t blocks : {1, 2, 3, 17}) {
        const Bytes data = patterned(64 * blocks, static_cast<uint32_t>(blocks));
        uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
        sha1_blocks_portable(a1, data.data(), blocks);
        sha1_blocks_extensions(b1, data.data(), blocks);
        EXPECT_TRUE(std::equal(a1, a1 + 5, b1)) << blocks;
        uint32_t a2[8] = {9, 8, 7, 6, 5, 4, 3, 2}, b2[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        sha256_blocks_portable(a2, data.data(), blocks);
        sha256_blocks_extensions(b2, data.data(), blocks);
        EXPECT_TRUE(std::equal(a2, a2 + 8, b2)) << blocks;
    }
}

} // namespace pki_sha_test
