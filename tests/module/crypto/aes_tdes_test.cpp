// The AES and triple-DES mode objects: NIST SP 800-38A and the NIST TDES-CBC example, OpenSSL (EVP
// and `openssl enc`) over random keys and lengths, the stream and chaining carried across calls,
// in-place operation, and the refusals that leave an object as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "module/crypto/aes.h"
#include "module/crypto/aes_core.h"
#include "module/crypto/des.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/ForcedPortable.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_aes_tdes_test {

namespace {

using oracle::Bytes;
using oracle::hex;
using oracle::unhex;

enum class Alg { Aes, Tdes };
enum class Mode { Ecb, Cbc, Cfb, Ctr, Ofb };

const char* const kModeNames[] = {"ecb", "cbc", "cfb", "ctr", "ofb"};

bool wholeBlocks(Mode m)
{
    return m == Mode::Ecb || m == Mode::Cbc;
}

bool hasDirection(Mode m)
{
    return m == Mode::Ecb || m == Mode::Cbc || m == Mode::Cfb;
}

// One mode object of either family, released with the wrapper.
class Obj
{
public:
    Obj(Alg alg, Mode mode) : alg_(alg), mode_(mode)
    {
        if (alg == Alg::Aes) {
            aes_state* (*const allocs[])() = {ecb_aes_alloc, cbc_aes_alloc, cfb_aes_alloc, ctr_aes_alloc,
                                              ofb_aes_alloc};
            p_ = allocs[int(mode)]();
        } else {
            tdes_state* (*const allocs[])() = {tdes_ecb_alloc, tdes_cbc_alloc, tdes_cfb_alloc, tdes_ctr_alloc,
                                               tdes_ofb_alloc};
            p_ = allocs[int(mode)]();
        }
    }
    ~Obj()
    {
        if (alg_ == Alg::Aes) {
            void (*const frees[])(aes_state*) = {ecb_aes_free, cbc_aes_free, cfb_aes_free, ctr_aes_free,
                                                 ofb_aes_free};
            frees[int(mode_)](static_cast<aes_state*>(p_));
        } else {
            void (*const frees[])(tdes_state*) = {tdes_ecb_free, tdes_cbc_free, tdes_cfb_free, tdes_ctr_free,
                                                  tdes_ofb_free};
            frees[int(mode_)](static_cast<tdes_state*>(p_));
        }
    }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    uint32_t init(const Bytes& key, const Bytes& iv, uint32_t dir)
    {
        return init(key.data(), key.size(), iv.empty() ? nullptr : iv.data(), dir);
    }

    uint32_t init(const uint8_t* k, size_t keyLength, const uint8_t* v, uint32_t dir)
    {
        if (alg_ == Alg::Aes) {
            auto* o = static_cast<aes_state*>(p_);
            const auto length = uint32_t(keyLength);
            switch (mode_) {
            case Mode::Ecb:
                return ecb_aes_init(o, k, length, dir);
            case Mode::Cbc:
                return cbc_aes_init(o, v, k, length, dir);
            case Mode::Cfb:
                return cfb_aes_init(o, v, k, length, dir);
            case Mode::Ctr:
                return ctr_aes_init(o, v, k, length);
            case Mode::Ofb:
                return ofb_aes_init(o, v, k, length);
            }
        }
        auto* o = static_cast<tdes_state*>(p_);
        switch (mode_) {
        case Mode::Ecb:
            return tdes_ecb_init(o, k, dir);
        case Mode::Cbc:
            return tdes_cbc_init(o, v, k, dir);
        case Mode::Cfb:
            return tdes_cfb_init(o, v, k, dir);
        case Mode::Ctr:
            return tdes_ctr_init(o, v, k);
        case Mode::Ofb:
            return tdes_ofb_init(o, v, k);
        }
        return ~0u;
    }

    uint32_t crypt(const uint8_t* in, uint8_t* out, int32_t length)
    {
        if (alg_ == Alg::Aes) {
            uint32_t (*const crypts[])(aes_state*, const uint8_t*, uint8_t*, int32_t) = {
                ecb_aes_crypt, cbc_aes_crypt, cfb_aes_crypt, ctr_aes_crypt, ofb_aes_crypt};
            return crypts[int(mode_)](static_cast<aes_state*>(p_), in, out, length);
        }
        uint32_t (*const crypts[])(tdes_state*, const uint8_t*, uint8_t*, int32_t) = {
            tdes_ecb_crypt, tdes_cbc_crypt, tdes_cfb_crypt, tdes_ctr_crypt, tdes_ofb_crypt};
        return crypts[int(mode_)](static_cast<tdes_state*>(p_), in, out, length);
    }

    void* raw() const { return p_; }

private:
    Alg alg_;
    Mode mode_;
    void* p_;
};

// Every kind the tests walk through: AES with each key length, and triple DES.
struct Kind
{
    Alg alg;
    Mode mode;
    size_t keyLength;
    size_t n() const { return alg == Alg::Aes ? 16 : 8; }
    std::string name() const
    {
        return (alg == Alg::Aes ? "aes-" + std::to_string(keyLength * 8) : std::string("des-ede3")) + "-" +
               kModeNames[int(mode)];
    }
};

std::vector<Kind> allKinds()
{
    std::vector<Kind> kinds;
    for (Mode m : {Mode::Ecb, Mode::Cbc, Mode::Cfb, Mode::Ctr, Mode::Ofb}) {
        for (size_t length : {16, 24, 32}) {
            kinds.push_back({Alg::Aes, m, length});
        }
        kinds.push_back({Alg::Tdes, m, 24});
    }
    return kinds;
}

// Data through a fresh object in the given pieces (the rest in one last call), optionally in place.
Bytes run(const Kind& kind, const Bytes& key, const Bytes& iv, uint32_t dir, const Bytes& data,
          const std::vector<size_t>& pieces = {}, bool inPlace = false)
{
    Obj o(kind.alg, kind.mode);
    EXPECT_EQ(o.init(key, iv, dir), VESTRA_OK) << kind.name();
    Bytes out = inPlace ? data : Bytes(data.size());
    const uint8_t* in = inPlace ? out.data() : data.data();
    size_t at = 0;
    for (size_t piece : pieces) {
        EXPECT_EQ(o.crypt(in + at, out.data() + at, int32_t(piece)), VESTRA_OK) << kind.name();
        at += piece;
    }
    if (at < data.size()) {
        EXPECT_EQ(o.crypt(in + at, out.data() + at, int32_t(data.size() - at)), VESTRA_OK) << kind.name();
    }
    return out;
}

// Triple-DES counter mode has no OpenSSL cipher: the key stream is des-ede3-ecb of the counter
// blocks, the counter a 64-bit big-endian number.
Bytes tdesCtrModel(const Bytes& key, Bytes counter, const Bytes& data)
{
    Bytes blocks;
    for (size_t at = 0; at < data.size(); at += 8) {
        blocks.insert(blocks.end(), counter.begin(), counter.end());
        for (size_t i = 8; i-- > 0;) {
            if (++counter[i] != 0) {
                break;
            }
        }
    }
    const Bytes stream = oracle::evpCipher("des-ede3-ecb", key, {}, blocks, true);
    Bytes out(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        out[i] = data[i] ^ stream[i];
    }
    return out;
}

// The reference result of a kind: OpenSSL EVP (AES CFB is CFB128, des-ede3-cfb is CFB64).
Bytes reference(const Kind& kind, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt)
{
    if (kind.alg == Alg::Tdes && kind.mode == Mode::Ctr) {
        return tdesCtrModel(key, iv, data);
    }
    return oracle::evpCipher(kind.name(), key, iv, data, encrypt);
}

std::vector<size_t> randomPieces(oracle::SeededBytes& rng, size_t total, size_t unit, size_t most)
{
    std::vector<size_t> pieces;
    for (size_t at = 0; at < total;) {
        const size_t p = std::min(total - at, unit * rng.below(most + 1));
        pieces.push_back(p);
        at += p;
    }
    return pieces;
}

const Bytes kSpPlain = unhex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");

// NIST SP 800-38A appendix F (ECB, CBC, CFB128, OFB, CTR with 128-, 192- and 256-bit keys) and the
// NIST TDES-CBC example with the same plaintext, each in one call and back.
TEST(AesTdes, PublishedVectors)
{
    const char* const key128 = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* const key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
    const char* const key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const char* const iv = "000102030405060708090a0b0c0d0e0f";
    const char* const counter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    struct Row
    {
        const char* section;
        Alg alg;
        Mode mode;
        const char* key;
        const char* iv;
        const char* cipher;
    };
    const Row rows[] = {
        {"F.1.1", Alg::Aes, Mode::Ecb, key128, "",
         "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf 43b1cd7f598ece23881b00e3ed030688 "
         "7b0c785e27e8ad3f8223207104725dd4"},
        {"F.1.3", Alg::Aes, Mode::Ecb, key192, "",
         "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef ef7afd2270e2e60adce0ba2face6444e "
         "9a4b41ba738d6c72fb16691603c18e0e"},
        {"F.1.5", Alg::Aes, Mode::Ecb, key256, "",
         "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870 b6ed21b99ca6f4f9f153e7b1beafed1d "
         "23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {"F.2.1", Alg::Aes, Mode::Cbc, key128, iv,
         "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 "
         "3ff1caa1681fac09120eca307586e1a7"},
        {"F.2.3", Alg::Aes, Mode::Cbc, key192, iv,
         "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 "
         "08b0e27988598881d920a9e64f5615cd"},
        {"F.2.5", Alg::Aes, Mode::Cbc, key256, iv,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 "
         "b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"F.3.13", Alg::Aes, Mode::Cfb, key128, iv,
         "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b 26751f67a3cbb140b1808cf187a4f4df "
         "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"F.3.15", Alg::Aes, Mode::Cfb, key192, iv,
         "cdc80d6fddf18cab34c25909c99a4174 67ce7f7f81173621961a2b70171d3d7a 2e1e8a1dd59b88b1c8e60fed1efac4c9 "
         "c05f9f9ca9834fa042ae8fba584b09ff"},
        {"F.3.17", Alg::Aes, Mode::Cfb, key256, iv,
         "dc7e84bfda79164b7ecd8486985d3860 39ffed143b28b1c832113c6331e5407b df10132415e54b92a13ed0a8267ae2f9 "
         "75a385741ab9cef82031623d55b1e471"},
        {"F.4.1", Alg::Aes, Mode::Ofb, key128, iv,
         "3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825 9740051e9c5fecf64344f7a82260edcc "
         "304c6528f659c77866a510d9c1d6ae5e"},
        {"F.4.3", Alg::Aes, Mode::Ofb, key192, iv,
         "cdc80d6fddf18cab34c25909c99a4174 fcc28b8d4c63837c09e81700c1100401 8d9a9aeac0f6596f559c6d4daf59a5f2 "
         "6d9f200857ca6c3e9cac524bd9acc92a"},
        {"F.4.5", Alg::Aes, Mode::Ofb, key256, iv,
         "dc7e84bfda79164b7ecd8486985d3860 4febdc6740d20b3ac88f6ad82a4fb08d 71ab47a086e86eedf39d1c5bba97c408 "
         "0126141d67f37be8538f5a8be740e484"},
        {"F.5.1", Alg::Aes, Mode::Ctr, key128, counter,
         "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3edbd5d35e5b4f09020db03eab "
         "1e031dda2fbe03d1792170a0f3009cee"},
        {"F.5.3", Alg::Aes, Mode::Ctr, key192, counter,
         "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26bd1ebc670d1bd1d665620abf7 "
         "4f78a7f6d29809585a97daec58c6b050"},
        {"F.5.5", Alg::Aes, Mode::Ctr, key256, counter,
         "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930daa23de94ce87017ba2d84988d "
         "dfc9c58db67aada613c2dd08457941a6"},
        {"TDES-CBC", Alg::Tdes, Mode::Cbc, "0123456789abcdef 23456789abcdef01 456789abcdef0123",
         "f69f2445df4f9b17", "2079c3d53aa763e1 93b79e2569ab5262 516570481f25b50f 73c0bda85c8e0da7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        const Bytes key = unhex(row.key), cipher = unhex(row.cipher);
        const Kind kind{row.alg, row.mode, key.size()};
        const Bytes plain(kSpPlain.begin(), kSpPlain.begin() + long(cipher.size()));
        EXPECT_EQ(hex(run(kind, key, unhex(row.iv), 0, plain)), hex(cipher));
        EXPECT_EQ(hex(run(kind, key, unhex(row.iv), 1, cipher)), hex(plain));
    }
}

// Random keys, IVs and lengths (partial last blocks in CFB, OFB and CTR) against OpenSSL EVP, in
// one call and split into random pieces (the multi-part operation of a cipher context).
TEST(AesTdes, EqualOpensslForAnySplit)
{
    oracle::SeededBytes rng(38);
    for (const Kind& kind : allKinds()) {
        SCOPED_TRACE(kind.name());
        const size_t n = kind.n();
        for (int trial = 0; trial < 8; ++trial) {
            const size_t length = wholeBlocks(kind.mode) ? n * (1 + rng.below(60)) : 1 + rng.below(600);
            const Bytes key = rng.next(kind.keyLength), iv = kind.mode == Mode::Ecb ? Bytes() : rng.next(n);
            const Bytes plain = rng.next(length);
            const Bytes cipher = reference(kind, key, iv, plain, true);
            ASSERT_EQ(hex(run(kind, key, iv, 0, plain)), hex(cipher)) << length;
            const size_t unit = wholeBlocks(kind.mode) ? n : 1;
            const auto pieces = randomPieces(rng, length, unit, trial % 2 ? 3 : 40);
            EXPECT_EQ(hex(run(kind, key, iv, 0, plain, pieces)), hex(cipher)) << length;
            EXPECT_EQ(hex(run(kind, key, iv, 1, cipher, pieces)), hex(plain)) << length;
        }
    }
}

// AES on mbed TLS's block function whatever the processor has.
using PortableAes = vardo_test::ForcedPortable<aes_core_force_portable>;

// The AES modes on either form (the AES instructions where the processor has them, and mbed TLS's
// block function forced) against OpenSSL: runs of 1 to 40 blocks cover the eight-block passes, their
// remainders and the batched key streams of CTR and OFB, whole and in random pieces.
TEST(AesTdes, BothAesFormsEqualOpenssl)
{
    for (bool portable : {false, true}) {
        std::unique_ptr<PortableAes> force(portable ? new PortableAes : nullptr);
        EXPECT_EQ(aes_core_uses_instructions(), portable ? 0 : aes_instructions_available());
        oracle::SeededBytes rng(portable ? 81 : 82);
        for (const Kind& kind : allKinds()) {
            if (kind.alg != Alg::Aes) {
                continue;
            }
            SCOPED_TRACE(kind.name() + (portable ? " portable" : " processor"));
            for (size_t blocks = 1; blocks <= 40; ++blocks) {
                const size_t length = wholeBlocks(kind.mode) ? 16 * blocks : 16 * blocks - rng.below(16);
                const Bytes key = rng.next(kind.keyLength),
                            iv = kind.mode == Mode::Ecb ? Bytes() : rng.next(16);
                const Bytes plain = rng.next(length);
                const Bytes cipher = reference(kind, key, iv, plain, true);
                ASSERT_EQ(hex(run(kind, key, iv, 0, plain)), hex(cipher)) << length;
                const auto pieces = randomPieces(rng, length, wholeBlocks(kind.mode) ? 16 : 1, 50);
                ASSERT_EQ(hex(run(kind, key, iv, 0, plain, pieces)), hex(cipher)) << length;
                ASSERT_EQ(hex(run(kind, key, iv, 1, cipher, pieces)), hex(plain)) << length;
            }
        }
    }
    EXPECT_EQ(aes_core_uses_instructions(), aes_instructions_available());
}

// The instruction forms against mbed TLS's block function on the same schedules and inputs: many
// blocks at once in both directions, and the encryption chain of OFB.
TEST(AesTdes, AesInstructionsAgreeWithMbedTls)
{
    if (!aes_instructions_available()) {
        GTEST_SKIP() << "no AES instructions on this processor";
    }
    oracle::SeededBytes rng(83);
    for (uint32_t keyBits : {128u, 192u, 256u}) {
        for (size_t blocks : {1, 7, 8, 9, 17, 64}) {
            const Bytes key = rng.next(keyBits / 8), data = rng.next(16 * blocks);
            for (uint32_t direction : {0u, 1u}) {
                aes_core core;
                if (direction) {
                    aes_setkey_dec(&core, key.data(), keyBits);
                } else {
                    aes_setkey_enc(&core, key.data(), keyBits);
                }
                Bytes fast(data.size()), slow(data.size());
                aes_blocks_crypt(&core, direction, data.data(), fast.data(), blocks);
                {
                    PortableAes portable;
                    aes_blocks_crypt(&core, direction, data.data(), slow.data(), blocks);
                }
                EXPECT_EQ(hex(fast), hex(slow)) << keyBits << " " << blocks << " " << direction;
                mbedtls_aes_free(&core);
            }
            aes_core core;
            aes_setkey_enc(&core, key.data(), keyBits);
            Bytes fast(16 * blocks), slow(16 * blocks);
            aes_encrypt_chain(&core, data.data(), fast.data(), blocks);
            {
                PortableAes portable;
                aes_encrypt_chain(&core, data.data(), slow.data(), blocks);
            }
            EXPECT_EQ(hex(fast), hex(slow)) << keyBits << " chain " << blocks;
            mbedtls_aes_free(&core);
        }
    }
}

// The command line, as a second path into OpenSSL, over lengths that are not whole blocks.
TEST(AesTdes, EqualOpensslEnc)
{
    oracle::SeededBytes rng(2024);
    for (const Kind& kind : allKinds()) {
        if (kind.alg == Alg::Tdes && kind.mode == Mode::Ctr) {
            continue; // no such cipher in OpenSSL
        }
        SCOPED_TRACE(kind.name());
        const size_t n = kind.n();
        const size_t length = wholeBlocks(kind.mode) ? n * (1 + rng.below(9)) : 1 + rng.below(100);
        const Bytes key = rng.next(kind.keyLength), iv = kind.mode == Mode::Ecb ? Bytes() : rng.next(n);
        const Bytes plain = rng.next(length);
        const Bytes cipher = oracle::opensslEnc("-" + kind.name(), key, iv, plain, true);
        EXPECT_EQ(hex(run(kind, key, iv, 0, plain)), hex(cipher)) << length;
        EXPECT_EQ(hex(run(kind, key, iv, 1, cipher)), hex(plain)) << length;
    }
}

// The counter carries from the last byte towards the first, and all ones wraps to zero.
TEST(AesTdes, CounterCarry)
{
    oracle::SeededBytes rng(255);
    const Bytes aesKey = rng.next(16), tdesKey = rng.next(24), data = rng.next(16 * 4 + 5);
    for (const char* iv : {"0123456789abcdef01234567ffffffff", "0123456789abcdefffffffffffffffff",
                           "ffffffffffffffffffffffffffffffff", "000000000000000000000000000000ff"}) {
        const Kind kind{Alg::Aes, Mode::Ctr, 16};
        EXPECT_EQ(hex(run(kind, aesKey, unhex(iv), 0, data, {3, 20, 1})),
                  hex(oracle::evpCipher("aes-128-ctr", aesKey, unhex(iv), data, true)))
            << iv;
    }
    for (const char* iv : {"01234567890abcff", "0123456789ffffff", "ffffffffffffffff"}) {
        const Kind kind{Alg::Tdes, Mode::Ctr, 24};
        EXPECT_EQ(hex(run(kind, tdesKey, unhex(iv), 0, data, {9, 7})),
                  hex(tdesCtrModel(tdesKey, unhex(iv), data)))
            << iv;
    }
    // After ff..ff comes the counter 0: the second key-stream block is E(0).
    const Kind ctr{Alg::Aes, Mode::Ctr, 16}, ecb{Alg::Aes, Mode::Ecb, 16};
    const Bytes zeros(32, 0);
    const Bytes stream = run(ctr, aesKey, Bytes(16, 0xFF), 0, zeros);
    EXPECT_EQ(hex(Bytes(stream.begin() + 16, stream.end())), hex(run(ecb, aesKey, {}, 0, Bytes(16, 0))));
}

// In place equals separate buffers in every mode and direction, also over several calls; output
// that starts inside the input (or the other way round) is refused and nothing is written.
TEST(AesTdes, InPlaceEqualsSeparateBuffers)
{
    oracle::SeededBytes rng(22);
    for (const Kind& kind : allKinds()) {
        SCOPED_TRACE(kind.name());
        const size_t n = kind.n();
        const Bytes key = rng.next(kind.keyLength), iv = kind.mode == Mode::Ecb ? Bytes() : rng.next(n);
        const Bytes data = rng.next(wholeBlocks(kind.mode) ? 12 * n : 12 * n - 3);
        const auto pieces = randomPieces(rng, data.size(), wholeBlocks(kind.mode) ? n : 1, 2 * n);
        for (uint32_t dir : {0u, 1u}) {
            EXPECT_EQ(hex(run(kind, key, iv, dir, data, pieces, true)), hex(run(kind, key, iv, dir, data)))
                << dir;
        }
        Obj o(kind.alg, kind.mode);
        ASSERT_EQ(o.init(key, iv, 0), VESTRA_OK);
        Bytes buf = data;
        EXPECT_EQ(o.crypt(buf.data(), buf.data() + 1, int32_t(2 * n)), VESTRA_E_OVERLAP);
        EXPECT_EQ(o.crypt(buf.data() + n, buf.data(), int32_t(2 * n)), VESTRA_E_OVERLAP);
        EXPECT_EQ(buf, data);
        // The refusals did not move the stream.
        ASSERT_EQ(o.crypt(buf.data(), buf.data(), int32_t(data.size())), VESTRA_OK);
        EXPECT_EQ(hex(buf), hex(run(kind, key, iv, 0, data)));
    }
}

// What a refused call leaves behind: a fresh object stays not ready, an initialised one keeps its
// key, IV and stream position, and no output byte is written.
TEST(AesTdes, RefusalsLeaveTheObjectAsItWas)
{
    oracle::SeededBytes rng(80000009);
    const Bytes key20 = rng.next(20);
    for (const Kind& kind : allKinds()) {
        SCOPED_TRACE(kind.name());
        const size_t n = kind.n();
        const Bytes key = rng.next(kind.keyLength), iv = kind.mode == Mode::Ecb ? Bytes() : rng.next(n);
        const Bytes otherKey = rng.next(kind.keyLength), otherIv = rng.next(n);
        const Bytes data = rng.next(4 * n);
        Bytes out(4 * n, 0xAA);

        struct Refusal
        {
            const char* what;
            Bytes key;
            Bytes iv;
            uint32_t dir;
            uint32_t expected;
        };
        std::vector<Refusal> refusals = {{"null key", {}, otherIv, 0, VESTRA_E_WRONG_CONTEXT}};
        if (kind.alg == Alg::Aes) {
            refusals.push_back({"20-byte key", key20, otherIv, 0, VESTRA_E_KEY_TYPE});
        }
        if (hasDirection(kind.mode)) {
            refusals.push_back({"direction 2", otherKey, otherIv, 2, VESTRA_E_WRONG_CONTEXT});
            refusals.push_back({"direction -1", otherKey, otherIv, 0xFFFFFFFFu, VESTRA_E_WRONG_CONTEXT});
        }
        if (kind.mode != Mode::Ecb) {
            refusals.push_back({"null IV", otherKey, {}, 0, VESTRA_E_WRONG_CONTEXT});
        }
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            const uint8_t* keyPtr = r.key.empty() ? nullptr : r.key.data();
            const uint8_t* ivPtr = r.iv.empty() ? nullptr : r.iv.data();
            const size_t keyLength = r.key.empty() ? kind.keyLength : r.key.size();
            {
                Obj fresh(kind.alg, kind.mode);
                EXPECT_EQ(fresh.init(keyPtr, keyLength, ivPtr, r.dir), r.expected);
                EXPECT_EQ(fresh.crypt(data.data(), out.data(), int32_t(n)), VESTRA_E_WRONG_CONTEXT);
                EXPECT_EQ(out, Bytes(4 * n, 0xAA));
            }
            Obj used(kind.alg, kind.mode);
            ASSERT_EQ(used.init(key, iv, 0), VESTRA_OK);
            Bytes got(4 * n);
            ASSERT_EQ(used.crypt(data.data(), got.data(), int32_t(n)), VESTRA_OK);
            EXPECT_EQ(used.init(keyPtr, keyLength, ivPtr, r.dir), r.expected);
            ASSERT_EQ(used.crypt(data.data() + n, got.data() + n, int32_t(3 * n)), VESTRA_OK);
            EXPECT_EQ(hex(got), hex(run(kind, key, iv, 0, data)));
        }

        // Lengths: 0 does nothing in every mode; ECB and CBC refuse partial blocks and keep their
        // chaining value; a negative length and null buffers are refused.
        Obj o(kind.alg, kind.mode);
        ASSERT_EQ(o.init(key, iv, 0), VESTRA_OK);
        EXPECT_EQ(o.crypt(data.data(), out.data(), 0), VESTRA_OK);
        EXPECT_EQ(o.crypt(nullptr, nullptr, 0), VESTRA_OK);
        EXPECT_EQ(o.crypt(data.data(), out.data(), -int32_t(n)), VESTRA_E_WRONG_CONTEXT);
        EXPECT_EQ(o.crypt(nullptr, out.data(), int32_t(n)), VESTRA_E_WRONG_CONTEXT);
        EXPECT_EQ(o.crypt(data.data(), nullptr, int32_t(n)), VESTRA_E_WRONG_CONTEXT);
        if (wholeBlocks(kind.mode)) {
            EXPECT_EQ(o.crypt(data.data(), out.data(), int32_t(n + 1)), VESTRA_E_BLOCK_LENGTH);
            EXPECT_EQ(o.crypt(data.data(), out.data(), int32_t(n / 2)), VESTRA_E_BLOCK_LENGTH);
        }
        EXPECT_EQ(out, Bytes(4 * n, 0xAA));
        ASSERT_EQ(o.crypt(data.data(), out.data(), int32_t(4 * n)), VESTRA_OK);
        EXPECT_EQ(hex(out), hex(run(kind, key, iv, 0, data)));
    }
}

TEST(AesTdes, ForeignAndNullObjects)
{
    const Bytes key(16, 7), iv(16, 9);
    Obj ctr(Alg::Aes, Mode::Ctr);
    ASSERT_EQ(ctr.init(key, iv, 0), VESTRA_OK);
    auto* asAes = static_cast<aes_state*>(ctr.raw());
    Bytes buf(16);
    EXPECT_EQ(cbc_aes_crypt(asAes, buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(cbc_aes_init(asAes, iv.data(), key.data(), 16, 0), VESTRA_E_WRONG_CONTEXT);
    cbc_aes_free(asAes); // ignored: not a CBC object
    EXPECT_EQ(tdes_ecb_crypt(reinterpret_cast<tdes_state*>(asAes), buf.data(), buf.data(), 8),
              VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(ctr_aes_crypt(asAes, buf.data(), buf.data(), 16), VESTRA_OK);
    EXPECT_EQ(ecb_aes_init(nullptr, key.data(), 16, 0), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(ecb_aes_crypt(nullptr, buf.data(), buf.data(), 16), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(tdes_cbc_init(nullptr, iv.data(), key.data(), 0), VESTRA_E_WRONG_CONTEXT);
    ofb_aes_free(nullptr);
    tdes_ofb_free(nullptr);
}

// Triple DES with K1 = K2 = K3 is single DES (OpenSSL's legacy provider), and the parity bits of
// the key bytes do not matter.
TEST(AesTdes, TripleDesDegeneratesToDesAndIgnoresParity)
{
    oracle::SeededBytes rng(4631);
    for (int trial = 0; trial < 4; ++trial) {
        const Bytes k = rng.next(8), iv = rng.next(8), data = rng.next(8 * (1 + rng.below(12)));
        Bytes key = k;
        key.insert(key.end(), k.begin(), k.end());
        key.insert(key.end(), k.begin(), k.end());
        const Kind ecb{Alg::Tdes, Mode::Ecb, 24}, cbc{Alg::Tdes, Mode::Cbc, 24};
        const Bytes des =
            oracle::opensslEnc("-provider legacy -provider default -des-ecb", k, {}, data, true);
        EXPECT_EQ(hex(run(ecb, key, {}, 0, data)), hex(des));
        const Bytes desCbc =
            oracle::opensslEnc("-provider legacy -provider default -des-cbc", k, iv, data, true);
        EXPECT_EQ(hex(run(cbc, key, iv, 0, data)), hex(desCbc));

        const Bytes tdesKey = rng.next(24);
        Bytes flipped = tdesKey;
        for (uint8_t& b : flipped) {
            b ^= 1;
        }
        EXPECT_EQ(hex(run(cbc, flipped, iv, 0, data)), hex(run(cbc, tdesKey, iv, 0, data)));
        EXPECT_EQ(hex(run(ecb, flipped, {}, 1, data)), hex(run(ecb, tdesKey, {}, 1, data)));
    }
}

} // namespace

} // namespace crypto_aes_tdes_test
