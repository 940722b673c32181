// Every hash of the front end against an independent reference: lengths 0..600 and 1 MiB of seeded
// random data, fed in one call, byte by byte and in random pieces; and the padding boundaries.

#include <gcrypt.h>

#include <functional>

#include "tests/module/crypto/DigestFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_digest_oracle_test {
namespace {

using Reference = std::function<Bytes(const Bytes&)>;

// The parameter of DigestOracle: a front-end choice together with an independent way to compute
// the same digest.
struct Checked
{
    DigestChoice choice;
    Reference reference;
};

// The name is captured by value, so the function stays valid after the argument is gone.
Reference evp(const std::string& name)
{
    return [name](const Bytes& data) { return oracle::evpDigest(name, data); };
}

// The GOST engine is wrong for the empty GOST R 34.11-94 message; nettle follows RFC 5831 there.
Reference gost94CryptoPro()
{
    return [](const Bytes& data) {
        return data.empty() ? oracle::nettleDigest("gosthash94cp", data)
                            : oracle::evpDigest("md_gost94", data);
    };
}

// Names become test names and are looked up by DigestBoundaries; the GOST R 34.11-94 test set is
// checked against libgcrypt, and MD2 against nettle.
const std::vector<Checked>& checked()
{
    static const std::vector<Checked> table = {
        {{"Streebog256", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256}, evp("md_gost12_256")},
        {{"Streebog512", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512}, evp("md_gost12_512")},
        {{"Gost94CryptoPro", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO}, gost94CryptoPro()},
        {{"Gost94Test", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST},
         [](const Bytes& data) { return oracle::gcryptDigest(GCRY_MD_GOSTR3411_94, data); }},
        {{"SHA1", LIB_ALG_SHA1, 0}, evp("SHA1")},
        {{"SHA224", LIB_ALG_SHA224, 0}, evp("SHA224")},
        {{"SHA256", LIB_ALG_SHA256, 0}, evp("SHA256")},
        {{"SHA384", LIB_ALG_SHA384, 0}, evp("SHA384")},
        {{"SHA512", LIB_ALG_SHA512, 0}, evp("SHA512")},
        {{"SHA3_224", LIB_ALG_SHA3, LIB_PARAM_SHA3_224}, evp("SHA3-224")},
        {{"SHA3_256", LIB_ALG_SHA3, LIB_PARAM_SHA3_256}, evp("SHA3-256")},
        {{"SHA3_384", LIB_ALG_SHA3, LIB_PARAM_SHA3_384}, evp("SHA3-384")},
        {{"SHA3_512", LIB_ALG_SHA3, LIB_PARAM_SHA3_512}, evp("SHA3-512")},
        {{"MD5", LIB_ALG_MD5, 0}, evp("MD5")},
        {{"MD2", LIB_ALG_MD2, 0}, [](const Bytes& data) { return oracle::nettleDigest("md2", data); }},
    };
    return table;
}

// Every step adds at least 1, so the offsets strictly increase and stay below size; sizes 0 and 1
// give no cuts. Steps reach up to about a third of the data above 200 bytes, else up to 67 bytes.
std::vector<size_t> randomCuts(oracle::SeededBytes& random, size_t size)
{
    std::vector<size_t> cuts;
    size_t at = 0;
    while (size > 1 && at < size - 1) {
        at += 1 + random.below(size > 200 ? size / 3 : 67);
        if (at >= size) {
            break;
        }
        cuts.push_back(at);
    }
    return cuts;
}

class DigestOracle : public ListsTest, public ::testing::WithParamInterface<Checked>
{
};

TEST_P(DigestOracle, EveryLengthUpTo600InAnyPiecesMatchesTheReference)
{
    const Checked& c = GetParam();
    // The seed depends on algorithm and parameter (alg*64+param), so each instance gets its own
    // data that is the same on every run. Cuts are drawn from the same stream as the data.
    oracle::SeededBytes random(0x5eed0000u + static_cast<uint64_t>(c.choice.alg * 64 + c.choice.param));
    for (size_t length = 0; length <= 600; ++length) {
        SCOPED_TRACE(length);
        const Bytes data = random.next(length);
        const std::string expected = oracle::hex(c.reference(data));
        // Feeding in one call, byte by byte and in random pieces must all give the reference
        // digest; ASSERT stops at the first failing length.
        ASSERT_EQ(oracle::hex(digestOf(c.choice, data)), expected);
        ASSERT_EQ(oracle::hex(digestOf(c.choice, data, everyByte(length))), expected);
        ASSERT_EQ(oracle::hex(digestOf(c.choice, data, randomCuts(random, length))), expected);
    }
}

TEST_P(DigestOracle, OneMebibyteInAnyPiecesMatchesTheReference)
{
    const Checked& c = GetParam();
    oracle::SeededBytes random(0xb16u + static_cast<uint64_t>(c.choice.alg * 64 + c.choice.param));
    // 1 << 20 bytes; feeding it byte by byte takes about a million update calls.
    const Bytes data = random.next(1 << 20);
    const std::string expected = oracle::hex(c.reference(data));
    EXPECT_EQ(oracle::hex(digestOf(c.choice, data)), expected);
    EXPECT_EQ(oracle::hex(digestOf(c.choice, data, randomCuts(random, data.size()))), expected);
    EXPECT_EQ(oracle::hex(digestOf(c.choice, data, everyByte(data.size()))), expected);
}

// gtest takes the choice names as instance names, so they must stay unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(References, DigestOracle, ::testing::ValuesIn(checked()),
                         [](const ::testing::TestParamInfo<Checked>& info) {
                             return std::string(info.param.choice.name);
                         });

// Lengths where the padding or the length field changes the number of final blocks.
struct Boundary
{
    const char* name;
    std::vector<size_t> lengths;
};

class DigestBoundaries : public ListsTest
{
};

// With 64-byte blocks and an 8-byte length field, 55 bytes still finish in one block and 56 need
// two. SHA-384 and SHA-512 turn over between 111 and 112 out of 128, SHA3-256 at its 136-byte
// rate, and MD2 at 16.
TEST_F(DigestBoundaries, LengthsAroundTheBlockSizeMatchTheReference)
{
    const std::vector<Boundary> boundaries = {
        {"SHA1", {55, 56, 63, 64, 65}},
        {"SHA256", {55, 56, 63, 64, 65}},
        {"MD5", {55, 56, 63, 64, 65}},
        {"SHA384", {111, 112, 127, 128}},
        {"SHA512", {111, 112, 127, 128}},
        {"SHA3_256", {135, 136}},
        {"Streebog256", {63, 64}},
        {"Streebog512", {63, 64}},
        {"Gost94CryptoPro", {31, 32, 33}},
        {"Gost94Test", {31, 32, 33}},
        {"MD2", {15, 16}},
    };
    // One stream feeds all boundaries, so adding an entry changes the data of the entries after
    // it.
    oracle::SeededBytes random(0xb0u);
    for (const Boundary& b : boundaries) {
        // A misspelt name leaves c null, and the ASSERT below then stops the test.
        const Checked* c = nullptr;
        for (const Checked& candidate : checked()) {
            if (std::string(candidate.choice.name) == b.name) {
                c = &candidate;
            }
        }
        ASSERT_NE(c, nullptr) << b.name;
        for (size_t length : b.lengths) {
            SCOPED_TRACE(std::string(b.name) + " " + std::to_string(length));
            const Bytes data = random.next(length);
            const std::string expected = oracle::hex(c->reference(data));
            EXPECT_EQ(oracle::hex(digestOf(c->choice, data)), expected);
            EXPECT_EQ(oracle::hex(digestOf(c->choice, data, everyByte(length))), expected);
        }
    }
}

} // namespace
} // namespace crypto_digest_oracle_test
} // namespace vardo_test
