// The SHA block functions shared with pki/ run the SHA extensions where the processor has them: the
// module's SHA-1 and SHA-2 digests match OpenSSL on either form, the portable one forced.

#include "pki/shacore/sha_blocks.h"
#include "tests/module/crypto/DigestFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace {

// Runs the dispatching block functions on the portable code while it lives.
class PortableSha
{
public:
    PortableSha() { sha_blocks_force_portable(1); }
    ~PortableSha() { sha_blocks_force_portable(0); }
    PortableSha(const PortableSha&) = delete;
    PortableSha& operator=(const PortableSha&) = delete;
};

struct ShaRow
{
    DigestChoice choice;
    const char* openssl;
};

const ShaRow ROWS[] = {
    {{"SHA1", LIB_ALG_SHA1, 0}, "SHA1"},
    {{"SHA224", LIB_ALG_SHA224, 0}, "SHA224"},
    {{"SHA256", LIB_ALG_SHA256, 0}, "SHA256"},
    {{"SHA512", LIB_ALG_SHA512, 0}, "SHA512"},
};

// Lengths 0..300 at once and in random pieces, and 1 MiB in pieces of odd sizes.
void expectOpenSslResults(const char* form)
{
    oracle::SeededBytes random(0x5a0u);
    for (const ShaRow& row : ROWS) {
        SCOPED_TRACE(std::string(form) + " " + row.choice.name);
        for (size_t length = 0; length <= 300; ++length) {
            const Bytes data = random.next(length);
            const std::string expected = oracle::hex(oracle::evpDigest(row.openssl, data));
            ASSERT_EQ(oracle::hex(digestOf(row.choice, data)), expected) << length;
            std::vector<size_t> cuts;
            for (size_t at = 1 + random.below(70); at < length; at += 1 + random.below(70)) {
                cuts.push_back(at);
            }
            ASSERT_EQ(oracle::hex(digestOf(row.choice, data, cuts)), expected) << length;
        }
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
    EXPECT_EQ(sha_blocks_use_extensions(), sha_extensions_available());
    expectOpenSslResults(sha_blocks_use_extensions() ? "extensions" : "portable");
}

TEST_F(ShaDispatch, ForcedPortableFormMatchesOpenSsl)
{
    PortableSha portable;
    EXPECT_EQ(sha_blocks_use_extensions(), 0);
    expectOpenSslResults("portable");
}

TEST_F(ShaDispatch, ForcingEndsWithTheProcessorChoice)
{
    {
        PortableSha portable;
    }
    EXPECT_EQ(sha_blocks_use_extensions(), sha_extensions_available());
}

// The extension forms against the portable ones on random chaining values and block runs.
TEST_F(ShaDispatch, ExtensionFormsAgreeWithPortableOnRandomStates)
{
    if (!sha_extensions_available()) {
        GTEST_SKIP() << "no SHA extensions on this processor";
    }
    oracle::SeededBytes random(0x51a0u);
    for (size_t blocks : {1, 2, 3, 5, 16, 33}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes data = random.next(64 * blocks);
            const Bytes seed = random.next(32);
            uint32_t a[8], b[8];
            for (int i = 0; i < 8; ++i) {
                a[i] = b[i] = static_cast<uint32_t>(seed[4 * i]) << 24 |
                              static_cast<uint32_t>(seed[4 * i + 1]) << 16 |
                              static_cast<uint32_t>(seed[4 * i + 2]) << 8 | seed[4 * i + 3];
            }
            sha1_blocks_portable(a, data.data(), blocks);
            sha1_blocks_extensions(b, data.data(), blocks);
            ASSERT_TRUE(std::equal(a, a + 5, b)) << blocks;
            sha256_blocks_portable(a, data.data(), blocks);
            sha256_blocks_extensions(b, data.data(), blocks);
            ASSERT_TRUE(std::equal(a, a + 8, b)) << blocks;
        }
    }
}

} // namespace
} // namespace vardo_test
