// RSA over the bignum module against OpenSSL (keys, ciphertexts, signatures) and GMP (raw
// operations on hand-built blocks): PKCS#1 v1.5 and OAEP decryption, PKCS#1 v1.5 verification and
// signing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/crypto/rsa.h"
#include "module/crypto/rsa_ifma.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/ForcedPortable.h"
#include "tests/module/crypto/RsaKeys.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_rsa_test {

namespace {

using oracle::Bytes;
using vardo_test::RsaKey;
using vardo_test::rsaKey;

struct Deleter
{
    // Lets unique_ptr free each state through _rsa_free when the test leaves its scope.
    void operator()(rsa_state* s) const { _rsa_free(s); }
};
using Rsa = std::unique_ptr<rsa_state, Deleter>;

const int kSizes[] = {1024, 1280, 1536, 1792, 2048};
// 10001 is decimal, written as the bytes 27 11 by exponentBytes.
const uint32_t kExponents[] = {3, 10001, 65537};

Rsa load(const RsaKey& key, bool withPrivate = true)
{
    Rsa s(_rsa_alloc());
    // EXPECT rather than ASSERT, so a failed init is reported and the state is still returned to
    // the caller; withPrivate false passes no D.
    EXPECT_EQ(_rsa_init(s.get(), key.bits, key.e, withPrivate ? key.d.data() : nullptr, key.n.data()),
              VESTRA_OK);
    return s;
}

Bytes exponentBytes(uint32_t e)
{
    Bytes out;
    // Big-endian with leading zero bytes skipped: 65537 gives 01 00 01, 3 gives 03, and 0 gives an
    // empty vector.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty() || (e >> shift) != 0) {
            out.push_back(static_cast<uint8_t>(e >> shift));
        }
    }
    return out;
}

// Raw RSA through GMP: the block encrypted with E, or signed with D.
Bytes rawPublic(const RsaKey& key, const Bytes& block)
{
    return oracle::gmpPowMod(block, exponentBytes(key.e), key.n);
}

Bytes rawPrivate(const RsaKey& key, const Bytes& block)
{
    return oracle::gmpPowMod(block, key.d, key.n);
}

Bytes nonZero(oracle::SeededBytes& rng, size_t count)
{
    Bytes out = rng.next(count);
    for (auto& b : out) {
        // Zero bytes become 0x5a, so the padding string holds no 00 that would be read as the
        // separator.
        b = b == 0 ? 0x5a : b;
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// ---- PKCS#1 v1.5 decryption -------------------------------------------------------------------

// Hand-built encryption blocks 00 type PS [00 M], the message filling the rest; each is encrypted
// raw and must decrypt as stated (a padding string of fewer than 8 bytes is refused).
struct Pkcs1Case
{
    const char* name;
    int psLen; // non-zero padding bytes; below 0: k + psLen
    bool separator;
    uint8_t type;
    uint32_t expected;
};

const Pkcs1Case kPkcs1Cases[] = {
    {"ps0", 0, true, 2, VESTRA_E_RSA_PADDING},
    {"ps7", 7, true, 2, VESTRA_E_RSA_PADDING},
    {"ps8", 8, true, 2, VESTRA_OK},
    {"ps_long_message_10", -13, true, 2, VESTRA_OK},
    {"no_separator", -2, false, 2, VESTRA_E_RSA_PADDING},
    {"separator_last", -3, true, 2, VESTRA_E_RSA_PADDING},
    {"block_type_1", 8, true, 1, VESTRA_E_RSA_PADDING},
};

Bytes pkcs1Block(const Pkcs1Case& c, size_t k, oracle::SeededBytes& rng, Bytes* message)
{
    // A negative psLen counts back from k: ps_long_message_10 has ps = k - 13, leaving k - 3 - ps
    // = 10 message bytes; no_separator fills the block with k - 2 padding bytes; separator_last
    // leaves the 00 as the final byte and an empty message.
    const size_t ps = c.psLen < 0 ? k - static_cast<size_t>(-c.psLen) : static_cast<size_t>(c.psLen);
    Bytes block = concat({Bytes{0x00, c.type}, nonZero(rng, ps)});
    if (c.separator) {
        *message = rng.next(k - 3 - ps);
        block.push_back(0x00);
        block.insert(block.end(), message->begin(), message->end());
    }
    return block;
}

TEST(RsaPkcs1Decrypt, HandBuiltBlocksOverAllKeys)
{
    oracle::SeededBytes rng(0x9c01);
    for (int bits : kSizes) {
        for (uint32_t e : kExponents) {
            const RsaKey& key = rsaKey(bits, e);
            Rsa s = load(key);
            for (const auto& c : kPkcs1Cases) {
                SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(e) + " " + c.name);
                Bytes message;
                const Bytes block = pkcs1Block(c, key.k(), rng, &message);
                // Every case is built to fill exactly k bytes, so the raw encryption sees a full
                // block.
                ASSERT_EQ(block.size(), key.k());
                const Bytes ct = rawPublic(key, block);
                // The output is filled with 0xee and len carries the capacity.
                Bytes out(key.k(), 0xee);
                int32_t len = static_cast<int32_t>(out.size());
                EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), ct.data(), out.data(), &len), c.expected);
                if (c.expected == VESTRA_OK) {
                    out.resize(static_cast<size_t>(len));
                    EXPECT_EQ(oracle::hex(out), oracle::hex(message));
                }
            }
        }
    }
}

TEST(RsaPkcs1Decrypt, OpenSslCiphertextsAndCapacity)
{
    oracle::SeededBytes rng(0x9c02);
    for (int bits : kSizes) {
        const RsaKey& key = rsaKey(bits, 65537);
        Rsa s = load(key);
        // At least one byte and, by the draw, no more than PKCS#1 v1.5 allows for k.
        const Bytes message = rng.next(1 + rng.below(key.k() - 11));
        const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message, "-pkeyopt rsa_padding_mode:pkcs1");
        Bytes out(key.k());
        // One byte short of the message: the call must refuse and leave len at the capacity it was
        // given.
        int32_t len = static_cast<int32_t>(message.size()) - 1;
        EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), ct.data(), out.data(), &len), VESTRA_E_BUFFER);
        EXPECT_EQ(len, static_cast<int32_t>(message.size()) - 1) << "the capacity stays as it was";
        len = static_cast<int32_t>(message.size());
        ASSERT_EQ(_rsa_pkcs1_decrypt(s.get(), ct.data(), out.data(), &len), VESTRA_OK);
        out.resize(static_cast<size_t>(len));
        EXPECT_EQ(oracle::hex(out), oracle::hex(message));
    }
}

// ---- OAEP decryption --------------------------------------------------------------------------

struct OaepHash
{
    int32_t id;
    const char* md; // OpenSSL's name
    // Digest length in bytes.
    size_t h;
};

const OaepHash kOaepHashes[] = {{3, "SHA1", 20}, {5, "SHA256", 32}, {6, "SHA384", 48}, {7, "SHA512", 64}};

Bytes mgf1(const OaepHash& hash, const Bytes& seed, size_t length)
{
    Bytes out;
    // Each block hashes the seed followed by the counter as 4 big-endian bytes; the blocks are
    // joined and cut to length, so SHA-1 with length 107 takes 6 blocks (120 bytes) and keeps 107.
    for (uint32_t c = 0; out.size() < length; ++c) {
        Bytes block = concat({seed, Bytes{static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                          static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)}});
        const Bytes d = oracle::evpDigest(hash.md, block);
        out.insert(out.end(), d.begin(), d.end());
    }
    out.resize(length);
    return out;
}

// EM = Y || maskedSeed || maskedDB over the given DB (built with OpenSSL's digests).
Bytes oaepBlock(const OaepHash& hash, size_t k, uint8_t y, const Bytes& db, oracle::SeededBytes& rng)
{
    const Bytes seed = rng.next(hash.h);
    // DB is masked with MGF1 of the seed, then the seed with MGF1 of the masked DB, giving 1 + h +
    // (k - h - 1) = k bytes.
    Bytes maskedDb = mgf1(hash, seed, k - hash.h - 1);
    for (size_t i = 0; i < maskedDb.size(); ++i) {
        maskedDb[i] ^= db[i];
    }
    Bytes maskedSeed = mgf1(hash, maskedDb, hash.h);
    for (size_t i = 0; i < hash.h; ++i) {
        maskedSeed[i] ^= seed[i];
    }
    return concat({Bytes{y}, maskedSeed, maskedDb});
}

struct OaepCase
{
    const char* name;
    uint32_t expected;
};

// The bytes between the label hash and 0x01 must be zero.
const OaepCase kOaepCases[] = {
    {"valid", VESTRA_OK},
    {"y_not_zero", VESTRA_E_RSA_RANGE},
    {"wrong_label_hash", VESTRA_E_RSA_RANGE},
    {"nonzero_ps", VESTRA_E_RSA_RANGE},
    {"no_01", VESTRA_E_RSA_RANGE},
    {"02_separator", VESTRA_E_RSA_RANGE},
};

TEST(RsaOaepDecrypt, HandBuiltBlocksOverAllKeys)
{
    oracle::SeededBytes rng(0x9c03);
    for (int bits : kSizes) {
        for (uint32_t e : kExponents) {
            const RsaKey& key = rsaKey(bits, e);
            Rsa s = load(key);
            // Only SHA-1 and SHA-256, since the 1024-bit keys are too short for SHA-512 (see
            // HashLimits).
            for (const OaepHash& hash : {kOaepHashes[0], kOaepHashes[1]}) {
                // The hash of the empty label.
                const Bytes lhash = oracle::evpDigest(hash.md, {});
                const size_t dbLen = key.k() - hash.h - 1;
                for (const auto& c : kOaepCases) {
                    SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(e) + " " + hash.md + " " +
                                 c.name);
                    const std::string name = c.name;
                    const Bytes message = rng.next(16);
                    // Zero padding sized so label, padding, separator and the 16-byte message fill
                    // DB: for k = 128 with SHA-1, 107 - 20 - 1 - 16 = 70.
                    Bytes ps(dbLen - hash.h - 1 - message.size(), 0);
                    Bytes label = lhash;
                    uint8_t separator = 0x01;
                    if (name == "wrong_label_hash") {
                        // Flips the low bit of the label hash's last byte.
                        label[hash.h - 1] ^= 0x01;
                    } else if (name == "nonzero_ps") {
                        ps[ps.size() / 2] = 0x05;
                    } else if (name == "02_separator") {
                        separator = 0x02;
                    }
                    Bytes db = concat({label, ps, Bytes{separator}, message});
                    if (name == "no_01") {
                        // DB becomes the label hash followed only by zeros, with no 01 anywhere.
                        db = concat({label, Bytes(dbLen - hash.h, 0)});
                    }
                    const Bytes block = oaepBlock(hash, key.k(), name == "y_not_zero" ? 1 : 0, db, rng);
                    const Bytes ct = rawPublic(key, block);
                    Bytes out(key.k());
                    int32_t len = static_cast<int32_t>(out.size());
                    // Every failing layout is expected to give the same VESTRA_E_RSA_RANGE code.
                    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), hash.id, ct.data(), out.data(), &len), c.expected);
                    if (c.expected == VESTRA_OK) {
                        out.resize(static_cast<size_t>(len));
                        EXPECT_EQ(oracle::hex(out), oracle::hex(message));
                    }
                }
            }
        }
    }
}

TEST(RsaOaepDecrypt, CapacityReportsNeededLength)
{
    oracle::SeededBytes rng(0x9c04);
    const RsaKey& key = rsaKey(1280, 3);
    Rsa s = load(key);
    const Bytes message = rng.next(40);
    const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message,
                                         "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 "
                                         "-pkeyopt rsa_mgf1_md:sha256");
    Bytes out(key.k());
    // One byte short of the 40-byte message.
    int32_t len = 39;
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), HMAC_HASH_SHA256, ct.data(), out.data(), &len), VESTRA_E_BUFFER);
    // Unlike the PKCS#1 v1.5 call, OAEP writes the needed length back, so the retry below passes
    // with len as returned.
    EXPECT_EQ(len, 40);
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), HMAC_HASH_SHA256, ct.data(), out.data(), &len), VESTRA_OK);
    out.resize(40);
    EXPECT_EQ(oracle::hex(out), oracle::hex(message));
}

TEST(RsaOaepDecrypt, HashLimits)
{
    const RsaKey& key = rsaKey(1024, 65537);
    Rsa s = load(key);
    Bytes in(key.k(), 0x01);
    Bytes out(key.k());
    int32_t len = static_cast<int32_t>(out.size());
    // k = 128 < 2 * 64 + 2.
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), HMAC_HASH_SHA512, in.data(), out.data(), &len),
              VESTRA_E_BLOCK_LENGTH);
    // SHA-224 and id 0 are refused with the range error rather than the block-length one.
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), HMAC_HASH_SHA224, in.data(), out.data(), &len), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), 0, in.data(), out.data(), &len), VESTRA_E_RSA_RANGE);
}

// ---- Raw operations and init --------------------------------------------------------------------

TEST(RsaRaw, BlindedPrivateAndPublicEqualGmp)
{
    oracle::SeededBytes rng(0x9c05);
    for (int bits : kSizes) {
        for (uint32_t e : kExponents) {
            const RsaKey& key = rsaKey(bits, e);
            Rsa s = load(key);
            for (int i = 0; i < 3; ++i) {
                Bytes x = rng.next(key.k());
                // Private and public results are each compared with GMP on the same x, not as a
                // round trip.
                x[0] = static_cast<uint8_t>(x[0] % key.n[0]); // below N
                Bytes y(key.k());
                ASSERT_EQ(rsa_private(s.get(), x.data(), y.data()), VESTRA_OK);
                EXPECT_EQ(oracle::hex(y), oracle::hex(rawPrivate(key, x)));
                ASSERT_EQ(rsa_public(s.get(), x.data(), y.data()), VESTRA_OK);
                EXPECT_EQ(oracle::hex(y), oracle::hex(rawPublic(key, x)));
            }
        }
    }
}

TEST(RsaRaw, InputEqualToModulusIsRefused)
{
    const RsaKey& key = rsaKey(1536, 10001);
    Rsa s = load(key);
    Bytes out(key.k());
    int32_t len = static_cast<int32_t>(out.size());
    // N itself is refused by every entry point that takes a block.
    EXPECT_EQ(rsa_private(s.get(), key.n.data(), out.data()), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(rsa_public(s.get(), key.n.data(), out.data()), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), key.n.data(), out.data(), &len), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_decrypt_oaep(s.get(), HMAC_HASH_SHA1, key.n.data(), out.data(), &len), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA1, out.data(), 20, key.n.data()), VESTRA_E_RSA_RANGE);
}

// ---- Chinese remaindering ----------------------------------------------------------------------

Rsa loadCrt(const RsaKey& key, bool allValues)
{
    Rsa s = load(key);
    // The CRT values are passed in p's byte length; with allValues false only p and q go in.
    const int32_t half = static_cast<int32_t>(key.p.size());
    EXPECT_EQ(_rsa_set_crt(s.get(), key.p.data(), key.q.data(), allValues ? key.dp.data() : nullptr,
                           allValues ? key.dq.data() : nullptr, allValues ? key.qinv.data() : nullptr, half),
              VESTRA_OK);
    return s;
}

// 0, 1, N - 1, N - 2 and random blocks below N.
std::vector<Bytes> edgeBlocks(const RsaKey& key, oracle::SeededBytes& rng)
{
    Bytes zero(key.k(), 0), one(key.k(), 0), last = key.n, second = key.n;
    // One, zero, N - 1 and N - 2 are all k bytes wide, like every block the library takes.
    one.back() = 1;
    // N is odd, so clearing its low bit gives N - 1.
    last.back() ^= 1;                                                     // N is odd: N - 1
    // Subtracts 2 from the last byte and carries the borrow up: a last byte 0x01 becomes 0xff and
    // borrows 1 from the byte before it.
    for (size_t i = second.size(), borrow = 2; borrow != 0 && i-- > 0;) { // N - 2
        const unsigned v = second[i];
        second[i] = static_cast<uint8_t>(v - borrow);
        borrow = v < borrow ? 1 : 0;
    }
    std::vector<Bytes> blocks = {zero, one, last, second};
    for (int i = 0; i < 2; ++i) {
        Bytes x = rng.next(key.k());
        // The first byte reduced by N's first byte keeps the block below N.
        x[0] = static_cast<uint8_t>(x[0] % key.n[0]);
        blocks.push_back(x);
    }
    return blocks;
}

// The private operation with all CRT values, with p and q alone (the rest derived from D) and with
// D alone gives GMP's X^D mod N; the public one GMP's X^E mod N: fixture keys and keys of odd sizes.
void expectCrtAndPlainEqualGmp(const RsaKey& key, oracle::SeededBytes& rng)
{
    SCOPED_TRACE(std::to_string(key.bits) + " bits, e " + std::to_string(key.e));
    Rsa plain = load(key);
    Rsa crt = loadCrt(key, true);
    Rsa derived = loadCrt(key, false);
    // The crt flag tells which path the private operation takes: 0 on D alone, 1 after either CRT
    // load.
    EXPECT_EQ(plain->crt, 0);
    EXPECT_EQ(crt->crt, 1);
    EXPECT_EQ(derived->crt, 1);
    for (const Bytes& x : edgeBlocks(key, rng)) {
        const std::string expected = oracle::hex(rawPrivate(key, x));
        for (rsa_state* s : {plain.get(), crt.get(), derived.get()}) {
            Bytes y(key.k());
            ASSERT_EQ(rsa_private(s, x.data(), y.data()), VESTRA_OK);
            EXPECT_EQ(oracle::hex(y), expected) << oracle::hex(x);
        }
        Bytes y(key.k());
        // The public operation is checked on the CRT state as well.
        ASSERT_EQ(rsa_public(crt.get(), x.data(), y.data()), VESTRA_OK);
        EXPECT_EQ(oracle::hex(y), oracle::hex(rawPublic(key, x))) << oracle::hex(x);
    }
}

TEST(RsaCrt, FixtureKeysEqualGmpWithAndWithoutPrimes)
{
    oracle::SeededBytes rng(0xc47);
    for (int bits : kSizes) {
        for (uint32_t e : kExponents) {
            expectCrtAndPlainEqualGmp(rsaKey(bits, e), rng);
        }
    }
}

TEST(RsaCrt, OddSizesAndTheLargestEqualGmp)
{
    oracle::SeededBytes rng(0x0dd);
    for (int bits : {777, 1000, 1100, 2047, 4096}) {
        expectCrtAndPlainEqualGmp(rsaKey(bits, 65537), rng);
    }
}

// The fixed-count code of 16 and 32 limbs against the generic code on the same 2048-bit key.
TEST(RsaCrt, GenericCodeGivesTheSameResults)
{
    oracle::SeededBytes rng(0x9e7);
    const RsaKey& key = rsaKey(2048, 65537);
    // An ASSERT failing inside the helper only returns from the helper, so the switch is still set
    // back to 0 on the next line.
    mont_force_generic(1);
    expectCrtAndPlainEqualGmp(key, rng);
    mont_force_generic(0);
}

// RSA-2048's halves on the 52-bit multiply-add (where the processor has it) and on the scalar code
// give GMP's results on the same keys and blocks, and decrypt OpenSSL's ciphertexts.
void expectCrtDecryptsOpenSsl(const RsaKey& key, oracle::SeededBytes& rng)
{
    Rsa s = loadCrt(key, true);
    const Bytes message = rng.next(1 + rng.below(key.k() - 11));
    const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message, "-pkeyopt rsa_padding_mode:pkcs1");
    Bytes out(key.k());
    int32_t len = static_cast<int32_t>(key.k());
    ASSERT_EQ(_rsa_pkcs1_decrypt(s.get(), ct.data(), out.data(), &len), VESTRA_OK);
    out.resize(static_cast<size_t>(len));
    EXPECT_EQ(oracle::hex(out), oracle::hex(message));
}

TEST(RsaCrt, MultiplyAddAndScalarHalvesEqualGmpAndOpenSsl)
{
    oracle::SeededBytes rng(0x1fa);
    for (uint32_t e : kExponents) {
        const RsaKey& key = rsaKey(2048, e);
        expectCrtAndPlainEqualGmp(key, rng);
        expectCrtDecryptsOpenSsl(key, rng);
        // While this object exists the check below expects the multiply-add path to report itself
        // unusable, so the next two calls run the scalar halves on the same key.
        vardo_test::ForcedPortable<rsa_ifma_force_portable> scalar;
        EXPECT_EQ(rsa_ifma_usable(), 0);
        expectCrtAndPlainEqualGmp(key, rng);
        expectCrtDecryptsOpenSsl(key, rng);
    }
}

// A fault in a CRT value after loading (here: dP changed in the state) is caught by the check with
// E: an error and nothing written, never a wrong result.
TEST(RsaCrt, FaultyHalfGivesAnErrorAndNoOutput)
{
    const RsaKey& key = rsaKey(2048, 65537);
    for (int which = 0; which < 2; ++which) {
        Rsa s = loadCrt(key, true);
        (which == 0 ? s->dp : s->qinv)[3] ^= 0x10;
        Bytes x(key.k(), 0x42), y(key.k(), 0xee);
        // A 2048-bit N has its top bit set, so a first byte of 0x01 keeps x below N.
        x[0] = 0x01;
        EXPECT_EQ(rsa_private(s.get(), x.data(), y.data()), RSA_E_CRT_CHECK);
        // The 0xee fill must survive: nothing is written on a failed check.
        EXPECT_EQ(oracle::hex(y), oracle::hex(Bytes(key.k(), 0xee)));
        int32_t len = static_cast<int32_t>(key.k());
        // Decryption reports the same check error.
        EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), x.data(), y.data(), &len), RSA_E_CRT_CHECK);
    }
}

// Values that do not belong to N and E are refused and the state stays on D alone.
TEST(RsaCrt, ValuesOfAnotherKeyAreRefused)
{
    const RsaKey& key = rsaKey(1024, 65537);
    const RsaKey& other = rsaKey(1024, 3);
    const int32_t half = static_cast<int32_t>(key.p.size());
    Bytes plusOne = key.dp;
    // dP with 2 added to its last byte.
    plusOne.back() = static_cast<uint8_t>(plusOne.back() + 2);
    const struct
    {
        const char* what;
        const Bytes *p, *q, *dp, *dq, *qinv;
    } rows[] = {
        {"p of another key", &other.p, &key.q, &key.dp, &key.dq, &key.qinv},
        {"p and q swapped", &key.q, &key.p, &key.dp, &key.dq, &key.qinv},
        {"dP + 2", &key.p, &key.q, &plusOne, &key.dq, &key.qinv},
        {"dQ of dP", &key.p, &key.q, &key.dp, &key.dp, &key.qinv},
        {"qInv of another key", &key.p, &key.q, &key.dp, &key.dq, &other.qinv},
    };
    oracle::SeededBytes rng(5);
    for (const auto& row : rows) {
        Rsa s = load(key);
        EXPECT_EQ(_rsa_set_crt(s.get(), row.p->data(), row.q->data(), row.dp->data(), row.dq->data(),
                               row.qinv->data(), half),
                  VESTRA_E_PARAM)
            << row.what;
        // A refused load leaves the state on D alone, and the private operation below still
        // matches GMP.
        EXPECT_EQ(s->crt, 0) << row.what;
        Bytes x = rng.next(key.k()), y(key.k());
        // A zero first byte keeps x below N.
        x[0] = 0;
        ASSERT_EQ(rsa_private(s.get(), x.data(), y.data()), VESTRA_OK);
        EXPECT_EQ(oracle::hex(y), oracle::hex(rawPrivate(key, x))) << row.what;
    }
    Rsa pub = load(key, false);
    // With no D loaded, p and q alone are refused, while a full set of CRT values is accepted.
    EXPECT_EQ(_rsa_set_crt(pub.get(), key.p.data(), key.q.data(), nullptr, nullptr, nullptr, half),
              VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_set_crt(pub.get(), key.p.data(), key.q.data(), key.dp.data(), key.dq.data(),
                           key.qinv.data(), half),
              VESTRA_OK);
    Rsa unset(_rsa_alloc());
    // A state that never went through init is refused too.
    EXPECT_EQ(_rsa_set_crt(unset.get(), key.p.data(), key.q.data(), nullptr, nullptr, nullptr, half),
              VESTRA_E_RSA_RANGE);
}

TEST(RsaInit, Checks)
{
    const RsaKey& key = rsaKey(1024, 65537);
    Rsa s(_rsa_alloc());
    // Exponent 2, a null modulus and a bit length of 127 are each refused before anything loads.
    EXPECT_EQ(_rsa_init(s.get(), 1024, 2, nullptr, key.n.data()), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_init(s.get(), 1024, 3, nullptr, nullptr), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(_rsa_init(s.get(), 127, 3, nullptr, key.n.data()), VESTRA_E_RSA_RANGE);

    // A 1023-bit modulus for a 1024-bit key.
    Bytes shortN = key.n;
    // Top byte 0x7f: the modulus is one bit short of the stated 1024.
    shortN[0] = 0x7f;
    EXPECT_EQ(_rsa_init(s.get(), 1024, 65537, key.d.data(), shortN.data()), VESTRA_E_PARAM);
    EXPECT_EQ(s->initialised, 0u);
    Bytes out(key.k());
    int32_t len = static_cast<int32_t>(out.size());
    // The failed init left k at 0, so decryption is refused with the range error.
    EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), out.data(), out.data(), &len), VESTRA_E_RSA_RANGE) << "k = 0";

    // An even modulus loads, and both operations fail as the bignum module's exponentiation did.
    Bytes evenN = key.n;
    evenN.back() &= 0xfe;
    ASSERT_EQ(_rsa_init(s.get(), 1024, 65537, key.d.data(), evenN.data()), VESTRA_OK);
    const Bytes x(key.k(), 0x01);
    // The errors are the module's public and private bases plus the bignum error code.
    EXPECT_EQ(rsa_public(s.get(), x.data(), out.data()),
              VESTRA_E_RSA_MPI_PUBLIC + uint32_t(MPI_ERR_BAD_INPUT));
    EXPECT_EQ(rsa_private(s.get(), x.data(), out.data()),
              VESTRA_E_RSA_MPI_PRIVATE + uint32_t(MPI_ERR_BAD_INPUT));

    uint64_t magic = s->magic;
    // A cleared magic value makes init, decrypt, verify and sign all refuse the state; it is put
    // back before the deleter frees the state.
    s->magic = 0;
    EXPECT_EQ(_rsa_init(s.get(), 1024, 65537, key.d.data(), key.n.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(_rsa_pkcs1_decrypt(s.get(), out.data(), out.data(), &len), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), 3, out.data(), 20, out.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(_rsa_pkcs1_sign(s.get(), 3, out.data(), 20, out.data()), VESTRA_E_WRONG_CONTEXT);
    s->magic = magic;
}

// ---- PKCS#1 v1.5 signatures ---------------------------------------------------------------------

struct SigHash
{
    int32_t id;
    const char* md; // OpenSSL's digest name
};

const SigHash kSigHashes[] = {{3, "sha1"}, {4, "sha224"}, {5, "sha256"}, {6, "sha384"}, {7, "sha512"}};

// OpenSSL's signatures verify, a changed hash gives 0x80000008, and our signature is OpenSSL's
// (PKCS#1 v1.5 is deterministic; SHA-1 with NULL parameters, t = 35).
TEST(RsaPkcs1Verify, OpenSslSignatures)
{
    oracle::SeededBytes rng(0x9c06);
    for (int bits : kSizes) {
        // The 1024-bit key uses exponent 3, the others 65537.
        const RsaKey& key = rsaKey(bits, bits == 1024 ? 3 : 65537);
        Rsa s = load(key);
        const Bytes message = rng.next(100);
        for (const auto& h : kSigHashes) {
            SCOPED_TRACE(std::to_string(bits) + " " + h.md);
            Bytes hash = oracle::evpDigest(h.md, message);
            const int32_t hashLen = static_cast<int32_t>(hash.size());
            const Bytes sig = vardo_test::pkeyutl(key, "-sign", hash, std::string("-pkeyopt digest:") + h.md);
            EXPECT_EQ(_rsa_pkcs1_verify(s.get(), h.id, hash.data(), hashLen, sig.data()), VESTRA_OK);
            Bytes ours(key.k());
            ASSERT_EQ(_rsa_pkcs1_sign(s.get(), h.id, hash.data(), hashLen, ours.data()), VESTRA_OK);
            // Byte-for-byte equal to OpenSSL's signature over the same digest.
            EXPECT_EQ(oracle::hex(ours), oracle::hex(sig));
            // Flipping one hash byte must give the signature error, not a padding error.
            hash[hash.size() / 2] ^= 0x10;
            EXPECT_EQ(_rsa_pkcs1_verify(s.get(), h.id, hash.data(), hashLen, sig.data()), VESTRA_E_SIGNATURE);
        }
    }
}

// EM = 00 01 FF..FF 00 T, signed raw with D.
Bytes signBlock(const RsaKey& key, const Bytes& t)
{
    // The FF padding fills the block to exactly k bytes around the 00 separator and T.
    Bytes em = concat({Bytes{0x00, 0x01}, Bytes(key.k() - 3 - t.size(), 0xff), Bytes{0x00}, t});
    return rawPrivate(key, em);
}

TEST(RsaPkcs1Verify, DigestInfoLayouts)
{
    oracle::SeededBytes rng(0x9c07);
    const RsaKey& key = rsaKey(2048, 10001);
    Rsa s = load(key);
    const Bytes message = rng.next(64);
    const Bytes sha1 = oracle::evpDigest("sha1", message);
    const Bytes sha256 = oracle::evpDigest("sha256", message);

    // SHA-1 DigestInfo without the NULL parameters (t = 33).
    const Bytes t33 = concat({oracle::unhex("301f3007 06052b0e03021a 0414"), sha1});
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA1, sha1.data(), 20, signBlock(key, t33).data()),
              VESTRA_OK);

    // Raw value without DigestInfo (id 0), signed by OpenSSL without a digest.
    const Bytes raw = rng.next(36);
    const Bytes rawSig = vardo_test::pkeyutl(key, "-sign", raw, "-pkeyopt rsa_padding_mode:pkcs1");
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), 0, raw.data(), 36, rawSig.data()), VESTRA_OK);
    // The same signature checked against 35 of its 36 bytes is a padding error.
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), 0, raw.data(), 35, rawSig.data()), VESTRA_E_RSA_PADDING);

    // A SHA-256 DigestInfo verified as SHA-512.
    const Bytes sig256 = vardo_test::pkeyutl(key, "-sign", sha256, "-pkeyopt digest:sha256");
    // A digest of the wrong length for the stated hash is refused as padding.
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA512, sha256.data(), 32, sig256.data()),
              VESTRA_E_RSA_PADDING);

    // MD5 has no DigestInfo layout.
    const Bytes md5 = oracle::evpDigest("md5", message);
    const Bytes sigMd5 = vardo_test::pkeyutl(key, "-sign", md5, "-pkeyopt digest:md5");
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_MD5, md5.data(), 16, sigMd5.data()), VESTRA_E_RSA_PADDING);

    // A SHA-256 DigestInfo whose length bytes claim a 10-byte hash, padded to t = 51.
    Bytes t51 = concat({oracle::unhex("301b300d 060960864801650304020105 00 040a"), sha256});
    ASSERT_EQ(t51.size(), 51u);
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA256, sha256.data(), 32, signBlock(key, t51).data()),
              VESTRA_E_SIGNATURE);

    // Block type 2 and a padding byte that is neither FF nor 00.
    Bytes em = concat({Bytes{0x00, 0x02}, Bytes(key.k() - 3 - 35, 0xff), Bytes{0x00},
                       oracle::unhex("3021300906052b0e03021a05000414"), sha1});
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA1, sha1.data(), 20, rawPrivate(key, em).data()),
              VESTRA_E_RSA_PADDING);
    // Block type back to 1, and byte 10, inside the FF run, set to FE.
    em[1] = 0x01;
    em[10] = 0xfe;
    EXPECT_EQ(_rsa_pkcs1_verify(s.get(), HMAC_HASH_SHA1, sha1.data(), 20, rawPrivate(key, em).data()),
              VESTRA_E_RSA_PADDING);
}

} // namespace

} // namespace crypto_rsa_test
