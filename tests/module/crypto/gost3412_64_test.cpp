// Magma and its GOST R 34.13-2015 mode objects: the examples of the standards, OpenSSL's GOST
// provider over random data, stream carry-over across calls, and the argument checks.
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "module/crypto/gost3412_64.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_gost3412_64_test {

namespace {

using oracle::Bytes;
using oracle::unhex;

// Key shared by the standard examples and the split, check and length tests; the random-data test
// draws its own keys.
const Bytes kKey = unhex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
// Four 8-byte blocks, used by every example row whose plain is null.
const Bytes kPlain = unhex("92def06b3c130a59 db54c704f8189d20 4a98fb2e67a8024c 8912409b17b57e41");

// The free function is a template argument, so the aliases below carry it in their type and a
// unique_ptr is built from the alloc result alone, with no deleter argument.
template <class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Ecb = std::unique_ptr<gost3412_64_ecb, Deleter<gost3412_64_ecb, gost3412_64_ecb_free>>;
using Cbc = std::unique_ptr<gost3412_64_cbc, Deleter<gost3412_64_cbc, gost3412_64_cbc_free>>;
using Cfb = std::unique_ptr<gost3412_64_cfb, Deleter<gost3412_64_cfb, gost3412_64_cfb_free>>;
using Ctr = std::unique_ptr<gost3412_64_ctr, Deleter<gost3412_64_ctr, gost3412_64_ctr_free>>;
using Ofb = std::unique_ptr<gost3412_64_ofb, Deleter<gost3412_64_ofb, gost3412_64_ofb_free>>;
using Mac = std::unique_ptr<gost3412_64_mac, Deleter<gost3412_64_mac, gost3412_64_mac_free>>;

// A mode object of any kind behind one interface: init for a direction, then crypt.
struct Mode
{
    std::function<uint32_t(int dir, const Bytes& iv, const Bytes& key)> init;
    std::function<uint32_t(const uint8_t*, uint8_t*, int32_t)> crypt;
    // A further reference to the same object the lambdas capture; it is released with the Mode
    // together with the captures.
    std::shared_ptr<void> object;
};

// Any unknown kind falls through to CTR. The ECB init ignores the IV, OFB and CTR ignore dir, and
// CTR's init takes no IV length.
Mode makeMode(const std::string& kind)
{
    Mode m;
    if (kind == "ecb") {
        auto o = std::shared_ptr<gost3412_64_ecb>(gost3412_64_ecb_alloc(), gost3412_64_ecb_free);
        m.init = [o](int dir, const Bytes&, const Bytes& key) {
            return gost3412_64_ecb_init(o.get(), dir, key.data());
        };
        m.crypt = [o](const uint8_t* in, uint8_t* out, int32_t n) {
            return gost3412_64_ecb_crypt(o.get(), in, out, n);
        };
        m.object = o;
    } else if (kind == "cbc") {
        auto o = std::shared_ptr<gost3412_64_cbc>(gost3412_64_cbc_alloc(), gost3412_64_cbc_free);
        m.init = [o](int dir, const Bytes& iv, const Bytes& key) {
            return gost3412_64_cbc_init(o.get(), dir, iv.data(), int32_t(iv.size()), key.data());
        };
        m.crypt = [o](const uint8_t* in, uint8_t* out, int32_t n) {
            return gost3412_64_cbc_crypt(o.get(), in, out, n);
        };
        m.object = o;
    } else if (kind == "cfb") {
        auto o = std::shared_ptr<gost3412_64_cfb>(gost3412_64_cfb_alloc(), gost3412_64_cfb_free);
        m.init = [o](int dir, const Bytes& iv, const Bytes& key) {
            return gost3412_64_cfb_init(o.get(), dir, iv.data(), int32_t(iv.size()), key.data());
        };
        m.crypt = [o](const uint8_t* in, uint8_t* out, int32_t n) {
            return gost3412_64_cfb_crypt(o.get(), in, out, n);
        };
        m.object = o;
    } else if (kind == "ofb") {
        auto o = std::shared_ptr<gost3412_64_ofb>(gost3412_64_ofb_alloc(), gost3412_64_ofb_free);
        m.init = [o](int, const Bytes& iv, const Bytes& key) {
            return gost3412_64_ofb_init(o.get(), iv.data(), int32_t(iv.size()), key.data());
        };
        m.crypt = [o](const uint8_t* in, uint8_t* out, int32_t n) {
            return gost3412_64_ofb_crypt(o.get(), in, out, n);
        };
        m.object = o;
    } else {
        auto o = std::shared_ptr<gost3412_64_ctr>(gost3412_64_ctr_alloc(), gost3412_64_ctr_free);
        m.init = [o](int, const Bytes& iv, const Bytes& key) {
            return gost3412_64_ctr_init(o.get(), iv.data(), key.data());
        };
        m.crypt = [o](const uint8_t* in, uint8_t* out, int32_t n) {
            return gost3412_64_ctr_crypt(o.get(), in, out, n);
        };
        m.object = o;
    }
    return m;
}

// Runs data through a fresh object, in the given pieces (the rest in one last call).
Bytes run(const std::string& kind, int dir, const Bytes& iv, const Bytes& data,
          const std::vector<size_t>& pieces = {})
{
    // The key is always kKey here; the random-key test calls the mode objects directly instead.
    Mode m = makeMode(kind);
    EXPECT_EQ(m.init(dir, iv, kKey), VESTRA_OK);
    Bytes out(data.size());
    size_t at = 0;
    // Pieces may sum to less than the data, and the rest goes in one final call. E.g. 50 bytes
    // split {1, 7, 8, 9, 0, 13} sums to 38, leaving 12 for the last call.
    for (size_t piece : pieces) {
        EXPECT_EQ(m.crypt(data.data() + at, out.data() + at, int32_t(piece)), VESTRA_OK);
        at += piece;
    }
    if (at < data.size()) {
        EXPECT_EQ(m.crypt(data.data() + at, out.data() + at, int32_t(data.size() - at)), VESTRA_OK);
    }
    return out;
}

Bytes macOf(const Bytes& key, const Bytes& data)
{
    // The tag is 4 bytes, half of Magma's 8-byte block.
    Mac s(gost3412_64_mac_alloc());
    EXPECT_EQ(gost3412_64_mac_init(s.get(), key.data()), VESTRA_OK);
    EXPECT_EQ(gost3412_64_mac_update(s.get(), data.data(), int32_t(data.size())), VESTRA_OK);
    Bytes out(4);
    EXPECT_EQ(gost3412_64_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    return out;
}

// The provider's magma-mac through the command line (its EVP_MAC_init refuses a key argument): 4 bytes.
Bytes providerMac(const Bytes& key, const Bytes& data)
{
    // The process id in the name keeps parallel test processes from writing the same file.
    const std::string path = testing::TempDir() + "magma_mac_in_" + std::to_string(getpid()) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    // Empty data writes nothing and leaves an empty file; failing to open the file or a short
    // write throws.
    if (f == nullptr || (!data.empty() && fwrite(data.data(), 1, data.size(), f) != data.size())) {
        throw oracle::Error("cannot write " + path);
    }
    fclose(f);
    // The key goes in as hex through -macopt, with both the GOST provider and the default provider
    // loaded.
    const std::string out =
        oracle::opensslCli("mac -provider gostprov -provider default -macopt hexkey:" + oracle::hex(key) +
                           " -in " + path + " magma-mac");
    // This is the file removal from <cstdio>, not the algorithm of the same name.
    std::remove(path.c_str());
    // The first 8 hex characters are taken as the 4-byte tag that macOf returns.
    return Bytes(unhex(out.substr(0, 8)));
}

// GOST R 34.12-2015 and GOST R 34.13-2015 examples (m = 3n for CBC, 2n for OFB and CFB).
TEST(Magma, StandardExamples)
{
    struct Row
    {
        const char* kind;
        const char* iv;
        const char* plain;
        const char* cipher;
    };
    // CTR's IV is 4 bytes, half a block; ECB is checked on one block with its own plaintext and on
    // all of kPlain.
    const Row rows[] = {
        {"ecb", "", "fedcba9876543210", "4ee901e5c2d8ca3d"},
        {"ecb", "", nullptr, "2b073f0494f372a0 de70e715d3556e48 11d8d9e9eacfbc1e 7c68260996c67efb"},
        {"ctr", "12345678", nullptr, "4e98110c97b7b93c 3e250d93d6e85d69 136d868807b2dbef 568eb680ab52a12d"},
        {"ofb", "1234567890abcdef234567890abcdef1", nullptr,
         "db37e0e266903c83 0d46644c1f9a089c a0f83062430e327e c824efb8bd4fdb05"},
        {"cbc", "1234567890abcdef234567890abcdef134567890abcdef12", nullptr,
         "96d1b05eea683919 aff76129abb937b9 5058b4a1c4bc0019 20b78b1a7cd7e667"},
        {"cfb", "1234567890abcdef234567890abcdef1", nullptr,
         "db37e0e266903c83 0d46644c1f9a089c 24bdd2035315d38b bcc0321421075505"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const Bytes plain = row.plain ? unhex(row.plain) : kPlain;
        const Bytes cipher = unhex(row.cipher);
        // Both directions run on fresh objects against the standard's ciphertext.
        EXPECT_EQ(oracle::hex(run(row.kind, 0, unhex(row.iv), plain)), oracle::hex(cipher));
        EXPECT_EQ(oracle::hex(run(row.kind, 1, unhex(row.iv), cipher)), oracle::hex(plain));
    }
    // The MAC example uses the same key over the four blocks of kPlain.
    EXPECT_EQ(oracle::hex(macOf(kKey, kPlain)), "154e7210");
}

TEST(Magma, EqualsOpensslProviderOverRandomData)
{
    oracle::SeededBytes rng(3412);
    // Each block count gets 0 to 7 extra bytes: CBC sees only the whole-block prefix, while CTR
    // and the MAC take the full data with its partial tail. E.g. 129 blocks gives 1032 to 1039
    // bytes.
    for (size_t blocks : {1, 2, 3, 4, 7, 64, 129}) {
        const Bytes key = rng.next(32), data = rng.next(8 * blocks + rng.below(8));
        const Bytes whole(data.begin(), data.begin() + 8 * blocks);
        const Bytes iv8 = rng.next(8), iv4 = rng.next(4);
        // CBC with an 8-byte IV, a register of one block, in one call.
        Cbc cbc(gost3412_64_cbc_alloc());
        ASSERT_EQ(gost3412_64_cbc_init(cbc.get(), 0, iv8.data(), 8, key.data()), VESTRA_OK);
        Bytes out(whole.size());
        ASSERT_EQ(gost3412_64_cbc_crypt(cbc.get(), whole.data(), out.data(), int32_t(out.size())), VESTRA_OK);
        EXPECT_EQ(oracle::hex(out), oracle::hex(oracle::evpCipher("magma-cbc", key, iv8, whole, true)));

        Ctr ctr(gost3412_64_ctr_alloc());
        // CTR with a 4-byte IV over the full data in one call.
        ASSERT_EQ(gost3412_64_ctr_init(ctr.get(), iv4.data(), key.data()), VESTRA_OK);
        out.resize(data.size());
        ASSERT_EQ(gost3412_64_ctr_crypt(ctr.get(), data.data(), out.data(), int32_t(out.size())), VESTRA_OK);
        EXPECT_EQ(oracle::hex(out), oracle::hex(oracle::evpCipher("magma-ctr", key, iv4, data, true)));

        // The MAC reference comes through the command line, with the length in the failure
        // message.
        EXPECT_EQ(oracle::hex(macOf(key, data)), oracle::hex(providerMac(key, data))) << data.size();
    }
}

TEST(Magma, EcbAcrossGroupsOfThreeEqualsBlockByBlock)
{
    oracle::SeededBytes rng(24);
    const Bytes data = rng.next(32);
    // One to four blocks, so one call covers fewer than, exactly, and more than three blocks.
    for (size_t length : {8, 16, 24, 32}) {
        const Bytes part(data.begin(), data.begin() + length);
        Bytes single;
        // The expected output is built by encrypting each 8-byte block in its own fresh object.
        for (size_t at = 0; at < length; at += 8) {
            const Bytes block = run("ecb", 0, {}, Bytes(part.begin() + at, part.begin() + at + 8));
            single.insert(single.end(), block.begin(), block.end());
        }
        EXPECT_EQ(run("ecb", 0, {}, part), single) << length;
        Ecb ecb(gost3412_64_ecb_alloc());
        ASSERT_EQ(gost3412_64_ecb_init(ecb.get(), 0, kKey.data()), VESTRA_OK);
        // Encrypting in place with one call must give the same blocks.
        Bytes inPlace = part;
        ASSERT_EQ(gost3412_64_ecb_crypt(ecb.get(), inPlace.data(), inPlace.data(), int32_t(length)),
                  VESTRA_OK);
        EXPECT_EQ(inPlace, single) << length;
    }
}

TEST(Magma, CtrCarriesTheStreamAcrossCalls)
{
    oracle::SeededBytes rng(25);
    const Bytes iv = rng.next(4), data = rng.next(1 + 23 + 24 + 25 + 9);
    const Bytes one = run("ctr", 0, iv, data);
    // 82 bytes in all: this split sums to 73 with 9 left for the final call; the next one,
    // zero-length calls included, sums to 25 and leaves 57.
    EXPECT_EQ(run("ctr", 0, iv, data, {1, 23, 24, 25}), one);
    EXPECT_EQ(run("ctr", 0, iv, data, {0, 5, 0, 3, 16, 1}), one);
    // The fourth gamma block is E(z + 3): the 34.12 block transform of IV || 00000003.
    Bytes counter = iv;
    counter.insert(counter.end(), {0, 0, 0, 3});
    const Bytes gamma = run("ecb", 0, {}, counter);
    // Bytes 24 to 31 form the fourth block, which counter value 3 covers when counting starts at
    // 0.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(one[24 + i], data[24 + i] ^ gamma[i]) << i;
    }
}

TEST(Magma, CfbWithAnyRegisterLengthEqualsOneCallForAnySplit)
{
    oracle::SeededBytes rng(12);
    const Bytes data = rng.next(61);
    // Registers of one, one and a half, and two blocks.
    for (size_t m : {8, 12, 16}) {
        const Bytes iv = rng.next(m);
        const Bytes one = run("cfb", 0, iv, data);
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<size_t> pieces;
            for (size_t at = 0; at < data.size();) {
                // Pieces of 0 to 10 bytes, clipped to what remains, so calls end inside and across
                // 8-byte blocks.
                size_t p = std::min(data.size() - at, rng.below(11));
                pieces.push_back(p);
                at += p;
            }
            EXPECT_EQ(run("cfb", 0, iv, data, pieces), one) << m;
            EXPECT_EQ(run("cfb", 1, iv, one, pieces), data) << m;
        }
        // First block: E(MSB_8(IV)) whatever the register length.
        const Bytes gamma = run("ecb", 0, {}, Bytes(iv.begin(), iv.begin() + 8));
        // Only byte 0 is compared: ciphertext byte 0 is plaintext byte 0 XOR gamma byte 0.
        EXPECT_EQ(one[0], data[0] ^ gamma[0]);
        if (m == 12) {
            // The second gamma block is E(LSB_4(IV) || C1[0..4)): the register shifts by whole blocks.
            Bytes reg(iv.begin() + 8, iv.end());
            reg.insert(reg.end(), one.begin(), one.begin() + 4);
            // For m = 12, reg is IV[8..12) followed by C1[0..4), 8 bytes in all; byte 8 is the
            // first byte of the second block.
            EXPECT_EQ(one[8], data[8] ^ run("ecb", 0, {}, reg)[0]);
        }
    }
    Cbc cbc(gost3412_64_cbc_alloc());
    Ofb ofb(gost3412_64_ofb_alloc());
    const Bytes iv12 = rng.next(12);
    // CBC and OFB refuse the 12-byte register that CFB accepted above.
    EXPECT_EQ(gost3412_64_cbc_init(cbc.get(), 0, iv12.data(), 12, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_ofb_init(ofb.get(), iv12.data(), 12, kKey.data()), VESTRA_E_WRONG_CONTEXT);
}

TEST(Magma, OfbSplitEqualsOneCall)
{
    oracle::SeededBytes rng(55);
    const Bytes iv = rng.next(24), data = rng.next(50);
    // A 24-byte register, three blocks; the zero-length piece sits in the middle of the split, and
    // 12 bytes go in the final call.
    EXPECT_EQ(run("ofb", 0, iv, data, {1, 7, 8, 9, 0, 13}), run("ofb", 0, iv, data));
}

TEST(Magma, ChecksInEveryMode)
{
    oracle::SeededBytes rng(404);
    const Bytes data = rng.next(48);
    struct Row
    {
        const char* kind;
        size_t ivLength;
    };
    // CBC gets two blocks, CFB and OFB one, CTR 4 bytes, ECB none.
    const Row rows[] = {{"ecb", 0}, {"cbc", 16}, {"cfb", 8}, {"ofb", 8}, {"ctr", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const Bytes iv = rng.next(row.ivLength);
        Mode m = makeMode(row.kind);
        Bytes buf = data;
        // Never initialised.
        EXPECT_EQ(m.crypt(buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
        ASSERT_EQ(m.init(0, iv, kKey), VESTRA_OK);
        // Overlap by one byte, either way round; nothing written.
        EXPECT_EQ(m.crypt(buf.data(), buf.data() + 1, 16), VESTRA_E_OVERLAP);
        EXPECT_EQ(m.crypt(buf.data() + 1, buf.data(), 16), VESTRA_E_OVERLAP);
        EXPECT_EQ(m.crypt(nullptr, buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
        // None of the refused calls wrote into buf.
        EXPECT_EQ(buf, data);
        // In place equals separate buffers.
        ASSERT_EQ(m.crypt(buf.data(), buf.data(), 40), VESTRA_OK);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 40),
                  run(row.kind, 0, iv, Bytes(data.begin(), data.begin() + 40)));
    }
}

// ECB and CBC refuse partial blocks and keep their register; the stream modes take length 0 as a no-op.
TEST(Magma, LengthRules)
{
    oracle::SeededBytes rng(8);
    const Bytes iv = rng.next(16), data = rng.next(24);
    Cbc cbc(gost3412_64_cbc_alloc());
    ASSERT_EQ(gost3412_64_cbc_init(cbc.get(), 0, iv.data(), 16, kKey.data()), VESTRA_OK);
    Bytes out(24);
    // 12 bytes is a block and a half; both it and length 0 are refused.
    EXPECT_EQ(gost3412_64_cbc_crypt(cbc.get(), data.data(), out.data(), 12), VESTRA_E_BLOCK_LENGTH);
    EXPECT_EQ(gost3412_64_cbc_crypt(cbc.get(), data.data(), out.data(), 0), VESTRA_E_BLOCK_LENGTH);
    ASSERT_EQ(gost3412_64_cbc_crypt(cbc.get(), data.data(), out.data(), 24), VESTRA_OK);
    EXPECT_EQ(out, run("cbc", 0, iv, data)); // the register was not moved by the refusals

    Ecb ecb(gost3412_64_ecb_alloc());
    ASSERT_EQ(gost3412_64_ecb_init(ecb.get(), 0, kKey.data()), VESTRA_OK);
    Bytes untouched(24, 0xAA);
    // ECB refuses 12 bytes but returns OK for length 0, and neither call writes to the output.
    EXPECT_EQ(gost3412_64_ecb_crypt(ecb.get(), data.data(), untouched.data(), 12), VESTRA_E_BLOCK_LENGTH);
    EXPECT_EQ(gost3412_64_ecb_crypt(ecb.get(), data.data(), untouched.data(), 0), VESTRA_OK);
    EXPECT_EQ(untouched, Bytes(24, 0xAA));

    for (const char* kind : {"cfb", "ofb", "ctr"}) {
        // CTR takes 4 bytes; CFB and OFB take one 8-byte block.
        const Bytes kindIv(std::string(kind) == "ctr" ? 4 : 8, 0x42);
        Mode m = makeMode(kind);
        ASSERT_EQ(m.init(0, kindIv, kKey), VESTRA_OK);
        Bytes o(data.size());
        EXPECT_EQ(m.crypt(data.data(), o.data(), 0), VESTRA_OK) << kind;
        // A negative length is refused as a context error, and the full call after it must still
        // match a fresh run, so it did not move the stream.
        EXPECT_EQ(m.crypt(data.data(), o.data(), -1), VESTRA_E_WRONG_CONTEXT) << kind;
        ASSERT_EQ(m.crypt(data.data(), o.data(), int32_t(data.size())), VESTRA_OK);
        EXPECT_EQ(o, run(kind, 0, kindIv, data)) << kind;
    }
}

TEST(Magma, ObjectChecks)
{
    Ctr ctr(gost3412_64_ctr_alloc());
    const Bytes iv(8, 1);
    ASSERT_EQ(gost3412_64_ctr_init(ctr.get(), iv.data(), kKey.data()), VESTRA_OK);
    Bytes buf(16);
    // A CTR object given to the ECB functions.
    auto* asEcb = reinterpret_cast<gost3412_64_ecb*>(ctr.get());
    // A CTR object handed to the ECB functions: each must recognise the wrong kind and refuse.
    EXPECT_EQ(gost3412_64_ecb_crypt(asEcb, buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_ecb_init(asEcb, 0, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    gost3412_64_ecb_free(asEcb); // ignored
    // The CTR object still works after the ECB calls, so the ECB free above left it alone.
    EXPECT_EQ(gost3412_64_ctr_crypt(ctr.get(), buf.data(), buf.data(), 16), VESTRA_OK);
    // Null objects and keys.
    EXPECT_EQ(gost3412_64_ecb_init(nullptr, 0, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_ecb_crypt(nullptr, buf.data(), buf.data(), 8), VESTRA_E_WRONG_CONTEXT);
    Ecb ecb(gost3412_64_ecb_alloc());
    EXPECT_EQ(gost3412_64_ecb_init(ecb.get(), 0, nullptr), VESTRA_E_WRONG_CONTEXT);
    // After init was refused for a null key, the object is still uninitialised, so crypt is
    // refused too.
    EXPECT_EQ(gost3412_64_ecb_crypt(ecb.get(), buf.data(), buf.data(), 8), VESTRA_E_WRONG_CONTEXT);
    Cfb cfb(gost3412_64_cfb_alloc());
    // A 7-byte register, shorter than one block, and a null IV are both refused.
    EXPECT_EQ(gost3412_64_cfb_init(cfb.get(), 0, iv.data(), 7, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_cfb_init(cfb.get(), 0, nullptr, 8, kKey.data()), VESTRA_E_WRONG_CONTEXT);
    Mac mac(gost3412_64_mac_alloc());
    uint8_t tag[4];
    // A MAC object never given a key refuses dofinal and update, and init refuses a null key.
    EXPECT_EQ(gost3412_64_mac_dofinal(mac.get(), tag), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_mac_update(mac.get(), buf.data(), 4), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3412_64_mac_init(mac.get(), nullptr), VESTRA_E_WRONG_CONTEXT);
    // Freeing a null object must return without crashing the test.
    gost3412_64_cbc_free(nullptr);
}

TEST(Magma, MacSubkeysAndRepeatedDofinal)
{
    oracle::SeededBytes rng(1341);
    const Bytes key = rng.next(32);
    auto reference = [&](const Bytes& data) { return oracle::hex(providerMac(key, data)); };
    // Empty message: padded block masked with K2, as the provider computes it (not the MAC of 0^8).
    EXPECT_EQ(oracle::hex(macOf(key, {})), reference({}));
    EXPECT_NE(oracle::hex(macOf(key, {})), oracle::hex(macOf(key, Bytes(8, 0))));
    // Whole blocks (K1) and a partial last block (K2).
    for (size_t length : {1, 7, 8, 9, 16, 17, 24, 31}) {
        const Bytes data = rng.next(length);
        EXPECT_EQ(oracle::hex(macOf(key, data)), reference(data)) << length;
    }
    // dofinal leaves the message open: the same value twice, then update continues the message.
    const Bytes first = rng.next(13), second = rng.next(11);
    Mac s(gost3412_64_mac_alloc());
    ASSERT_EQ(gost3412_64_mac_init(s.get(), key.data()), VESTRA_OK);
    ASSERT_EQ(gost3412_64_mac_update(s.get(), first.data(), int32_t(first.size())), VESTRA_OK);
    // An empty update with a null pointer is accepted and leaves the message as it was.
    EXPECT_EQ(gost3412_64_mac_update(s.get(), nullptr, 0), VESTRA_OK);
    Bytes a(4), b(4);
    ASSERT_EQ(gost3412_64_mac_dofinal(s.get(), a.data()), VESTRA_OK);
    ASSERT_EQ(gost3412_64_mac_dofinal(s.get(), b.data()), VESTRA_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(oracle::hex(a), reference(first));
    ASSERT_EQ(gost3412_64_mac_update(s.get(), second.data(), int32_t(second.size())), VESTRA_OK);
    ASSERT_EQ(gost3412_64_mac_dofinal(s.get(), a.data()), VESTRA_OK);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    // The tag after the second update must match the provider's tag over all 24 bytes.
    EXPECT_EQ(oracle::hex(a), reference(both));
}

// When the register copy cannot be made, init reports it and the object stays as it was.
TEST(Magma, RegisterAllocationFailureIsReported)
{
    // The 16-byte IV is used for the init that must fail; the 8-byte one sets up the object that
    // has to survive that failure.
    const Bytes iv16(16, 7), iv8(8, 9);
    for (const char* kind : {"cbc", "cfb", "ofb"}) {
        SCOPED_TRACE(kind);
        Mode fresh = makeMode(kind);
        // The hook is armed only for the init call and disarmed before any assertion runs.
        vardo_test::mallocFailAfter = 0;
        const uint32_t rc = fresh.init(0, iv16, kKey);
        vardo_test::mallocFailAfter = -1;
        EXPECT_EQ(rc, VESTRA_E_NO_MEMORY);
        Bytes buf(16);
        // A fresh object whose first init failed stays uninitialised and refuses crypt.
        EXPECT_EQ(fresh.crypt(buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);

        Mode used = makeMode(kind);
        ASSERT_EQ(used.init(0, iv8, kKey), VESTRA_OK);
        vardo_test::mallocFailAfter = 0;
        // A second init, on an object already set up with iv8, is made to fail.
        const uint32_t again = used.init(0, iv16, kKey);
        vardo_test::mallocFailAfter = -1;
        EXPECT_EQ(again, VESTRA_E_NO_MEMORY);
        const Bytes data(16, 0x5A);
        ASSERT_EQ(used.crypt(data.data(), buf.data(), 16), VESTRA_OK);
        EXPECT_EQ(buf, run(kind, 0, iv8, data)); // still the first IV
    }
}

} // namespace

} // namespace crypto_gost3412_64_test
