// The verification front end: every algorithm through eds_verify against OpenSSL, the GOST engine,
// libgcrypt and a GMP model; length rules, unbound contexts and rebinding.
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/crypto/eds.h"
#include "module/crypto/gost3410_params.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcdsaSign.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/crypto/RsaKeys.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/GostSign.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_eds_test {

namespace {

using oracle::Bytes;
using oracle::Mpz;
using vardo_test::field72;

// Each test gets its own verification context on top of the list fixture. The context is allocated
// after the base SetUp and freed before the base TearDown, so its lifetime lies inside whatever
// the list fixture sets up.
class Eds : public vardo_test::ListsTest
{
protected:
    void SetUp() override
    {
        vardo_test::ListsTest::SetUp();
        ctx_ = eds_alloc();
        // An ASSERT in SetUp stops the test when allocation fails, so no test body runs with a
        // null context.
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        eds_free(ctx_);
        vardo_test::ListsTest::TearDown();
    }
    // Suits the split-key algorithms: the key comes as two parts (x and y for the curves). Every
    // size is narrowed to int32_t because eds_verify takes it that way.
    uint32_t verify(const Bytes& k1, const Bytes& k2, const Bytes& digest, const Bytes& sig)
    {
        return eds_verify(ctx_, k1.data(), k2.data(), static_cast<int32_t>(k1.size()),
                          static_cast<int32_t>(k2.size()), digest.data(), static_cast<int32_t>(digest.size()),
                          sig.data(), static_cast<int32_t>(sig.size()));
    }
    // Comes from eds_alloc and is handed unchanged to every eds_init and eds_verify call of the
    // test.
    ctx_handle* ctx_ = nullptr;
};

// One ECDSA row: the library parameter id, the OpenSSL curve name, the two byte sizes given to
// OpensslEcdsaKey, and the digest name given to evpDigest.
struct EcdsaCase
{
    int param;
    std::string curve;
    // In every row below these two sizes are equal.
    size_t fieldBytes, l;
    std::string digest;
};

// Hash truncation included: SHA-512 on the 192-bit curves, SHA-1 on P-256, SHA-256 on P-521.
TEST_F(Eds, EcdsaEveryCurveAndDigest)
{
    const EcdsaCase cases[] = {
        {32, "prime192v3", 24, 24, "SHA512"}, {33, "prime192v1", 24, 24, "SHA1"},
        {33, "prime192v1", 24, 24, "SHA512"}, {34, "secp224r1", 28, 28, "SHA224"},
        {34, "secp224r1", 28, 28, "SHA384"},  {35, "prime256v1", 32, 32, "SHA1"},
        {35, "prime256v1", 32, 32, "SHA512"}, {36, "secp384r1", 48, 48, "SHA384"},
        {37, "secp521r1", 66, 66, "SHA256"},  {37, "secp521r1", 66, 66, "SHA512"},
    };
    // A fixed seed gives the same messages on every run, so a failing row can be replayed.
    oracle::SeededBytes random(106);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve + " " + c.digest);
        // Each row binds once and then verifies two fresh keys. This shows that a bound context
        // can be reused for another key without being bound again.
        ASSERT_EQ(eds_init(ctx_, LIB_ALG_ECDSA, c.param), VESTRA_OK);
        // two keys on one bound context
        for (int i = 0; i < 2; ++i) {
            vardo_test::OpensslEcdsaKey key(c.curve, c.fieldBytes, c.l);
            const Bytes digest = oracle::evpDigest(c.digest, random.next(40));
            const Bytes sig = key.sign(digest);
            // Both coordinates go through field72 before verification; the signature from key.sign
            // is passed unchanged.
            EXPECT_EQ(verify(field72(key.x), field72(key.y), digest, sig), VESTRA_OK);
            Bytes bad = digest;
            // Flipping the top bit of the first byte keeps every length the same. The call must
            // therefore reach the signature check and report VESTRA_E_SIGNATURE, not a parameter
            // error.
            bad[0] ^= 0x80;
            EXPECT_EQ(verify(field72(key.x), field72(key.y), bad, sig), VESTRA_E_SIGNATURE);
        }
    }
}

// RFC 6979 A.2.6, P-384 with SHA-256 and "sample"; OpenSSL confirms the vector first.
TEST_F(Eds, EcdsaRfc6979P384)
{
    const Bytes x = oracle::unhex("EC3A4E415B4E19A4568618029F427FA5DA9A8BC4AE92E02E06AAE5286B300C64"
                                  "DEF8F0EA9055866064A254515480BC13");
    const Bytes y = oracle::unhex("8015D9B72D7D57244EA8EF9AC0C621896708A59367F9DFB9F54CA84B3F1C9DB1"
                                  "288B231C3AE0D4FE7344FD2533264720");
    const Bytes sig = oracle::unhex("21B13D1E013C7FA1392D03C5F99AF8B30C570C6F98D4EA8E354B63A21D3DAA33"
                                    "BDE1E888E63355D92FA2B3C36D8FB2CD"
                                    "F3AA443FB107745BF4BD77CB3891674632068A10CA67E3D45DB2266FA7D1FEEB"
                                    "EFDC63ECCD1AC42EC0CB8668A4FA0AB0");
    const Bytes digest = oracle::evpDigest("SHA256", Bytes{'s', 'a', 'm', 'p', 'l', 'e'});
    // The vector is confirmed against OpenSSL first, so a failure on the next lines points at
    // eds_verify rather than at the vector.
    ASSERT_TRUE(vardo_test::opensslEcdsaVerify("secp384r1", x, y, digest, sig));
    // Id 36 is the same id the secp384r1 rows of EcdsaEveryCurveAndDigest bind.
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_ECDSA, 36), VESTRA_OK);
    EXPECT_EQ(verify(field72(x), field72(y), digest, sig), VESTRA_OK);
}

// GOST R 34.10-2001 and 2012 keys of OpenSSL's engine and libgcrypt, two keys per bound context.
TEST_F(Eds, GostEllipticCurves)
{
    const struct
    {
        int alg, param;
        std::string engineAlg, paramset;
    } engine[] = {{LIB_ALG_GOST3410_2001, 19, "gost2001", "A"},
                  {LIB_ALG_GOST3410_2001, 20, "gost2001", "B"},
                  {LIB_ALG_GOST3410_2001, 21, "gost2001", "C"},
                  {LIB_ALG_GOST3410_2012_512, 25, "gost2012_512", "A"},
                  {LIB_ALG_GOST3410_2012_512, 26, "gost2012_512", "B"}};
    oracle::SeededBytes random(2001);
    for (const auto& c : engine) {
        SCOPED_TRACE(c.engineAlg + c.paramset);
        ASSERT_EQ(eds_init(ctx_, c.alg, c.param), VESTRA_OK);
        // The length of the random value handed to key.sign: 32 bytes for the 2001 keys and 64 for
        // the 2012-512 keys.
        const size_t len = c.alg == LIB_ALG_GOST3410_2001 ? 32 : 64;
        for (int i = 0; i < 2; ++i) {
            const oracle::EngineGostKey key(c.engineAlg, c.paramset);
            const oracle::GostSigned s = key.sign(random.next(len));
            EXPECT_EQ(verify(s.x, s.y, s.hash, s.signature), VESTRA_OK);
            Bytes bad = s.signature;
            // A single low-bit flip in byte 3 of the signature leaves its length valid, so only
            // the signature check can reject it.
            bad[3] ^= 1;
            EXPECT_EQ(verify(s.x, s.y, s.hash, bad), VESTRA_E_SIGNATURE);
        }
    }
    // The libgcrypt keys need their own bindings. Each gcryptGostSign call yields two signatures,
    // and both must verify on the one bound context.
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2001, 18), VESTRA_OK);
    for (const auto& s : oracle::gcryptGostSign("GOST2001-test", 32, random, 2))
        EXPECT_EQ(verify(s.x, s.y, s.hash, s.signature), VESTRA_OK);
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2012_512, 31), VESTRA_OK);
    for (const auto& s : oracle::gcryptGostSign("GOST2012-512-tc26-C", 64, random, 2))
        EXPECT_EQ(verify(s.x, s.y, s.hash, s.signature), VESTRA_OK);
}

// Writes each limb's bytes most significant first and keeps only the last length bytes. For length
// 32, four limbs give exactly 32 bytes; for length 20, three limbs give 24 bytes and the first 4
// are dropped.
Bytes bytesOf(const Mpz& v, size_t length)
{
    Bytes out;
    for (uint64_t limb : v.limbs((length + 7) / 8))
        for (int b = 7; b >= 0; --b)
            out.push_back(static_cast<uint8_t>(limb >> (8 * b)));
    return Bytes(out.end() - static_cast<long>(length), out.end());
}

// GOST R 34.10-94 on CryptoPro-A and the exchange group XchB with the standard's signing modelled in GMP.
TEST_F(Eds, Gost94)
{
    // Each id is bound in turn, and the same modelled signature flow runs under it.
    for (int param : {11, 16}) {
        SCOPED_TRACE(param);
        const gost3410_params* g = nullptr;
        ASSERT_EQ(gost3410_params_get(param, &g), VESTRA_OK);
        // The values are read straight from the parameter set: 16 limbs for p and a, 4 for q.
        const Mpz p(oracle::Limbs(g->p, g->p + 16)), q(oracle::Limbs(g->q, g->q + 4)),
            a(oracle::Limbs(g->a, g->a + 16));
        // A fixed private key and a fixed nonce make the signature the same on every run.
        const Mpz x = Mpz::fromUi(0x5eed1234), k = Mpz::fromUi(0xabcdef99);
        Mpz y, ak;
        // Computes y = a^x mod p, the public key, and ak = a^k mod p, from which r is derived.
        mpz_powm(y.get(), Mpz(a).get(), Mpz(x).get(), Mpz(p).get());
        mpz_powm(ak.get(), Mpz(a).get(), Mpz(k).get(), Mpz(p).get());
        const Bytes digest = oracle::SeededBytes(94).next(32);
        // Computes r = (a^k mod p) mod q and s = (x·r + k·(H mod q)) mod q. The signature is r
        // followed by s, each padded to 32 bytes, 64 bytes in all.
        const Mpz r = ak % q, s = (x * r + k * (Mpz::fromBytes(digest) % q)) % q;
        Bytes sig = bytesOf(r, 32);
        const Bytes sb = bytesOf(s, 32);
        sig.insert(sig.end(), sb.begin(), sb.end());
        ASSERT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_94, param), VESTRA_OK);
        // The public key travels as 128 bytes in the first key argument; the second key part is
        // null with length 0.
        EXPECT_EQ(
            eds_verify(ctx_, bytesOf(y, 128).data(), nullptr, 128, 0, digest.data(), 32, sig.data(), 64),
            VESTRA_OK);
        // A public key of 1 has the right length but is refused with VESTRA_E_GOST94_PUBLIC.
        // eds_verify therefore checks the key's value and not only its size.
        EXPECT_EQ(eds_verify(ctx_, bytesOf(Mpz::fromUi(1), 128).data(), nullptr, 128, 0, digest.data(), 32,
                             sig.data(), 64),
                  VESTRA_E_GOST94_PUBLIC);
        // Declaring 64 bytes for the public key gives VESTRA_E_PARAM, even though the buffer holds
        // 128.
        EXPECT_EQ(eds_verify(ctx_, bytesOf(y, 128).data(), nullptr, 64, 0, digest.data(), 32, sig.data(), 64),
                  VESTRA_E_PARAM);
    }
    for (int param : {8, 18}) {
        // These two ids are refused at init for GOST R 34.10-94, so no verification can be bound
        // to them.
        EXPECT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_94, param), VESTRA_E_PARAM) << param;
    }
}

// DigestInfo chosen by the digest length; OpenSSL makes the signatures.
TEST_F(Eds, RsaDigestInfoByLength)
{
    const struct
    {
        // Each row holds the algorithm id and parameter id to bind, the key size and public
        // exponent given to rsaKey, and the digest name passed to pkeyutl.
        int alg, param, bits;
        uint32_t e;
        std::string md;
    } cases[] = {{LIB_ALG_RSA1024, 45, 1024, 10001, "sha1"},
                 {LIB_ALG_RSA2048, 46, 2048, 65537, "sha256"},
                 {LIB_ALG_RSA1536, 44, 1536, 3, "sha512"},
                 {LIB_ALG_RSA1792, 46, 1792, 65537, "sha224"}};
    oracle::SeededBytes random(24);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.md);
        const auto& key = vardo_test::rsaKey(c.bits, c.e);
        // Maps the pkeyutl digest name onto the name evpDigest expects.
        const Bytes digest = oracle::evpDigest(c.md == "sha1"     ? "SHA1"
                                               : c.md == "sha256" ? "SHA256"
                                               : c.md == "sha512" ? "SHA512"
                                                                  : "SHA224",
                                               random.next(10));
        // Signing with the digest option makes the signature carry that digest's DigestInfo.
        // eds_verify sees only the raw digest and must infer the same layout from its length.
        const Bytes sig = vardo_test::pkeyutl(key, "-sign", digest, "-pkeyopt digest:" + c.md);
        ASSERT_EQ(eds_init(ctx_, c.alg, c.param), VESTRA_OK);
        EXPECT_EQ(eds_verify(ctx_, key.n.data(), nullptr, static_cast<int32_t>(key.k()), 0, digest.data(),
                             static_cast<int32_t>(digest.size()), sig.data(),
                             static_cast<int32_t>(sig.size())),
                  VESTRA_OK);
        Bytes bad = digest;
        bad[0] ^= 1;
        EXPECT_EQ(eds_verify(ctx_, key.n.data(), nullptr, static_cast<int32_t>(key.k()), 0, bad.data(),
                             static_cast<int32_t>(bad.size()), sig.data(), static_cast<int32_t>(sig.size())),
                  VESTRA_E_SIGNATURE);
    }
    // 16 bytes name MD5, which has no DigestInfo layout; 36 bytes (no id) are compared raw
    const auto& key = vardo_test::rsaKey(1280, 65537);
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_RSA1280, 46), VESTRA_OK);
    const Bytes md5 = oracle::evpDigest("MD5", Bytes{1, 2, 3});
    const Bytes md5Sig = vardo_test::pkeyutl(key, "-sign", md5, "-pkeyopt digest:md5");
    // 160 is the byte size of a 1280-bit modulus (1280 / 8), used both for the key length and the
    // signature length.
    EXPECT_EQ(eds_verify(ctx_, key.n.data(), nullptr, 160, 0, md5.data(), 16, md5Sig.data(), 160),
              VESTRA_E_RSA_PADDING);
    const Bytes raw = random.next(36);
    // PKCS#1 padding without a digest option signs the 36 bytes as they are, so there is no
    // DigestInfo to match.
    const Bytes rawSig = vardo_test::pkeyutl(key, "-sign", raw, "-pkeyopt rsa_padding_mode:pkcs1");
    EXPECT_EQ(eds_verify(ctx_, key.n.data(), nullptr, 160, 0, raw.data(), 36, rawSig.data(), 160), VESTRA_OK);

    // 1280-bit id with a 128-byte signature
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_RSA1280, 46), VESTRA_OK);
    // The byte values are arbitrary. What is tested is that a 128-byte signature is refused under
    // a 160-byte key.
    const Bytes n(160, 0xc1), digest(20, 1), sig(128, 2);
    EXPECT_EQ(eds_verify(ctx_, n.data(), nullptr, 160, 0, digest.data(), 20, sig.data(), 128),
              VESTRA_E_PARAM);
    // Parameter id 47 is not accepted for RSA1280, while 46 is.
    EXPECT_EQ(eds_init(ctx_, LIB_ALG_RSA1280, 47), VESTRA_E_PARAM);
}

TEST_F(Eds, LengthsAlgorithmsAndBinding)
{
    // The fill byte is arbitrary; only the buffer lengths matter in this test.
    const Bytes k32(32, 1), k64(64, 1), d32(32, 1), d64(64, 1), s64(64, 1), s128(128, 1);
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2001, 18), VESTRA_OK);
    // Under GOST 2001 id 18, a 64-byte digest and a 128-byte signature are each refused. The next
    // checks refuse 32-byte key halves for 2012-512 and 64-byte halves for ECDSA id 35.
    EXPECT_EQ(verify(k32, k32, d64, s64), VESTRA_E_PARAM);
    EXPECT_EQ(verify(k32, k32, d32, s128), VESTRA_E_PARAM);
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2012_512, 24), VESTRA_OK);
    EXPECT_EQ(verify(k32, k32, d64, s128), VESTRA_E_PARAM);
    ASSERT_EQ(eds_init(ctx_, LIB_ALG_ECDSA, 35), VESTRA_OK);
    EXPECT_EQ(verify(k64, k64, d32, s64), VESTRA_E_PARAM);

    // a failed init leaves the context unbound
    EXPECT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2001, 24), VESTRA_E_PARAM);
    // These lengths would fit GOST 2001, but the context is now unbound, so the result is the
    // algorithm error.
    EXPECT_EQ(verify(k32, k32, d32, s64), VESTRA_E_ALG);
    // Algorithm ids 9 through 21, and 0, -1 and 28, are all refused as algorithms whatever the
    // parameter id.
    for (int alg = 9; alg <= 21; ++alg)
        EXPECT_EQ(eds_init(ctx_, alg, 18), VESTRA_E_ALG) << alg;
    for (int alg : {0, -1, 28})
        EXPECT_EQ(eds_init(ctx_, alg, 18), VESTRA_E_ALG) << alg;
    // Here the algorithms are valid but the parameter ids do not belong to them, so the error is
    // VESTRA_E_PARAM.
    EXPECT_EQ(eds_init(ctx_, LIB_ALG_ECDSA, 31), VESTRA_E_PARAM);
    EXPECT_EQ(eds_init(ctx_, LIB_ALG_GOST3410_2012_512, 27), VESTRA_E_PARAM);

    // unknown handles
    ctx_handle stale = 0x7fffff00;
    // A handle value that eds_alloc never returned is refused by init and verify with
    // VESTRA_E_WRONG_CONTEXT, and so is a null pointer.
    EXPECT_EQ(eds_init(&stale, LIB_ALG_ECDSA, 35), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(eds_init(nullptr, LIB_ALG_ECDSA, 35), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(eds_verify(&stale, k32.data(), k32.data(), 32, 32, d32.data(), 32, s64.data(), 64),
              VESTRA_E_WRONG_CONTEXT);
    // eds_free returns nothing, so this call only shows that it completes on an unknown handle.
    eds_free(&stale);
}

} // namespace

} // namespace crypto_eds_test
