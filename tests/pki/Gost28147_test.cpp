#include "pki/Gost28147Cipher.h"
#include "pki/GostErrors.h"
#include "pki/gost28147.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/pki/ExternalTools.h"

namespace pki_gost28147_test {

using testtools::Bytes;
using testtools::fromHex;
using testtools::openssl;
using testtools::patterned;
using testtools::toHex;

namespace {

const std::string KEY_HEX = "0123456789abcdeffedcba98765432100011223344556677f0e1d2c3b4a59687";
const std::string IV_HEX = "1122334455667788";

struct CipherSet
{
    gost28147_params_id_t id;
    const char* oid; // cipher parameter set of the engine
};

const CipherSet CIPHER_SETS[] = {
    {GOST28147_PARAMS_TEST, "1.2.643.2.2.31.0"},        {GOST28147_PARAMS_CRYPTOPRO_A, "1.2.643.2.2.31.1"},
    {GOST28147_PARAMS_CRYPTOPRO_B, "1.2.643.2.2.31.2"}, {GOST28147_PARAMS_CRYPTOPRO_C, "1.2.643.2.2.31.3"},
    {GOST28147_PARAMS_CRYPTOPRO_D, "1.2.643.2.2.31.4"}, {GOST28147_PARAMS_TC26_Z, "1.2.643.7.1.2.5.1.1"},
};

uint32_t le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void schedule(const Bytes& key, const uint8_t* order, size_t rounds, uint32_t* keys)
{
    for (size_t r = 0; r < rounds; ++r) {
        keys[r] = le32(key.data() + 4 * order[r]);
    }
}

Bytes blockBytes(const uint32_t* words)
{
    Bytes out(8);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    return out;
}

Bytes ctrOneShot(gost28147_params_id_t id, const Bytes& data)
{
    const Gost28147Params params(id);
    Gost28147CTR ctr(params, fromHex(IV_HEX), fromHex(KEY_HEX));
    return ctr.crypt(data);
}

} // namespace

// One block of every cipher set against the engine (single-block CBC with a zero IV is ECB);
// decryption with the decryption key order gives the block back.
TEST(Gost28147Block, MatchesEngineAndDecrypts)
{
    const Bytes key = fromHex(KEY_HEX);
    const Bytes plain = fromHex("a1b2c3d4e5f60718");
    uint32_t enc[32], dec[32];
    schedule(key, KEY_ORDER_ENCRYPT, 32, enc);
    schedule(key, KEY_ORDER_DECRYPT, 32, dec);
    for (const auto& set : CIPHER_SETS) {
        SCOPED_TRACE(set.oid);
        const Gost28147Params params(set.id);
        uint32_t block[2] = {le32(plain.data()), le32(plain.data() + 4)};
        base_cycle8(block, block, enc, 128, params.get()->tables, 0);
        const Bytes expected =
            openssl("enc -engine gost -gost89-cbc -nopad -iv 0000000000000000 -K " + KEY_HEX, plain,
                    std::string("CRYPT_PARAMS=") + set.oid);
        EXPECT_EQ(toHex(blockBytes(block)), toHex(expected));
        base_cycle8(block, block, dec, 128, params.get()->tables, 0);
        EXPECT_EQ(toHex(blockBytes(block)), toHex(plain));
    }
}

// RFC 8891 (Magma, set Z): key words and the block are big-endian there.
TEST(Gost28147Block, Rfc8891Vector)
{
    const Bytes key = fromHex("ccddeeff8899aabb4455667700112233f3f2f1f0f7f6f5f4fbfaf9f8fffefdfc");
    const Gost28147Params params(GOST28147_PARAMS_TC26_Z);
    uint32_t keys[32];
    schedule(key, KEY_ORDER_ENCRYPT, 32, keys);
    uint32_t block[2] = {0x76543210u, 0xfedcba98u};
    base_cycle8(block, block, keys, 128, params.get()->tables, 0);
    EXPECT_EQ(block[1], 0x4ee901e5u);
    EXPECT_EQ(block[0], 0xc2d8ca3du);
}

TEST(Gost28147Block, ThreeBlocksEqualThreeSingleBlocks)
{
    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_B);
    uint32_t keys[32];
    schedule(fromHex(KEY_HEX), KEY_ORDER_ENCRYPT, 32, keys);
    uint32_t three[6] = {1, 2, 0xffffffffu, 0x80000000u, 0x12345678u, 0x9abcdef0u};
    uint32_t single[6];
    for (int b = 0; b < 3; ++b) {
        base_cycle8(three + 2 * b, single + 2 * b, keys, 128, params.get()->tables, 0);
    }
    base_cycle24(three, three, keys, params.get()->tables, 3);
    EXPECT_EQ(0, std::memcmp(three, single, sizeof(single)));
}

TEST(Gost28147Params, UnknownIdIsRefused)
{
    gost28147_params* params = gost28147_params_alloc();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(gost28147_params_init_default(params, static_cast<gost28147_params_id_t>(8)),
              GOST_ERR_PARAMS_ID);
    EXPECT_EQ(params->initialised, 0u);
    gost28147_params_free(params);
    // No C++ value of the enumeration is an unknown id (8 lies outside its range): the wrapper's
    // refusal is the core's, checked above.
}

// Counter mode against the engine (which re-keys after 1024 bytes: compared up to there).
TEST(Gost28147Ctr, MatchesEngineForAnySplit)
{
    const struct
    {
        gost28147_params_id_t id;
        const char* cipher;
    } modes[] = {{GOST28147_PARAMS_CRYPTOPRO_A, "-gost89-cnt"}, {GOST28147_PARAMS_TC26_Z, "-gost89-cnt-12"}};
    for (const auto& mode : modes) {
        for (size_t size : {1, 23, 24, 25, 100, 1024}) {
            SCOPED_TRACE(std::string(mode.cipher) + " " + std::to_string(size));
            const Bytes data = patterned(size, static_cast<uint32_t>(size));
            const Bytes expected = openssl(
                std::string("enc -engine gost ") + mode.cipher + " -K " + KEY_HEX + " -iv " + IV_HEX, data);
            EXPECT_EQ(toHex(ctrOneShot(mode.id, data)), toHex(expected));

            // Pieces of varying sizes, with empty ones in between.
            const Gost28147Params params(mode.id);
            Gost28147CTR ctr(params, fromHex(IV_HEX), fromHex(KEY_HEX));
            Bytes joined;
            size_t at = 0;
            for (size_t step = 0; at < size; ++step) {
                const size_t piece = std::min(size - at, step % 5 == 4 ? 0 : (step * 7) % 29 + 1);
                const Bytes out = ctr.crypt(Bytes(data.begin() + at, data.begin() + at + piece));
                joined.insert(joined.end(), out.begin(), out.end());
                at += piece;
            }
            EXPECT_EQ(toHex(joined), toHex(expected));
        }
    }
}

TEST(Gost28147Ctr, DecryptsAndEmptyInputKeepsKeystream)
{
    const Bytes data = patterned(77);
    const Bytes cipher = ctrOneShot(GOST28147_PARAMS_CRYPTOPRO_A, data);
    EXPECT_EQ(ctrOneShot(GOST28147_PARAMS_CRYPTOPRO_A, cipher), data);

    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_A);
    Gost28147CTR ctr(params, fromHex(IV_HEX), fromHex(KEY_HEX));
    EXPECT_TRUE(ctr.crypt({}).empty());
    const Bytes head = ctr.crypt(Bytes(data.begin(), data.begin() + 5));
    EXPECT_TRUE(ctr.crypt({}).empty());
    const Bytes tail = ctr.crypt(Bytes(data.begin() + 5, data.end()));
    Bytes joined = head;
    joined.insert(joined.end(), tail.begin(), tail.end());
    EXPECT_EQ(joined, cipher);
}

TEST(Gost28147Ctr, CounterStepAddsModulo2To32Minus1)
{
    const struct
    {
        uint32_t n4, next;
    } cases[] = {
        {0xFEFEFEFCu, 0x00000001u}, {0xFEFEFEFBu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x01010104u}, {0, 0x01010104u}};
    for (const auto& c : cases) {
        uint32_t counter[6] = {0, 0, 0, 0, 0xFFFFFFFFu, c.n4};
        ctr_inc_feed(counter);
        EXPECT_EQ(counter[1], c.next) << std::hex << c.n4;
        EXPECT_EQ(counter[0], 0x01010100u); // N3 wraps modulo 2^32
        EXPECT_EQ(counter[2], 0x02020201u);
        EXPECT_EQ(counter[4], 0x03030302u);
    }
}

TEST(Gost28147Ctr, CoreChecksBuffersAndContexts)
{
    gost28147_params* params = gost28147_params_alloc();
    gost28147_ctr_ctx* ctx = ctr_alloc();
    ASSERT_TRUE(params && ctx);
    const Bytes key = fromHex(KEY_HEX), iv = fromHex(IV_HEX);
    uint8_t buffer[64] = {0};
    EXPECT_EQ(ctr_init(ctx, params, iv.data(), key.data()), GOST_ERR_NOT_INITIALISED);
    EXPECT_EQ(ctr_crypt(ctx, buffer, buffer, 8), GOST_ERR_NOT_INITIALISED);
    ASSERT_EQ(gost28147_params_init_default(params, GOST28147_PARAMS_CRYPTOPRO_A), GOST_OK);
    ASSERT_EQ(ctr_init(ctx, params, iv.data(), key.data()), GOST_OK);
    EXPECT_EQ(ctr_crypt(ctx, buffer, buffer + 1, 2), GOST_ERR_OVERLAP);
    EXPECT_EQ(ctr_crypt(ctx, buffer + 1, buffer, 2), GOST_ERR_OVERLAP);
    EXPECT_EQ(ctr_crypt(ctx, buffer, buffer, 40), GOST_OK); // in place
    EXPECT_EQ(toHex(Bytes(buffer, buffer + 40)), toHex(ctrOneShot(GOST28147_PARAMS_CRYPTOPRO_A, Bytes(40))));
    gost28147_params_free(params); // the context keeps its own copy of the tables
    EXPECT_EQ(ctr_crypt(ctx, buffer, buffer, 8), GOST_OK);
    ctx->magic = 0;
    EXPECT_EQ(ctr_crypt(ctx, buffer, buffer, 8), GOST_ERR_MAGIC);
    ctr_free(ctx); // ignored: wrong magic
    ctx->magic = GOST28147_CTR_MAGIC;
    ctr_free(ctx);
}

TEST(Gost28147Ctr, ShortKeyOrSynchroIsRefused)
{
    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_A);
    const Bytes key = fromHex(KEY_HEX), iv = fromHex(IV_HEX);
    EXPECT_THROW(Gost28147CTR(params, Bytes(iv.begin(), iv.end() - 1), key), icrypto::Gost28147CTRError);
    EXPECT_THROW(Gost28147CTR(params, iv, Bytes(key.begin(), key.end() - 1)), icrypto::Gost28147CTRError);
    EXPECT_EQ(toHex(encrypt(Bytes(10), iv, key)), toHex([&] {
                  const Gost28147Params hashSet(GOST28147_PARAMS_HASH_CRYPTOPRO);
                  return Gost28147CTR(hashSet, iv, key).crypt(Bytes(10));
              }()));
}

namespace {

Bytes macOf(gost28147_params_id_t id, const Bytes& key, const Bytes& data)
{
    const Gost28147Params params(id);
    Gost28147MAC mac(params, key);
    mac.update(data);
    return mac.dofinal();
}

} // namespace

TEST(Gost28147Mac, EngineVector)
{
    Bytes data;
    for (int i = 0; i < 128; ++i) {
        data.insert(data.end(), {'1', '2', '3', '4', '5', '6', '7', '0'});
    }
    const std::string text = "0123456789abcdef0123456789abcdef";
    const Bytes key(text.begin(), text.end());
    EXPECT_EQ(toHex(macOf(GOST28147_PARAMS_CRYPTOPRO_A, key, data)), "2ee8d13d");
    EXPECT_EQ(toHex(macOf(GOST28147_PARAMS_TC26_Z, key, data)), "be4453ec");
}

// Longer than one block, the MAC is the engine's; split input gives the same value.
TEST(Gost28147Mac, MatchesEngineFromNineBytes)
{
    const Bytes key = fromHex(KEY_HEX);
    const struct
    {
        gost28147_params_id_t id;
        const char* mac;
    } modes[] = {{GOST28147_PARAMS_CRYPTOPRO_A, "gost-mac"}, {GOST28147_PARAMS_TC26_Z, "gost-mac-12"}};
    for (const auto& mode : modes) {
        for (size_t size : {9, 15, 16, 17, 31, 100, 1023, 1024}) {
            SCOPED_TRACE(std::string(mode.mac) + " " + std::to_string(size));
            const Bytes data = patterned(size, static_cast<uint32_t>(size) + 7);
            const Bytes expected = openssl(std::string("dgst -engine gost -binary -mac ") + mode.mac +
                                               " -macopt hexkey:" + KEY_HEX,
                                           data);
            EXPECT_EQ(toHex(macOf(mode.id, key, data)), toHex(expected));

            const Gost28147Params params(mode.id);
            Gost28147MAC mac(params, key);
            for (size_t at = 0, step = 1; at < size; step = step % 11 + 3) {
                const size_t piece = std::min(size - at, step);
                mac.update(Bytes(data.begin() + at, data.begin() + at + piece));
                at += piece;
            }
            EXPECT_EQ(toHex(mac.dofinal()), toHex(expected));
        }
    }
}

// Up to one block no zero block is added (containers stored with this MAC depend on it).
TEST(Gost28147Mac, ShortMessagesAndReset)
{
    const Bytes key = fromHex(KEY_HEX);
    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_A);
    const Bytes block = fromHex("0102030405060708");
    uint32_t keys[16];
    schedule(key, KEY_ORDER_MAC, 16, keys);
    uint32_t state[2] = {le32(block.data()), le32(block.data() + 4)};
    base_cycle8(state, state, keys, 64, params.get()->tables, 0);
    EXPECT_EQ(toHex(macOf(GOST28147_PARAMS_CRYPTOPRO_A, key, block)), toHex(blockBytes(state)).substr(0, 8));
    // A partial block counts as zero-padded.
    EXPECT_EQ(macOf(GOST28147_PARAMS_CRYPTOPRO_A, key, fromHex("010203")),
              macOf(GOST28147_PARAMS_CRYPTOPRO_A, key, fromHex("0102030000000000")));

    Gost28147MAC mac(params, key);
    mac.update(patterned(20));
    const Bytes first = mac.dofinal();
    mac.update(patterned(20));
    EXPECT_EQ(mac.dofinal(), first);
    EXPECT_THROW(Gost28147MAC(params, Bytes(31)), icrypto::Gost28147MACError);
}

// The core gives 00000000 for an empty message under any key; the class refuses to produce it.
TEST(Gost28147Mac, EmptyMessage)
{
    const Gost28147Params params(GOST28147_PARAMS_CRYPTOPRO_A);
    gost28147_mac_ctx* ctx = mac_alloc();
    ASSERT_NE(ctx, nullptr);
    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(mac_update(ctx, out, 4), GOST_ERR_NOT_INITIALISED);
    ASSERT_EQ(mac_init(ctx, params.get(), fromHex(KEY_HEX).data()), GOST_OK);
    EXPECT_EQ(mac_update(ctx, out, 0), GOST_OK);
    EXPECT_EQ(mac_dofinal(ctx, out), GOST_OK);
    EXPECT_EQ(toHex(Bytes(out, out + 4)), "00000000");
    ASSERT_EQ(mac_update(ctx, out, 3), GOST_OK);
    ASSERT_EQ(mac_dofinal(ctx, out), GOST_OK);
    EXPECT_EQ(mac_dofinal(ctx, out), GOST_OK); // the state was reset
    EXPECT_EQ(toHex(Bytes(out, out + 4)), "00000000");
    mac_free(ctx);

    Gost28147MAC mac(params, fromHex(KEY_HEX));
    EXPECT_THROW(mac.dofinal(), icrypto::Gost28147MACError);
    mac.update({});
    EXPECT_THROW(mac.dofinal(), icrypto::Gost28147MACError);
    mac.update({0});
    EXPECT_NO_THROW(mac.dofinal());
    EXPECT_THROW(mac.dofinal(), icrypto::Gost28147MACError);
}

} // namespace pki_gost28147_test
