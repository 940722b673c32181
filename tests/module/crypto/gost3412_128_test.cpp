// Kuznyechik and its GOST R 34.13-2015 mode objects: the examples of the standards, OpenSSL's GOST
// provider over random keys and data, stream carry-over across calls, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "module/crypto/gost3412_128.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_gost3412_128_test {

namespace {

using oracle::Bytes;
using oracle::hex;
using oracle::unhex;

// Key shared by the standard examples, the split tests and the argument checks; the random-data
// tests pass their own 32-byte keys through run's key argument.
const Bytes kKey = unhex("8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef");
// Four 16-byte blocks, used by every example row whose plain is null.
const Bytes kPlain = unhex("1122334455667700ffeeddccbbaa9988 00112233445566778899aabbcceeff0a"
                           "112233445566778899aabbcceeff0a00 2233445566778899aabbcceeff0a0011");
// A 32-byte IV, two blocks, so CBC, OFB and CFB run with a register of two blocks in the examples.
const char* const kIv2n = "1234567890abcef0a1b2c3d4e5f0011223344556677889901213141516171819";

// A mode object of any kind behind one interface: init for a direction, then crypt.
struct Mode
{
    // dir is passed on only to kinds whose init takes a direction: OFB and CTR drop it, and ECB
    // also drops the IV.
    std::function<uint32_t(int dir, const Bytes& iv, const Bytes& key)> init;
    std::function<uint32_t(const uint8_t*, uint8_t*, int32_t)> crypt;
};

// Both lambdas capture the same shared_ptr, so the object lives until the last copy of either
// function is destroyed, and a copied Mode shares one object instead of getting its own.
template <class T>
Mode bind(T* (*alloc)(), void (*release)(T*),
          std::function<uint32_t(T*, int, const Bytes&, const Bytes&)> init,
          uint32_t (*crypt)(T*, const uint8_t*, uint8_t*, int32_t))
{
    std::shared_ptr<T> o(alloc(), release);
    return Mode{
        [o, init](int dir, const Bytes& iv, const Bytes& key) { return init(o.get(), dir, iv, key); },
        [o, crypt](const uint8_t* in, uint8_t* out, int32_t n) { return crypt(o.get(), in, out, n); }};
}

// Any kind other than the four names below falls through to CTR. CTR's init takes no IV length,
// and every CTR call in these tests passes an 8-byte IV.
Mode makeMode(const std::string& kind)
{
    if (kind == "ecb") {
        return bind<gost3412_128_ecb>(
            gost3412_128_ecb_alloc, gost3412_128_ecb_free,
            [](gost3412_128_ecb* o, int dir, const Bytes&, const Bytes& key) {
                return gost3412_128_ecb_init(o, dir, key.data());
            },
            gost3412_128_ecb_crypt);
    }
    if (kind == "cbc") {
        return bind<gost3412_128_cbc>(
            gost3412_128_cbc_alloc, gost3412_128_cbc_free,
            [](gost3412_128_cbc* o, int dir, const Bytes& iv, const Bytes& key) {
                return gost3412_128_cbc_init(o, dir, iv.data(), int32_t(iv.size()), key.data());
            },
            gost3412_128_cbc_crypt);
    }
    if (kind == "cfb") {
        return bind<gost3412_128_cfb>(
            gost3412_128_cfb_alloc, gost3412_128_cfb_free,
            [](gost3412_128_cfb* o, int dir, const Bytes& iv, const Bytes& key) {
                return gost3412_128_cfb_init(o, dir, iv.data(), int32_t(iv.size()), key.data());
            },
            gost3412_128_cfb_crypt);
    }
    if (kind == "ofb") {
        return bind<gost3412_128_ofb>(
            gost3412_128_ofb_alloc, gost3412_128_ofb_free,
            [](gost3412_128_ofb* o, int, const Bytes& iv, const Bytes& key) {
                return gost3412_128_ofb_init(o, iv.data(), int32_t(iv.size()), key.data());
            },
            gost3412_128_ofb_crypt);
    }
    return bind<gost3412_128_ctr>(
        gost3412_128_ctr_alloc, gost3412_128_ctr_free,
        [](gost3412_128_ctr* o, int, const Bytes& iv, const Bytes& key) {
            return gost3412_128_ctr_init(o, iv.data(), key.data());
        },
        gost3412_128_ctr_crypt);
}

// Runs data through a fresh object, in the given pieces (the rest in one last call).
Bytes run(const std::string& kind, int dir, const Bytes& iv, const Bytes& data, const Bytes& key = kKey,
          const std::vector<size_t>& pieces = {})
{
    // Each call builds and initialises a new object, so no result depends on an earlier run.
    // Failures use EXPECT rather than ASSERT because the helper must still return its output for
    // the caller to compare.
    Mode m = makeMode(kind);
    EXPECT_EQ(m.init(dir, iv, key), VESTRA_OK);
    Bytes out(data.size());
    size_t at = 0;
    // Pieces may sum to less than the data, and the rest goes in one final call; pieces that cover
    // everything leave no final call. E.g. 50 bytes split {1, 7, 8} runs calls of 1, 7, 8, then
    // 34.
    for (size_t piece : pieces) {
        EXPECT_EQ(m.crypt(data.data() + at, out.data() + at, int32_t(piece)), VESTRA_OK);
        at += piece;
    }
    if (at < data.size()) {
        EXPECT_EQ(m.crypt(data.data() + at, out.data() + at, int32_t(data.size() - at)), VESTRA_OK);
    }
    return out;
}

// Each piece is drawn from 0..most and clipped to what is left, so zero-length pieces occur and
// the pieces always sum to total exactly. E.g. total 10 and most 7: draws of 7 then 5 give {7, 3}.
std::vector<size_t> randomPieces(oracle::SeededBytes& rng, size_t total, size_t most)
{
    std::vector<size_t> pieces;
    for (size_t at = 0; at < total;) {
        const size_t p = std::min(total - at, rng.below(most + 1));
        pieces.push_back(p);
        at += p;
    }
    return pieces;
}

// One init, one update with the whole message, then one dofinal into an 8-byte tag.
Bytes macOf(const Bytes& key, const Bytes& data)
{
    std::unique_ptr<gost3412_128_mac, void (*)(gost3412_128_mac*)> s(gost3412_128_mac_alloc(),
                                                                     gost3412_128_mac_free);
    EXPECT_EQ(gost3412_128_mac_init(s.get(), key.data()), VESTRA_OK);
    EXPECT_EQ(gost3412_128_mac_update(s.get(), data.data(), int32_t(data.size())), VESTRA_OK);
    Bytes out(8);
    EXPECT_EQ(gost3412_128_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    return out;
}

// GOST R 34.12-2015 A.1 and GOST R 34.13-2015 A.1 (m = 2n for CBC, OFB and CFB).
TEST(Kuznyechik, StandardExamples)
{
    struct Row
    {
        const char* kind;
        const char* iv;
        const char* plain;
        const char* cipher;
    };
    // ECB is checked on one block with its own plaintext and on all four blocks of kPlain; the
    // other kinds take kPlain with the IV of their row.
    const Row rows[] = {
        {"ecb", "", "1122334455667700ffeeddccbbaa9988", "7f679d90bebc24305a468d42b9d4edcd"},
        {"ecb", "", nullptr,
         "7f679d90bebc24305a468d42b9d4edcd b429912c6e0032f9285452d76718d08b"
         "f0ca33549d247ceef3f5a5313bd4b157 d0b09ccde830b9eb3a02c4c5aa8ada98"},
        {"ctr", "1234567890abcef0", nullptr,
         "f195d8bec10ed1dbd57b5fa240bda1b8 85eee733f6a13e5df33ce4b33c45dee4"
         "a5eae88be6356ed3d5e877f13564a3a5 cb91fab1f20cbab6d1c6d15820bdba73"},
        {"ofb", kIv2n, nullptr,
         "81800a59b1842b24ff1f795e897abd95 ed5b47a7048cfab48fb521369d9326bf"
         "66a257ac3ca0b8b1c80fe7fc10288a13 203ebbc066138660a0292243f6903150"},
        {"cbc", kIv2n, nullptr,
         "689972d4a085fa4d90e52e3d6d7dcc27 2826e661b478eca6af1e8e448d5ea5ac"
         "fe7babf1e91999e85640e8b0f49d90d0 167688065a895c631a2d9a1560b63970"},
        {"cfb", kIv2n, nullptr,
         "81800a59b1842b24ff1f795e897abd95 ed5b47a7048cfab48fb521369d9326bf"
         "79f2a8eb5cc68d38842d264e97a238b5 4ffebecd4e922de6c75bd9dd44fbf4d1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const Bytes plain = row.plain ? unhex(row.plain) : kPlain;
        const Bytes cipher = unhex(row.cipher);
        // Both directions run on fresh objects against the standard's ciphertext, so decryption is
        // not checked only against this code's own encryption.
        EXPECT_EQ(hex(run(row.kind, 0, unhex(row.iv), plain)), hex(cipher));
        EXPECT_EQ(hex(run(row.kind, 1, unhex(row.iv), cipher)), hex(plain));
    }
    // The MAC example uses the same key over the four blocks of kPlain.
    EXPECT_EQ(hex(macOf(kKey, kPlain)), "336f4d296059fbe3");
}

// 10,000 random blocks under 100 random keys: every entry of the round tables is used many times,
// in both directions.
TEST(Kuznyechik, EcbEqualsProviderOnRandomBlocks)
{
    // A fixed seed, so a failing key or block can be reproduced.
    oracle::SeededBytes rng(341215);
    for (int k = 0; k < 100; ++k) {
        const Bytes key = rng.next(32), plain = rng.next(16 * 100);
        const Bytes expected = oracle::evpCipher("kuznyechik-ecb", key, {}, plain, true);
        const Bytes cipher = run("ecb", 0, {}, plain, key);
        // The key is added to the failure message so a mismatch can be replayed with that key
        // alone.
        ASSERT_EQ(hex(cipher), hex(expected)) << hex(key);
        ASSERT_EQ(hex(run("ecb", 1, {}, cipher, key)), hex(plain)) << hex(key);
    }
}

// CBC, CFB and OFB with m = n and CTR against the provider, over random lengths and random splits.
TEST(Kuznyechik, ModesEqualProviderForAnySplit)
{
    struct Row
    {
        const char* kind;
        const char* evp;
        size_t ivLength;
        bool wholeBlocks;
    };
    // CBC takes whole blocks only; CTR takes an 8-byte IV, half a block, while the others take one
    // 16-byte block.
    const Row rows[] = {{"cbc", "kuznyechik-cbc", 16, true},
                        {"cfb", "kuznyechik-cfb", 16, false},
                        {"ofb", "kuznyechik-ofb", 16, false},
                        {"ctr", "kuznyechik-ctr", 8, false}};
    oracle::SeededBytes rng(1341);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        for (int trial = 0; trial < 12; ++trial) {
            // CBC lengths run from 16 to 640 bytes in whole blocks; the stream kinds take 1 to 700
            // bytes, so partial last blocks are covered.
            const size_t length = row.wholeBlocks ? 16 * (1 + rng.below(40)) : 1 + rng.below(700);
            const Bytes key = rng.next(32), iv = rng.next(row.ivLength), plain = rng.next(length);
            const Bytes expected = oracle::evpCipher(row.evp, key, iv, plain, true);
            ASSERT_EQ(hex(run(row.kind, 0, iv, plain, key)), hex(expected)) << length;
            // Splits: whole blocks for CBC, any bytes (empty pieces included) for the stream modes.
            std::vector<size_t> pieces = randomPieces(rng, length / (row.wholeBlocks ? 16 : 1), 7);
            // For CBC the split is drawn in blocks and scaled to bytes, then zero pieces are
            // dropped because CBC refuses length 0. E.g. 48 bytes is 3 blocks; a draw of {0, 2, 1}
            // becomes {0, 32, 16}, then {32, 16}.
            if (row.wholeBlocks) {
                for (size_t& p : pieces) {
                    p *= 16;
                }
                pieces.erase(std::remove(pieces.begin(), pieces.end(), size_t(0)), pieces.end());
            }
            // Decryption uses the same split over the provider's ciphertext, so carry-over across
            // calls is checked in both directions.
            EXPECT_EQ(hex(run(row.kind, 0, iv, plain, key, pieces)), hex(expected));
            EXPECT_EQ(hex(run(row.kind, 1, iv, expected, key, pieces)), hex(plain));
        }
    }
}

TEST(Kuznyechik, CtrCounterStartsFreshForEveryIv)
{
    oracle::SeededBytes rng(84);
    // The two IVs differ only in the lowest bit of their last byte.
    Bytes iv1 = rng.next(8), iv2 = iv1;
    iv2[7] ^= 1;
    // Over zero plaintext the output is the gamma itself.
    const Bytes zeros(64, 0);
    const Bytes s1 = run("ctr", 0, iv1, zeros), s2 = run("ctr", 0, iv2, zeros);
    // Every one of the four 16-byte gamma blocks must differ, so a one-bit IV change reaches each
    // block, not only the first.
    for (size_t block = 0; block < 4; ++block) {
        EXPECT_NE(hex(Bytes(s1.begin() + 16 * block, s1.begin() + 16 * block + 16)),
                  hex(Bytes(s2.begin() + 16 * block, s2.begin() + 16 * block + 16)))
            << block;
    }
    // The first gamma block is E(IV || 0^8): the lower half of the counter starts at zero.
    Bytes counter = iv1;
    counter.resize(16, 0);
    EXPECT_EQ(hex(Bytes(s1.begin(), s1.begin() + 16)), hex(run("ecb", 0, {}, counter)));
}

TEST(Kuznyechik, CfbWithLongRegisterShiftsByWholeBlocks)
{
    oracle::SeededBytes rng(17);
    const Bytes data = rng.next(61);
    // m = 16 is a one-block register; 17, 32 and 40 are longer, with 17 and 40 not whole multiples
    // of the block.
    for (size_t m : {16, 17, 32, 40}) {
        const Bytes iv = rng.next(m);
        const Bytes one = run("cfb", 0, iv, data);
        for (int trial = 0; trial < 4; ++trial) {
            // Pieces of 0 to 19 bytes, so calls end both inside and across 16-byte block edges.
            const auto pieces = randomPieces(rng, data.size(), 19);
            EXPECT_EQ(run("cfb", 0, iv, data, kKey, pieces), one) << m;
            EXPECT_EQ(run("cfb", 1, iv, one, kKey, pieces), data) << m;
        }
        // Second gamma block: E(MSB_16(LSB_{m-16}(IV) || C1)).
        Bytes reg(iv.begin() + 16, iv.end());
        // Worked cases: m = 16 gives reg = C1; m = 17 gives IV[16] followed by C1[0..15); m = 32
        // and m = 40 both give IV[16..32), because truncating to 16 bytes drops all of C1.
        reg.insert(reg.end(), one.begin(), one.begin() + 16);
        reg.resize(16);
        // Only byte 16, the first byte of the second block, is compared, as ciphertext equals
        // plaintext XOR gamma.
        EXPECT_EQ(one[16], data[16] ^ run("ecb", 0, {}, reg)[0]) << m;
    }
    const Bytes iv17 = rng.next(17), iv15 = rng.next(15);
    // CBC and OFB refuse the 17-byte register that CFB accepted above, and CFB refuses one shorter
    // than a block.
    EXPECT_EQ(makeMode("cbc").init(0, iv17, kKey), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(makeMode("ofb").init(0, iv17, kKey), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(makeMode("cfb").init(0, iv15, kKey), VESTRA_E_WRONG_CONTEXT);
}

TEST(Kuznyechik, MacEqualsProvider)
{
    oracle::SeededBytes rng(3413);
    const Bytes key = rng.next(32);
    // The reference is the provider's 8-byte tag, compared as hex.
    auto reference = [&](const Bytes& data) {
        return hex(oracle::providerMacCli("kuznyechik-mac", key, data, 8));
    };
    // The empty message is padded and masked with K2, as the provider computes it.
    EXPECT_EQ(hex(macOf(key, {})), reference({}));
    // The empty message must not give the tag of one zero block, so the empty case is not handled
    // as an implied block of zeros.
    EXPECT_NE(hex(macOf(key, {})), hex(macOf(key, Bytes(16, 0))));
    // Lengths just below, at and above one and two blocks, and one of several blocks ending in a
    // partial block.
    for (size_t length : {1, 15, 16, 17, 32, 33, 100}) {
        const Bytes data = rng.next(length);
        EXPECT_EQ(hex(macOf(key, data)), reference(data)) << length;
    }
    // Split updates, and dofinal leaves the message open.
    const Bytes data = rng.next(45);
    std::unique_ptr<gost3412_128_mac, void (*)(gost3412_128_mac*)> s(gost3412_128_mac_alloc(),
                                                                     gost3412_128_mac_free);
    ASSERT_EQ(gost3412_128_mac_init(s.get(), key.data()), VESTRA_OK);
    // 20 bytes: one whole block and 4 bytes of a second.
    ASSERT_EQ(gost3412_128_mac_update(s.get(), data.data(), 20), VESTRA_OK);
    Bytes a(8), b(8);
    ASSERT_EQ(gost3412_128_mac_dofinal(s.get(), a.data()), VESTRA_OK);
    // Two dofinals with no update between must give the same tag, the MAC of the first 20 bytes.
    ASSERT_EQ(gost3412_128_mac_dofinal(s.get(), b.data()), VESTRA_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hex(a), reference(Bytes(data.begin(), data.begin() + 20)));
    // The remaining 25 bytes continue the same message, so the new tag is that of all 45 bytes.
    ASSERT_EQ(gost3412_128_mac_update(s.get(), data.data() + 20, 25), VESTRA_OK);
    ASSERT_EQ(gost3412_128_mac_dofinal(s.get(), a.data()), VESTRA_OK);
    EXPECT_EQ(hex(a), reference(data));
}

TEST(Kuznyechik, ChecksInEveryMode)
{
    oracle::SeededBytes rng(405);
    const Bytes data = rng.next(96);
    struct Row
    {
        const char* kind;
        size_t ivLength;
    };
    // CBC gets 32 bytes, a two-block register; CTR gets 8 bytes; ECB gets none.
    const Row rows[] = {{"ecb", 0}, {"cbc", 32}, {"cfb", 16}, {"ofb", 16}, {"ctr", 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const Bytes iv = rng.next(row.ivLength);
        Mode m = makeMode(row.kind);
        Bytes buf = data;
        EXPECT_EQ(m.crypt(buf.data(), buf.data(), 32), VESTRA_E_WRONG_CONTEXT); // never initialised
        ASSERT_EQ(m.init(1, iv, kKey), VESTRA_OK);
        // Output one byte past the input, then input one byte past the output: both overlaps are
        // refused.
        EXPECT_EQ(m.crypt(buf.data(), buf.data() + 1, 32), VESTRA_E_OVERLAP);
        EXPECT_EQ(m.crypt(buf.data() + 1, buf.data(), 32), VESTRA_E_OVERLAP);
        // Null input or output is refused; the comparison with data below shows that none of the
        // refused calls wrote into buf.
        EXPECT_EQ(m.crypt(nullptr, buf.data(), 32), VESTRA_E_WRONG_CONTEXT);
        EXPECT_EQ(m.crypt(buf.data(), nullptr, 32), VESTRA_E_WRONG_CONTEXT);
        EXPECT_EQ(buf, data);
        // In place equals separate buffers, decrypting.
        ASSERT_EQ(m.crypt(buf.data(), buf.data(), 80), VESTRA_OK);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 80),
                  run(row.kind, 1, iv, Bytes(data.begin(), data.begin() + 80)));
    }
}

// ECB and CBC refuse partial blocks and length 0 and keep their register; the stream modes take
// length 0 as a no-op and refuse a negative length.
TEST(Kuznyechik, LengthRules)
{
    oracle::SeededBytes rng(9);
    const Bytes iv = rng.next(16), data = rng.next(48);
    for (const char* kind : {"ecb", "cbc"}) {
        Mode m = makeMode(kind);
        ASSERT_EQ(m.init(0, iv, kKey), VESTRA_OK);
        // Filled with 0xAA so any byte written by a refused call would show.
        Bytes out(48, 0xAA);
        EXPECT_EQ(m.crypt(data.data(), out.data(), 24), VESTRA_E_BLOCK_LENGTH) << kind;
        EXPECT_EQ(m.crypt(data.data(), out.data(), 0), VESTRA_E_BLOCK_LENGTH) << kind;
        // A negative length is a block-length error for these two kinds, while the stream kinds
        // below report it as a context error.
        EXPECT_EQ(m.crypt(data.data(), out.data(), -16), VESTRA_E_BLOCK_LENGTH) << kind;
        EXPECT_EQ(out, Bytes(48, 0xAA));
        ASSERT_EQ(m.crypt(data.data(), out.data(), 48), VESTRA_OK);
        EXPECT_EQ(out, run(kind, 0, iv, data)) << kind; // the register was not moved by the refusals
    }
    for (const char* kind : {"cfb", "ofb", "ctr"}) {
        // CTR takes 8 bytes; CFB and OFB take one 16-byte block.
        const Bytes kindIv(std::string(kind) == "ctr" ? 8 : 16, 0x42);
        Mode m = makeMode(kind);
        ASSERT_EQ(m.init(0, kindIv, kKey), VESTRA_OK);
        Bytes o(data.size());
        // Neither the zero-length call nor the refused negative one may move the stream, since the
        // full call after them must still match a fresh run.
        EXPECT_EQ(m.crypt(data.data(), o.data(), 0), VESTRA_OK) << kind;
        EXPECT_EQ(m.crypt(data.data(), o.data(), -1), VESTRA_E_WRONG_CONTEXT) << kind;
        ASSERT_EQ(m.crypt(data.data(), o.data(), int32_t(data.size())), VESTRA_OK);
        EXPECT_EQ(o, run(kind, 0, kindIv, data)) << kind;
    }
}

TEST(Kuznyechik, ObjectChecks)
{
    std::unique_ptr<gost3412_128_ctr, void (*)(gost3412_128_ctr*)> ctr(gost3412_128_ctr_alloc(),
                                                                       gost3412_128_ctr_free);
    const Bytes iv(8, 1);
    ASSERT_EQ(gost3412_128_ctr_init(ctr.get(), iv.data(), kKey.data()), VESTRA_OK);
    Bytes buf(32);
    // A CTR object handed to the ECB functions: each must recognise the wrong kind and refuse.
    auto* asEcb = reinterpret_cast<gost3412_128_ecb*>(ctr.get());
    EXPECT_EQ(gost3412_128_ecb_crypt(asEcb, buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_128_ecb_init(asEcb, 0, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    gost3412_128_ecb_free(asEcb); // ignored
    // The CTR object still works after the ECB calls, so the ECB free above left it alone.
    EXPECT_EQ(gost3412_128_ctr_crypt(ctr.get(), buf.data(), buf.data(), 16), VESTRA_OK);
    EXPECT_EQ(gost3412_128_ecb_init(nullptr, 0, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    // A null IV or a null key is refused by init.
    EXPECT_EQ(gost3412_128_ctr_init(ctr.get(), nullptr, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_128_ctr_init(ctr.get(), iv.data(), nullptr), VESTRA_E_WRONG_CONTEXT);
    std::unique_ptr<gost3412_128_mac, void (*)(gost3412_128_mac*)> mac(gost3412_128_mac_alloc(),
                                                                       gost3412_128_mac_free);
    uint8_t tag[8];
    // A MAC object never given a key refuses dofinal and update.
    EXPECT_EQ(gost3412_128_mac_dofinal(mac.get(), tag), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_128_mac_update(mac.get(), buf.data(), 4), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_128_mac_init(mac.get(), nullptr), VESTRA_E_WRONG_CONTEXT);
    // Freeing a null object must return without crashing the test.
    gost3412_128_cbc_free(nullptr);
}

} // namespace

} // namespace crypto_gost3412_128_test
