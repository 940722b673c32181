// PBKDF2 over the HMAC engine: RFC 6070, RFC 7914 and R 50.1.111-2016 vectors, OpenSSL's PBKDF2
// for random arguments on every hash id it knows, nettle's PBKDF2 over its MD2 for the id OpenSSL
// lacks, and the argument checks.

#include <gtest/gtest.h>
#include <nettle/hmac.h>
#include <nettle/md2.h>
#include <nettle/pbkdf2.h>

#include <string>

#include "module/crypto/kdf.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_pbkdf2_test {
namespace {

using oracle::Bytes;

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// length is the number of output bytes requested. The call must succeed, so a refusal shows up as
// a test failure as well as a wrong value.
Bytes pbkdf2(int32_t id, const Bytes& password, const Bytes& salt, int32_t iterations, size_t length)
{
    Bytes out(length);
    EXPECT_EQ(pkcs5_pbkdf2(id, password.data(), static_cast<int32_t>(password.size()), salt.data(),
                           static_cast<int32_t>(salt.size()), out.data(), static_cast<int32_t>(length),
                           iterations),
              VESTRA_OK);
    return out;
}

TEST(Pbkdf2, PublishedVectors)
{
    // Passwords and salts are std::string, so the NUL row can build them with explicit lengths
    // that keep the embedded zero bytes.
    const struct
    {
        const char* source;
        int32_t id;
        std::string password, salt;
        int32_t iterations;
        const char* expected;
    } rows[] = {
        {"RFC 6070 1", HMAC_HASH_SHA1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"RFC 6070 2", HMAC_HASH_SHA1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"RFC 6070 4096", HMAC_HASH_SHA1, "password", "salt", 4096,
         "4b007901b765489abead49d926f721d065a429c1"},
        {"RFC 6070 25 bytes", HMAC_HASH_SHA1, "passwordPASSWORDpassword",
         "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"RFC 6070 NUL", HMAC_HASH_SHA1, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {"RFC 7914", HMAC_HASH_SHA256, "passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c7"
         "1b845b1e30"
         "bd509112041d3a19783"},
        {"R 50.1.111-2016", HMAC_HASH_STREEBOG_512, "password", "salt", 1,
         "64770af7f748c3b1c9ac831dbcfd85c26111b30a8a657ddc3056b80ca73e040d2854fd36811f6d825cc4ab66ec0a68a490a"
         "9e5cf5156b"
         "3a2b7eecddbf9a16b47"},
    };
    for (const auto& row : rows) {
        // The output length comes from the expected hex, so a row whose vector is 25 bytes asks
        // for 25 bytes, and the last block is cut.
        const Bytes expected = oracle::unhex(row.expected);
        EXPECT_EQ(
            oracle::hex(pbkdf2(row.id, text(row.password), text(row.salt), row.iterations, expected.size())),
            row.expected)
            << row.source;
    }
}

TEST(Pbkdf2, EqualsOpenSslForRandomArguments)
{
    const struct
    {
        int32_t id;
        const char* digest;
    } hashes[] = {{HMAC_HASH_MD5, "MD5"},
                  {HMAC_HASH_SHA1, "SHA1"},
                  {HMAC_HASH_SHA224, "SHA224"},
                  {HMAC_HASH_SHA256, "SHA256"},
                  {HMAC_HASH_SHA384, "SHA384"},
                  {HMAC_HASH_SHA512, "SHA512"},
                  {HMAC_HASH_GOST3411_94, "md_gost94"},
                  {HMAC_HASH_STREEBOG_256, "md_gost12_256"},
                  {HMAC_HASH_STREEBOG_512, "md_gost12_512"}};
    oracle::SeededBytes rng(8018);
    for (const auto& hash : hashes) {
        // The salt gets at least one byte because an empty salt is refused, as the Checks test
        // shows; the password may be empty.
        const Bytes password = rng.next(rng.below(80)), salt = rng.next(1 + rng.below(40));
        const int32_t iterations = 1 + static_cast<int32_t>(rng.below(30));
        const size_t length = 1 + rng.below(150); // several blocks, the last one cut
        EXPECT_EQ(oracle::hex(pbkdf2(hash.id, password, salt, iterations, length)),
                  oracle::hex(oracle::evpPbkdf2(hash.digest, password, salt,
                                                static_cast<uint32_t>(iterations), length)))
            << hash.digest;
    }
}

// HMAC-MD2 through nettle's generic HMAC (16-byte block) and its generic PBKDF2.
struct NettleHmacMd2
{
    // The three MD2 contexts that nettle's hmac_set_key, hmac_update and hmac_digest take
    // together.
    md2_ctx outer, inner, state;
};

Bytes nettlePbkdf2Md2(const Bytes& password, const Bytes& salt, unsigned iterations, size_t length)
{
    NettleHmacMd2 mac;
    // The key is set once. nettle's hmac_digest leaves state keyed again, so each PBKDF2 iteration
    // starts from the same key.
    hmac_set_key(&mac.outer, &mac.inner, &mac.state, &nettle_md2, password.size(), password.data());
    Bytes out(length);
    ::nettle_pbkdf2(
        &mac,
        [](void* ctx, size_t n, const uint8_t* data) {
            hmac_update(&static_cast<NettleHmacMd2*>(ctx)->state, &nettle_md2, n, data);
        },
        [](void* ctx, size_t n, uint8_t* digest) {
            auto* m = static_cast<NettleHmacMd2*>(ctx);
            hmac_digest(&m->outer, &m->inner, &m->state, &nettle_md2, n, digest);
        },
        MD2_DIGEST_SIZE, iterations, salt.size(), salt.data(), length, out.data());
    return out;
}

TEST(Pbkdf2, Md2EqualsNettle)
{
    oracle::SeededBytes rng(1319);
    // Twelve random cases; output up to 70 bytes spans several 16-byte MD2 blocks.
    for (int i = 0; i < 12; ++i) {
        // passwords up to 40 bytes: longer than MD2's block, hashed first
        const Bytes password = rng.next(rng.below(40)), salt = rng.next(1 + rng.below(40));
        const int32_t iterations = 1 + static_cast<int32_t>(rng.below(20));
        const size_t length = 1 + rng.below(70);
        EXPECT_EQ(oracle::hex(pbkdf2(HMAC_HASH_MD2, password, salt, iterations, length)),
                  oracle::hex(nettlePbkdf2Md2(password, salt, static_cast<unsigned>(iterations), length)))
            << "password " << password.size() << ", salt " << salt.size() << ", " << iterations
            << " iterations";
    }
}

TEST(Pbkdf2, Checks)
{
    const Bytes password = text("pw"), salt = text("salt");
    Bytes out(32);
    // The lambda fixes the password at its 2 bytes and varies only the arguments under test.
    auto call = [&](int32_t id, int32_t saltLength, int32_t outLength, int32_t iterations) {
        return pkcs5_pbkdf2(id, password.data(), 2, salt.data(), saltLength, out.data(), outLength,
                            iterations);
    };
    // Zero iterations, a zero output length and an empty salt each give VESTRA_E_PARAM.
    EXPECT_EQ(call(HMAC_HASH_SHA256, 4, 32, 0), VESTRA_E_PARAM);
    EXPECT_EQ(call(HMAC_HASH_SHA256, 4, 0, 1), VESTRA_E_PARAM);
    EXPECT_EQ(call(HMAC_HASH_SHA256, 0, 32, 1), VESTRA_E_PARAM);
    // Hash id 0 and id 11 are both refused with VESTRA_E_ALG, not VESTRA_E_PARAM.
    EXPECT_EQ(call(11, 4, 32, 1), VESTRA_E_ALG);
    EXPECT_EQ(call(0, 4, 32, 1), VESTRA_E_ALG);
}

} // namespace
} // namespace crypto_pbkdf2_test
} // namespace vardo_test
