// Published vectors of every hash through the digest front end, in the front end's byte orders:
// Streebog least significant byte first (RFC 6986 values reversed), GOST R 34.11-94 as RFC 5831
// prints it, the others as published.

#include "tests/module/crypto/DigestFixture.h"
#include "tests/module/oracle/Oracle.h"

#include "module/crypto/gost3411.h"

namespace vardo_test {
namespace crypto_digest_vectors_test {
namespace {

// One published case. name becomes the gtest case name, so it must be unique and hold only
// letters, digits and underscores. alg and param pick the hash through the front end, with param 0
// for the hashes that take no parameter. expected is lowercase hex, compared as a string with what
// oracle::hex produces.
struct Vector
{
    const char* name;
    int32_t alg;
    int32_t param;
    // A std::string so the input can carry any byte value, such as the bytes m2() decodes, with
    // its length kept apart from its contents.
    std::string input;
    const char* expected;
};

// GOST R 34.11-2012 example M2: the standard's text in Windows-1251, least significant byte first.
std::string m2()
{
    // The 144 hex digits decode to exactly 72 bytes, and the explicit length copies all of them.
    // The temporary vector returned by unhex lives until the end of this full expression, so its
    // data is copied into the string before the vector is destroyed.
    return std::string(reinterpret_cast<const char*>(oracle::unhex("d1e520e2e5f2f0e82c20d1f2f0e8e1eee6e820e2"
                                                                   "edf3f6e82c20e2e5fef2fa20f120eceef0ff20f1"
                                                                   "f2f0e5ebe0ece820ede020f5f0e0e1f0fbff20ef"
                                                                   "ebfaeafb20c8e3eef0e5e2fb")
                                                         .data()),
                       72);
}

// Concatenates text the given number of times. Zero or a negative count gives the empty string,
// and repeat("1234567890", 8) gives the 80-byte input of MD5_6 and MD2_6.
std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The table is a function-local static, built once on the first call and shared by the
// parameterised suite and by Gost3411Raw, so both read the same rows. m2() and repeat() run only
// during that first build.
const std::vector<Vector>& vectors()
{
    // The SHA3 rows share one alg and pick the width by param. The GOST R 34.11-94 rows run their
    // inputs under two S-box parameters. The Streebog rows hash the 63-digit string and m2() at
    // both widths.
    static const std::vector<Vector> table = {
        {"SHA1_0", LIB_ALG_SHA1, 0, std::string("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA1_1", LIB_ALG_SHA1, 0, std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA224_0", LIB_ALG_SHA224, 0, std::string("abc"),
         "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"SHA224_1", LIB_ALG_SHA224, 0,
         std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {"SHA256_0", LIB_ALG_SHA256, 0, std::string("abc"),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA256_1", LIB_ALG_SHA256, 0,
         std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA384_0", LIB_ALG_SHA384, 0, std::string("abc"),
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"SHA384_1", LIB_ALG_SHA384, 0,
         std::string("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
                     "rlmnopqrsmnopqrstnopqrstu"),
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"SHA512_0", LIB_ALG_SHA512, 0, std::string("abc"),
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454"
         "d4423643ce80e2a9ac94fa54ca49f"},
        {"SHA512_1", LIB_ALG_SHA512, 0,
         std::string("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
                     "rlmnopqrsmnopqrstnopqrstu"),
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d"
         "329eeb6dd26545e96e55b874be909"},
        {"SHA3_224_0", LIB_ALG_SHA3, LIB_PARAM_SHA3_224, std::string(""),
         "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
        {"SHA3_224_1", LIB_ALG_SHA3, LIB_PARAM_SHA3_224, std::string("abc"),
         "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {"SHA3_256_0", LIB_ALG_SHA3, LIB_PARAM_SHA3_256, std::string(""),
         "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"SHA3_256_1", LIB_ALG_SHA3, LIB_PARAM_SHA3_256, std::string("abc"),
         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {"SHA3_384_0", LIB_ALG_SHA3, LIB_PARAM_SHA3_384, std::string(""),
         "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f004"},
        {"SHA3_384_1", LIB_ALG_SHA3, LIB_PARAM_SHA3_384, std::string("abc"),
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {"SHA3_512_0", LIB_ALG_SHA3, LIB_PARAM_SHA3_512, std::string(""),
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f50"
         "0199d95b6d3e301758586281dcd26"},
        {"SHA3_512_1", LIB_ALG_SHA3, LIB_PARAM_SHA3_512, std::string("abc"),
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e39340573"
         "40b4cf408d5a56592f8274eec53f0"},
        {"SHA3_512_2", LIB_ALG_SHA3, LIB_PARAM_SHA3_512,
         std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "04a371e84ecfb5b8b77cb48610fca8182dd457ce6f326a0fd3d7ec2f1e91636dee691fbe0c985302ba1b0d8dc78c086346b"
         "533b49c030d99a27daf1139d6e75e"},
        {"MD5_0", LIB_ALG_MD5, 0, std::string(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5_1", LIB_ALG_MD5, 0, std::string("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {"MD5_2", LIB_ALG_MD5, 0, std::string("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5_3", LIB_ALG_MD5, 0, std::string("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5_4", LIB_ALG_MD5, 0, std::string("abcdefghijklmnopqrstuvwxyz"),
         "c3fcd3d76192e4007dfb496cca67e13b"},
        {"MD5_5", LIB_ALG_MD5, 0,
         std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"MD5_6", LIB_ALG_MD5, 0, repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
        {"Streebog256_0", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256,
         std::string("012345678901234567890123456789012345678901234567890123456789012"),
         "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"},
        {"Streebog256_1", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256, m2(),
         "9dd2fe4e90409e5da87f53976d7405b0c0cac628fc669a741d50063c557e8f50"},
        {"Streebog512_0", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512,
         std::string("012345678901234567890123456789012345678901234567890123456789012"),
         "1b54d01a4af5b9d5cc3d86d68d285462b19abc2475222f35c085122be4ba1ffa00ad30f8767b3a82384c6574f024c311e2a"
         "481332b08ef7f41797891c1646f48"},
        {"Streebog512_1", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512, m2(),
         "1e88e62226bfca6f9994f1f2d51569e0daf8475a3b0fe61a5300eee46d961376035fe83549ada2b8620fcd7c496ce5b33f0"
         "cb9dddc2b6460143b03dabac9fb28"},
        {"Gost94Test_0", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, std::string(""),
         "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        {"Gost94Test_1", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, std::string("abc"),
         "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
        {"Gost94Test_2", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, std::string("message digest"),
         "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
        {"Gost94Test_3", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, std::string(128, 'U'),
         "53a3a3ed25180cef0c1d85a074273e551c25660a87062a52d926a9e8fe5733a4"},
        {"Gost94Test_4", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST,
         std::string("This is message, length=32 bytes"),
         "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
        {"Gost94Test_5", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST,
         std::string("Suppose the original message has length = 50 bytes"),
         "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
        {"Gost94CryptoPro_0", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, std::string(""),
         "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0"},
        {"Gost94CryptoPro_1", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, std::string("a"),
         "e74c52dd282183bf37af0079c9f78055715a103f17e3133ceff1aacf2f403011"},
        {"Gost94CryptoPro_2", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, std::string("abc"),
         "b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c"},
        {"Gost94CryptoPro_3", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO,
         std::string("message digest"), "bc6041dd2aa401ebfa6e9886734174febdb4729aa972d60f549ac39b29721ba0"},
        {"Gost94CryptoPro_4", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, std::string(128, 'U'),
         "1c4ac7614691bbf427fa2316216be8f10d92edfd37cd1027514c1008f649c4e8"},
        {"Gost94CryptoPro_5", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO,
         std::string("This is message, length=32 bytes"),
         "2cefc2f7b7bdc514e18ea57fa74ff357e7fa17d652c75f69cb1be7893ede48eb"},
        {"Gost94CryptoPro_6", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO,
         std::string("Suppose the original message has length = 50 bytes"),
         "c3730c5cbccacf915ac292676f21e8bd4ef75331d9405e5f1a61dc3130a65011"},
        {"MD2_0", LIB_ALG_MD2, 0, std::string(""), "8350e5a3e24c153df2275c9f80692773"},
        {"MD2_1", LIB_ALG_MD2, 0, std::string("a"), "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"MD2_2", LIB_ALG_MD2, 0, std::string("abc"), "da853b0d3f88d99b30283a69e6ded6bb"},
        {"MD2_3", LIB_ALG_MD2, 0, std::string("message digest"), "ab4f496bfb2a530b219ff33031fe06b0"},
        {"MD2_4", LIB_ALG_MD2, 0, std::string("abcdefghijklmnopqrstuvwxyz"),
         "4e8ddff3650292ab5a4108c3aa47940b"},
        {"MD2_5", LIB_ALG_MD2, 0,
         std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "da33def2a42df13975352846c30338cd"},
        {"MD2_6", LIB_ALG_MD2, 0, repeat("1234567890", 8), "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    // Returns a reference to the static, so the table is built only once however many callers ask
    // for it.
    return table;
}

// Adds nothing of its own: it joins ListsTest's setup and teardown with the Vector parameter.
class DigestVectors : public ListsTest, public ::testing::WithParamInterface<Vector>
{
};

// Each vector is hashed twice through digestOf: once in a single call, and once fed in the pieces
// that everyByte(input.size()) describes. Both must give the published hex, so splitting the input
// may not change the digest. For the empty inputs, everyByte receives 0.
TEST_P(DigestVectors, OneCallAndByteByByteGiveThePublishedDigest)
{
    const Vector& v = GetParam();
    // DigestChoice carries the vector's name along with the algorithm and its parameter.
    const DigestChoice choice{v.name, v.alg, v.param};
    const Bytes input = toBytes(v.input);
    // Both sides are strings, so a mismatch prints the two digests in readable hex.
    EXPECT_EQ(oracle::hex(digestOf(choice, input)), v.expected);
    EXPECT_EQ(oracle::hex(digestOf(choice, input, everyByte(input.size()))), v.expected);
}

// The generator turns each row's name into the case name, e.g.
// Published/DigestVectors.OneCallAndByteByByteGiveThePublishedDigest/SHA1_0. Two rows with the
// same name would clash at registration.
INSTANTIATE_TEST_SUITE_P(Published, DigestVectors, ::testing::ValuesIn(vectors()),
                         [](const ::testing::TestParamInfo<Vector>& info) {
                             return std::string(info.param.name);
                         });

// The raw hash writes H most significant byte first: the front end's bytes reversed.
TEST(Gost3411Raw, WritesTheDigestReversed)
{
    // Walks the whole shared table and keeps only the GOST R 34.11-94 rows, so both S-box
    // parameters also go through the raw API.
    for (const Vector& v : vectors()) {
        if (v.alg != LIB_ALG_GOST3411_94) {
            continue;
        }
        SCOPED_TRACE(v.name);
        // Each vector gets a fresh context from gost3411_alloc, which is released by gost3411_free
        // at the end of the iteration.
        gost3411_ctx* ctx = gost3411_alloc();
        ASSERT_NE(ctx, nullptr);
        // The front end's TEST parameter maps to SBOXS_DEFAULT_1 and its CryptoPro parameter to
        // SBOXS_DEFAULT_7. The filter above lets only these two parameters reach the choice.
        const uint8_t* sbox = v.param == LIB_PARAM_SBOX_GOST3411_TEST ? SBOXS_DEFAULT_1 : SBOXS_DEFAULT_7;
        // The raw init takes a 32-byte start vector. All zeros is the value under which these rows
        // are expected to match.
        const Bytes zero(32, 0), input = toBytes(v.input);
        ASSERT_EQ(gost3411_init(ctx, sbox, zero.data()), VESTRA_OK);
        // The whole input goes in a single update, with its size narrowed to int32_t. The longest
        // input among these rows is the 128 'U' bytes.
        ASSERT_EQ(gost3411_update(ctx, input.data(), static_cast<int32_t>(input.size())), VESTRA_OK);
        Bytes out(32);
        ASSERT_EQ(gost3411_dofinal(ctx, out.data()), VESTRA_OK);
        // Reversing the unhexed expected bytes gives the raw layout. For Gost94Test_1 the raw
        // output must start with byte 1d and end with f3, the last and first bytes of the
        // published hex.
        EXPECT_EQ(oracle::hex(out), oracle::hex(oracle::reversed(oracle::unhex(v.expected))));
        gost3411_free(ctx);
    }
}

} // namespace
} // namespace crypto_digest_vectors_test
} // namespace vardo_test
