// The SHA block functions shared with pki/ run the SHA extensions where the processor has them, and
// Keccak runs on BMI1/BMI2: the module's SHA-1, SHA-2 and SHA-3 digests match OpenSSL on either form,
// the portable one forced.

#include "module/crypto/sha3.h"
#include "pki/shacore/sha_blocks.h"
#include "tests/module/crypto/DigestFixture.h"
#include "tests/module/crypto/ForcedPortable.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_sha_dispatch_test {
namespace {

using PortableSha = ForcedPortable<sha_blocks_force_portable>;
using PortableSha3 = ForcedPortable<sha3_force_portable>;

// Pairs the module's way of asking for a digest with the OpenSSL name of the same digest, which
// serves as the reference.
struct ShaRow
{
    DigestChoice choice;
    const char* openssl;
};

const std::vector<ShaRow> SHA_ROWS = {
    {{"SHA1", LIB_ALG_SHA1, 0}, "SHA1"},
    {{"SHA224", LIB_ALG_SHA224, 0}, "SHA224"},
    {{"SHA256", LIB_ALG_SHA256, 0}, "SHA256"},
    {{"SHA512", LIB_ALG_SHA512, 0}, "SHA512"},
};

const std::vector<ShaRow> SHA3_ROWS = {
    {{"SHA3_224", LIB_ALG_SHA3, LIB_PARAM_SHA3_224}, "SHA3-224"},
    {{"SHA3_256", LIB_ALG_SHA3, LIB_PARAM_SHA3_256}, "SHA3-256"},
    {{"SHA3_384", LIB_ALG_SHA3, LIB_PARAM_SHA3_384}, "SHA3-384"},
    {{"SHA3_512", LIB_ALG_SHA3, LIB_PARAM_SHA3_512}, "SHA3-512"},
};

// Lengths 0..300 at once and in random pieces, and 1 MiB in pieces of odd sizes.
void expectOpenSslResults(const char* form, const std::vector<ShaRow>& rows = SHA_ROWS)
{
    // A fixed seed feeds every run the same data, so a mismatch reported at one length reproduces.
    oracle::SeededBytes random(0x5a0u);
    for (const ShaRow& row : rows) {
        SCOPED_TRACE(std::string(form) + " " + row.choice.name);
        // For each length the digest is taken twice, once over the whole buffer and once split at
        // random cuts, and both must equal OpenSSL's.
        for (size_t length = 0; length <= 300; ++length) {
            const Bytes data = random.next(length);
            const std::string expected = oracle::hex(oracle::evpDigest(row.openssl, data));
            ASSERT_EQ(oracle::hex(digestOf(row.choice, data)), expected) << length;
            std::vector<size_t> cuts;
            // Cuts fall every 1 to 70 bytes and must stay below length. When the first step is
            // already past the end, cuts stays empty and the split digest is taken in one piece,
            // for example length 5 with a first step of 40.
            for (size_t at = 1 + random.below(70); at < length; at += 1 + random.below(70)) {
                cuts.push_back(at);
            }
            ASSERT_EQ(oracle::hex(digestOf(row.choice, data, cuts)), expected) << length;
        }
        // One MiB plus 17 bytes is not a multiple of 64 or 128. The steps of 4093 (63*64 + 61)
        // make the piece boundaries drift across block boundaries, starting 3 bytes in.
        const Bytes big = random.next((1 << 20) + 17);
        std::vector<size_t> cuts;
        for (size_t at = 3; at < big.size(); at += 4093) {
            cuts.push_back(at);
        }
        EXPECT_EQ(oracle::hex(digestOf(row.choice, big, cuts)),
                  oracle::hex(oracle::evpDigest(row.openssl, big)));
    }
}

class ShaDispatch : public ListsTest
{
};

TEST_F(ShaDispatch, ProcessorChoiceMatchesOpenSsl)
{
    // The dispatcher must use the extension form exactly when the processor reports it. The label
    // only names the form for the trace.
    EXPECT_EQ(sha_blocks_use_extensions(), sha_extensions_available());
    expectOpenSslResults(sha_blocks_use_extensions() ? "extensions" : "portable");
}

TEST_F(ShaDispatch, ForcedPortableFormMatchesOpenSsl)
{
    // While portable is alive the block functions are forced to the portable form, which the next
    // check confirms.
    PortableSha portable;
    EXPECT_EQ(sha_blocks_use_extensions(), 0);
    expectOpenSslResults("portable");
}

TEST_F(ShaDispatch, ForcingEndsWithTheProcessorChoice)
{
    {
        // The guard is created and destroyed at once. The check after the scope shows that
        // destroying it restores the processor's choice.
        PortableSha portable;
    }
    EXPECT_EQ(sha_blocks_use_extensions(), sha_extensions_available());
}

TEST_F(ShaDispatch, Sha3OnEitherFormMatchesOpenSsl)
{
    // SHA-3 is checked on whichever form the processor selects, then with the plain form forced,
    // and the selection must return once the guard is gone.
    EXPECT_EQ(sha3_uses_bmi(), sha3_bmi_available());
    expectOpenSslResults(sha3_uses_bmi() ? "BMI" : "plain", SHA3_ROWS);
    {
        PortableSha3 portable;
        EXPECT_EQ(sha3_uses_bmi(), 0);
        expectOpenSslResults("plain", SHA3_ROWS);
    }
    EXPECT_EQ(sha3_uses_bmi(), sha3_bmi_available());
}

// The extension forms against the portable ones on random chaining values and block runs.
TEST_F(ShaDispatch, ExtensionFormsAgreeWithPortableOnRandomStates)
{
    // Without the extensions there is no second form to compare against, so the test is skipped
    // rather than failed.
    if (!sha_extensions_available()) {
        GTEST_SKIP() << "no SHA extensions on this processor";
    }
    oracle::SeededBytes random(0x51a0u);
    // Single blocks, small odd runs and longer runs, so the multi-block loops of both forms are
    // exercised.
    for (size_t blocks : {1, 2, 3, 5, 16, 33}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes data = random.next(64 * blocks);
            const Bytes seed = random.next(32);
            // a goes through the portable functions and b through the extension ones, both
            // starting from the same random chaining value.
            uint32_t a[8], b[8];
            for (int i = 0; i < 8; ++i) {
                // Word i is built from seed bytes 4i to 4i+3 with the first byte highest. For
                // example, bytes 01 02 03 04 give 0x01020304.
                a[i] = b[i] = static_cast<uint32_t>(seed[4 * i]) << 24 |
                              static_cast<uint32_t>(seed[4 * i + 1]) << 16 |
                              static_cast<uint32_t>(seed[4 * i + 2]) << 8 | seed[4 * i + 3];
            }
            sha1_blocks_portable(a, data.data(), blocks);
            sha1_blocks_extensions(b, data.data(), blocks);
            // SHA-1 chains five words, so only those are compared.
            ASSERT_TRUE(std::equal(a, a + 5, b)) << blocks;
            // SHA-256 continues from whatever state the SHA-1 calls left in a and b, so both forms
            // must also agree on it.
            sha256_blocks_portable(a, data.data(), blocks);
            sha256_blocks_extensions(b, data.data(), blocks);
            ASSERT_TRUE(std::equal(a, a + 8, b)) << blocks;
        }
    }
}

} // namespace
} // namespace crypto_sha_dispatch_test
} // namespace vardo_test
