// ECDSA verification, public keys from private keys and GOST point compression, against OpenSSL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/crypto/ecdsa_keys.h"
#include "module/crypto/ecdsa_opt_data.h"
#include "module/crypto/ecdsa_params.h"
#include "module/crypto/ecdsa_verify.h"
#include "module/crypto/gost3410ec_keys.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/crypto/EcdsaSign.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_ecdsa_test {

namespace {

using oracle::Bytes;
using oracle::Mpz;
using oracle::unhex;
using vardo_test::field72;

// One ECDSA curve from the shared curve list: its id, its OpenSSL name, the library's parameter
// record, and the byte lengths of p (fieldBytes) and of the order q (l), each rounded up from the
// bit length.
struct Ecdsa
{
    int id;
    std::string openssl;
    const ecdsa_params* record;
    size_t fieldBytes;
    size_t l;
};

// Keeps the curves with id 32 and above, in the order of allCurves; ids below 32 are the GOST
// curves taken by the GOST test. Tests pick curves by index, so this order matters: index 1 is
// taken as P-192, 3 as P-256, 4 as P-384 and 5 as P-521.
std::vector<Ecdsa> ecdsaCurves()
{
    std::vector<Ecdsa> out;
    for (const auto& c : vardo_test::allCurves()) {
        if (c.id < 32)
            continue;
        const ecdsa_params* record = nullptr;
        EXPECT_EQ(ecdsa_params_get(c.id, &record), VESTRA_OK);
        // Bit lengths round up to whole bytes: a 521-bit value gives (521 + 7) / 8 = 66.
        const size_t pBits = Mpz(vardo_test::limbsOf(c.p, c.n)).bits();
        const size_t qBits = Mpz(vardo_test::limbsOf(c.q, c.n)).bits();
        out.push_back({c.id, c.openssl, record, (pBits + 7) / 8, (qBits + 7) / 8});
    }
    return out;
}

// Big-endian encoding in exactly length bytes. It writes ceil(length / 8) limbs, high byte first,
// and keeps the trailing length bytes, so for length 66 the 9 limbs give 72 bytes and the first 6
// are dropped.
Bytes bytesOf(const Mpz& v, size_t length)
{
    const size_t n = (length + 7) / 8;
    const oracle::Limbs limbs = v.limbs(n);
    Bytes out;
    for (uint64_t limb : limbs)
        for (int b = 7; b >= 0; --b)
            out.push_back(static_cast<uint8_t>(limb >> (8 * b)));
    return Bytes(out.end() - static_cast<long>(length), out.end());
}

// Frees contexts with ec_dsa_free, so an ASSERT that leaves a test early does not leak them.
struct CtxDeleter
{
    void operator()(ecdsa_ctx* ctx) const { ec_dsa_free(ctx); }
};
using Ctx = std::unique_ptr<ecdsa_ctx, CtxDeleter>;

// Verifies with a fresh context, so no key from an earlier call is present. The coordinates are
// widened by field72 to the 72-byte field the API takes. A key refused by ec_dsa_init_verify
// returns that error instead of a verification result.
uint32_t verifyOnce(const Ecdsa& c, const Bytes& x, const Bytes& y, const Bytes& hash, const Bytes& sig)
{
    Ctx ctx(ec_dsa_alloc());
    const uint32_t rc = ec_dsa_init_verify(ctx.get(), c.record, field72(x).data(), field72(y).data());
    if (rc != VESTRA_OK)
        return rc;
    return ec_dsa_verify(ctx.get(), hash.data(), hash.size(), sig.data(), sig.size());
}

// Every curve, hashes of 20 to 64 bytes (truncated by both sides), one context reused across keys
// and curves; a changed hash or signature is refused.
TEST(EcdsaVerify, OpensslSignaturesOnEveryCurve)
{
    // A fixed seed, so every run signs the same hashes.
    oracle::SeededBytes random(3601);
    // One context for all keys and curves: each ec_dsa_init_verify has to replace the previous key
    // and curve completely.
    Ctx ctx(ec_dsa_alloc());
    for (const auto& c : ecdsaCurves()) {
        SCOPED_TRACE(c.openssl);
        ecdsa_opt_data* comb = nullptr;
        // Comb precomputation of this curve's base point. It is made once per curve, used by
        // ec_dsa_opt_verify for every hash length and destroyed after the hash loop.
        ASSERT_EQ(ec_dsa_params_opt_data_create(&comb, c.record, 7), VESTRA_OK);
        for (size_t hashLen : {20u, 28u, 32u, 48u, 64u}) {
            // A new OpenSSL key for each hash length, and OpenSSL makes the signature.
            vardo_test::OpensslEcdsaKey key(c.openssl, c.fieldBytes, c.l);
            const Bytes hash = random.next(hashLen);
            const Bytes sig = key.sign(hash);
            ASSERT_EQ(ec_dsa_init_verify(ctx.get(), c.record, field72(key.x).data(), field72(key.y).data()),
                      VESTRA_OK);
            // The plain path and the precomputed path must both accept the same signature.
            EXPECT_EQ(ec_dsa_verify(ctx.get(), hash.data(), hash.size(), sig.data(), sig.size()), VESTRA_OK);
            EXPECT_EQ(
                ec_dsa_opt_verify(ctx.get(), comb, nullptr, hash.data(), hash.size(), sig.data(), sig.size()),
                VESTRA_OK);
            // The first hash byte survives any truncation to the order length, so flipping its low
            // bit always changes the value both sides use.
            Bytes badHash = hash;
            badHash[0] ^= 0x01;
            EXPECT_EQ(ec_dsa_verify(ctx.get(), badHash.data(), badHash.size(), sig.data(), sig.size()),
                      VESTRA_E_SIGNATURE);
            // The last byte is the low byte of s.
            Bytes badSig = sig;
            badSig.back() ^= 0x01;
            EXPECT_EQ(ec_dsa_opt_verify(ctx.get(), comb, nullptr, hash.data(), hash.size(), badSig.data(),
                                        badSig.size()),
                      VESTRA_E_SIGNATURE);
        }
        ec_dsa_opt_data_destroy(comb);
    }
}

// A hash above the order (all 0xff on P-192, whose order is below 2^192) is used unreduced.
TEST(EcdsaVerify, HashAboveOrder)
{
    // Index 1 of ecdsaCurves is taken as P-192.
    const Ecdsa c = ecdsaCurves()[1];
    vardo_test::OpensslEcdsaKey key(c.openssl, c.fieldBytes, c.l);
    // The 24 bytes match the 192-bit length, so no truncation applies and the value 2^192 - 1
    // reaches the check whole.
    const Bytes hash(24, 0xff);
    EXPECT_EQ(verifyOnce(c, key.x, key.y, hash, key.sign(hash)), VESTRA_OK);
}

TEST(EcdsaVerify, SignatureForms)
{
    // Index 3 is taken as P-256.
    const Ecdsa p256 = ecdsaCurves()[3];
    vardo_test::OpensslEcdsaKey key(p256.openssl, p256.fieldBytes, p256.l);
    const Bytes hash = oracle::SeededBytes(7).next(32);
    const Bytes sig = key.sign(hash);
    // The signature is r followed by s, 32 bytes each.
    ASSERT_EQ(sig.size(), 64u);
    // padded is 0 || r || 0 || s, 66 bytes. Each half may carry one leading zero byte and still be
    // accepted.
    Bytes padded{0};
    padded.insert(padded.end(), sig.begin(), sig.begin() + 32);
    padded.push_back(0);
    padded.insert(padded.end(), sig.begin() + 32, sig.end());
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, sig), VESTRA_OK);
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, padded), VESTRA_OK);
    // Index 33 is the leading byte of the s half, and a nonzero value there is refused.
    Bytes dirty = padded;
    dirty[33] = 1;
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, dirty), VESTRA_E_SIGNATURE);
    // 63 bytes and the odd 65-byte form, with one zero before r only, are both refused.
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, Bytes(sig.begin(), sig.end() - 1)), VESTRA_E_SIGNATURE);
    Bytes odd = sig;
    odd.insert(odd.begin(), 0);
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, odd), VESTRA_E_SIGNATURE);

    // r and s out of range
    const Bytes q = bytesOf(Mpz(vardo_test::limbsOf(p256.record->order, 4)), 32);
    Bytes rq = sig;
    std::copy(q.begin(), q.end(), rq.begin());
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, rq), VESTRA_E_SIGNATURE);
    Bytes s0 = sig;
    std::fill(s0.begin() + 32, s0.end(), 0);
    EXPECT_EQ(verifyOnce(p256, key.x, key.y, hash, s0), VESTRA_E_SIGNATURE);

    // garbage in the unread leading bytes of the key fields
    Bytes gx = field72(key.x), gy = field72(key.y);
    std::fill(gx.begin(), gx.begin() + 40, 0xa5);
    std::fill(gy.begin(), gy.begin() + 40, 0x5a);
    Ctx ctx(ec_dsa_alloc());
    ASSERT_EQ(ec_dsa_init_verify(ctx.get(), p256.record, gx.data(), gy.data()), VESTRA_OK);
    EXPECT_EQ(ec_dsa_verify(ctx.get(), hash.data(), hash.size(), sig.data(), sig.size()), VESTRA_OK);
}

TEST(EcdsaVerify, P521SignatureLength)
{
    // Index 5 is taken as P-521.
    const Ecdsa c = ecdsaCurves()[5];
    int32_t len = 0;
    ASSERT_EQ(ec_dsa_params_get_sign_len(c.record, &len), VESTRA_OK);
    // 132 = 2 * 66: r and s each take the 66 bytes of a 521-bit value.
    EXPECT_EQ(len, 132);
    vardo_test::OpensslEcdsaKey key(c.openssl, c.fieldBytes, c.l);
    const Bytes hash = oracle::SeededBytes(11).next(64);
    const Bytes sig = key.sign(hash);
    ASSERT_EQ(sig.size(), 132u);
    // 66 bytes hold 528 bits, so the top 7 bits of r and of s are zero and their leading bytes are
    // 0 or 1.
    EXPECT_LE(sig[0], 1);
    EXPECT_LE(sig[66], 1);
    EXPECT_EQ(verifyOnce(c, key.x, key.y, hash, sig), VESTRA_OK);
}

TEST(EcdsaVerify, RefusedKeysAndContexts)
{
    // P-256 again. gx and gy are its base point, which serves as the valid key.
    const Ecdsa c = ecdsaCurves()[3];
    const Mpz p(vardo_test::limbsOf(c.record->p, 4));
    const Bytes gx = bytesOf(Mpz(vardo_test::limbsOf(c.record->x, 4)), 32);
    const Bytes gy = bytesOf(Mpz(vardo_test::limbsOf(c.record->y, 4)), 32);
    const Bytes pb = bytesOf(p, 32);
    Bytes offCurve = gy;
    offCurve.back() ^= 1;
    // Each case gives the coordinates and the error ec_dsa_init_verify must return. x = p is
    // refused as x. y = 0 and y = p are refused as y. The last case is G with the low bit of y
    // flipped, refused as a point.
    const struct
    {
        Bytes x, y;
        uint32_t rc;
    } cases[] = {{pb, gy, VESTRA_E_ECDSA_PUBLIC_X},
                 {gx, Bytes(32, 0), VESTRA_E_ECDSA_PUBLIC_Y},
                 {gx, pb, VESTRA_E_ECDSA_PUBLIC_Y},
                 {gx, offCurve, VESTRA_E_ECDSA_PUBLIC_POINT}};
    Ctx ctx(ec_dsa_alloc());
    // Arbitrary hash and signature. They never reach a check, because the context is refused
    // first.
    const Bytes hash(32, 1), sig(64, 1);
    for (const auto& k : cases) {
        // A good key is loaded first to show that a refused key also discards the one before it.
        // Verification then reports VESTRA_E_WRONG_CONTEXT rather than checking against G.
        ASSERT_EQ(ec_dsa_init_verify(ctx.get(), c.record, field72(gx).data(), field72(gy).data()), VESTRA_OK);
        EXPECT_EQ(ec_dsa_init_verify(ctx.get(), c.record, field72(k.x).data(), field72(k.y).data()), k.rc);
        EXPECT_EQ(ec_dsa_verify(ctx.get(), hash.data(), 32, sig.data(), 64), VESTRA_E_WRONG_CONTEXT);
    }
    // A copy of the record with valid cleared must be refused as a context.
    ecdsa_params bad = *c.record;
    bad.valid = 0;
    EXPECT_EQ(ec_dsa_init_verify(ctx.get(), &bad, field72(gx).data(), field72(gy).data()),
              VESTRA_E_WRONG_CONTEXT);
    // a comb object of another point
    ecdsa_opt_data* other = nullptr;
    // A comb of the curve at index 4 (P-384) is offered to a P-256 context, and ec_dsa_opt_verify
    // must report the mismatch.
    ASSERT_EQ(ec_dsa_params_opt_data_create(&other, ecdsaCurves()[4].record, 4), VESTRA_OK);
    ASSERT_EQ(ec_dsa_init_verify(ctx.get(), c.record, field72(gx).data(), field72(gy).data()), VESTRA_OK);
    EXPECT_EQ(ec_dsa_opt_verify(ctx.get(), other, nullptr, hash.data(), 32, sig.data(), 64),
              VESTRA_E_PRECOMP);
    ec_dsa_opt_data_destroy(other);
    // The test expects freeing a null context to be harmless.
    ec_dsa_free(nullptr);
}

// RFC 6979 A.2.6: the P-384 key pair and the SHA-256 "sample" signature.
const char* const kP384D =
    "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2EDF5";
const char* const kP384Ux =
    "EC3A4E415B4E19A4568618029F427FA5DA9A8BC4AE92E02E06AAE5286B300C64DEF8F0EA9055866064A254515480BC13";
const char* const kP384Uy =
    "8015D9B72D7D57244EA8EF9AC0C621896708A59367F9DFB9F54CA84B3F1C9DB1288B231C3AE0D4FE7344FD2533264720";
const char* const kP384R =
    "21B13D1E013C7FA1392D03C5F99AF8B30C570C6F98D4EA8E354B63A21D3DAA33BDE1E888E63355D92FA2B3C36D8FB2CD";
const char* const kP384S =
    "F3AA443FB107745BF4BD77CB3891674632068A10CA67E3D45DB2266FA7D1FEEBEFDC63ECCD1AC42EC0CB8668A4FA0AB0";

TEST(EcdsaKeys, Rfc6979P384)
{
    // Index 4 is taken as P-384.
    const Ecdsa c = ecdsaCurves()[4];
    // The outputs are filled with 0xee beforehand, so the comparisons show that all 72 bytes are
    // written.
    Bytes x(72, 0xee), y(72, 0xee);
    ASSERT_EQ(ec_dsa_get_public_by_private(c.record, field72(unhex(kP384D)).data(), x.data(), y.data()),
              VESTRA_OK);
    EXPECT_EQ(x, field72(unhex(kP384Ux)));
    EXPECT_EQ(y, field72(unhex(kP384Uy)));
    // A 48-byte coordinate leaves 72 - 48 = 24 leading bytes, and these must come out zero.
    EXPECT_EQ(Bytes(x.begin(), x.begin() + 24), Bytes(24, 0));

    const Bytes hash = oracle::evpDigest("SHA256", Bytes{'s', 'a', 'm', 'p', 'l', 'e'});
    // The signature is r followed by s.
    Bytes sig = unhex(kP384R);
    const Bytes s = unhex(kP384S);
    sig.insert(sig.end(), s.begin(), s.end());
    // OpenSSL checks the vector first, so a failure after it points at the library.
    ASSERT_TRUE(vardo_test::opensslEcdsaVerify(c.openssl, unhex(kP384Ux), unhex(kP384Uy), hash, sig));
    EXPECT_EQ(verifyOnce(c, unhex(kP384Ux), unhex(kP384Uy), hash, sig), VESTRA_OK);

    // the SHA-1 signature the start-up self-test carries
    const Bytes sha1 = oracle::evpDigest("SHA1", Bytes{'s', 'a', 'm', 'p', 'l', 'e'});
    const Bytes sig1 = unhex(
        "EC748D839243D6FBEF4FC5C4859A7DFFD7F3ABDDF72014540C16D73309834FA37B9BA002899F6FDA3A4A9386790D4EB2"
        "A3BCFA947BEEF4732BF247AC17F71676CB31A847B9FF0CBC9C9ED4C1A5B3FACF26F49CA031D4857570CCB5CA4424A443");
    ASSERT_TRUE(vardo_test::opensslEcdsaVerify(c.openssl, unhex(kP384Ux), unhex(kP384Uy), sha1, sig1));
    EXPECT_EQ(verifyOnce(c, unhex(kP384Ux), unhex(kP384Uy), sha1, sig1), VESTRA_OK);
}

// OpenSSL's key pairs on every curve; d = q - 1 gives -G; d = 0 and d = q are refused.
TEST(EcdsaKeys, PublicFromPrivateEveryCurve)
{
    for (const auto& c : ecdsaCurves()) {
        SCOPED_TRACE(c.openssl);
        vardo_test::OpensslEcdsaKey key(c.openssl, c.fieldBytes, c.l);
        Bytes x(72), y(72);
        ASSERT_EQ(ec_dsa_get_public_by_private(c.record, field72(key.priv).data(), x.data(), y.data()),
                  VESTRA_OK);
        EXPECT_EQ(x, field72(key.x));
        EXPECT_EQ(y, field72(key.y));

        // limbs is the record's limb count, used for q, p and G alike.
        const int n = c.record->limbs;
        const Mpz q(vardo_test::limbsOf(c.record->order, n));
        const Mpz p(vardo_test::limbsOf(c.record->p, n));
        const Mpz gy(vardo_test::limbsOf(c.record->y, n));
        // d = q - 1 is -1 mod q, so the key must be -G = (Gx, p - Gy).
        ASSERT_EQ(ec_dsa_get_public_by_private(c.record, field72(bytesOf(q - Mpz::fromUi(1), c.l)).data(),
                                               x.data(), y.data()),
                  VESTRA_OK);
        EXPECT_EQ(x, field72(bytesOf(Mpz(vardo_test::limbsOf(c.record->x, n)), c.fieldBytes)));
        EXPECT_EQ(y, field72(bytesOf(p - gy, c.fieldBytes)));
        // Mpz() is zero. d = 0 and d = q both lie outside 1 to q - 1.
        for (const Mpz& d : {Mpz(), q})
            EXPECT_EQ(
                ec_dsa_get_public_by_private(c.record, field72(bytesOf(d, c.l)).data(), x.data(), y.data()),
                VESTRA_E_PRIVATE_KEY);
    }
}

// Compression on the GOST curves: round trip of keys d*G, parity byte 2, non-square right side.
TEST(GostKeys, CompressionRoundTrip)
{
    oracle::SeededBytes random(77);
    for (const auto& c : vardo_test::allCurves()) {
        // Ids below 32 are the GOST curves.
        if (c.id >= 32)
            continue;
        SCOPED_TRACE(c.name);
        // Byte length of n 64-bit limbs: 32 bytes for 4 limbs, 64 for 8.
        const size_t len = 8 * static_cast<size_t>(c.n);
        const Mpz q(vardo_test::limbsOf(c.q, c.n));
        const Mpz p(vardo_test::limbsOf(c.p, c.n));
        const gost3410ec_params* r256 = nullptr;
        const gost3410ec_2012_params* r512 = nullptr;
        // Four limbs select the 256-bit record and its functions, and any other count selects the
        // 2012 record. The lambdas below choose by which of the two pointers is set.
        if (c.n == 4)
            ASSERT_EQ(gost3410ec_params_get(c.id, &r256), VESTRA_OK);
        else
            ASSERT_EQ(gost3410ec_2012_params_get(c.id, &r512), VESTRA_OK);
        auto pub = [&](const Bytes& d, Bytes& x, Bytes& y) {
            return r256 ? gost3410ec_get_public_by_private(r256, d.data(), x.data(), y.data())
                        : gost3410ec_2012_get_public_by_private(r512, d.data(), x.data(), y.data());
        };
        auto compress = [&](const Bytes& x, const Bytes& y, Bytes& out) {
            return r256 ? gost3410ec_compress_public_key(r256, x.data(), y.data(), out.data())
                        : gost3410ec_2012_compress_public_key(r512, x.data(), y.data(), out.data());
        };
        auto decompress = [&](const Bytes& in, Bytes& x, Bytes& y) {
            return r256 ? gost3410ec_decompress_public_key(r256, in.data(), x.data(), y.data())
                        : gost3410ec_2012_decompress_public_key(r512, in.data(), x.data(), y.data());
        };
        const vardo_test::AffineModel model(c);
        const vardo_test::AffinePoint g{vardo_test::limbsOf(c.x, c.n), vardo_test::limbsOf(c.y, c.n)};
        for (int i = 0; i < 3; ++i) {
            // Reduces mod q - 1 and adds one, so d lies in 1 to q - 1 and is never zero.
            const Mpz d = Mpz::fromBytes(random.next(len)) % (q - Mpz::fromUi(1)) + Mpz::fromUi(1);
            // packed holds len + 1 bytes: a parity byte followed by x.
            Bytes x(len), y(len), packed(len + 1), x2(len), y2(len);
            ASSERT_EQ(pub(bytesOf(d, len), x, y), VESTRA_OK);
            const vardo_test::AffinePoint expect = model.multiply(d, g);
            EXPECT_EQ(x, bytesOf(expect.x, len));
            EXPECT_EQ(y, bytesOf(expect.y, len));
            ASSERT_EQ(compress(x, y, packed), VESTRA_OK);
            // The parity byte is the low bit of y, taken from its last, least significant byte.
            EXPECT_EQ(packed[0], y.back() & 1);
            ASSERT_EQ(decompress(packed, x2, y2), VESTRA_OK);
            EXPECT_EQ(x2, x);
            EXPECT_EQ(y2, y);
            // A parity byte of 2 must be refused.
            packed[0] = 2;
            EXPECT_EQ(decompress(packed, x2, y2), VESTRA_E_GOST_DECOMPRESS);
        }
        // the first x above 1 whose right side is not a square modulo p
        const Mpz a(vardo_test::limbsOf(c.a, c.n)), b(vardo_test::limbsOf(c.b, c.n));
        // Tries x = 2, 3, ... and stops at the first x whose x^3 + a x + b has Legendre symbol -1,
        // so that no y exists for it.
        for (unsigned long v = 2;; ++v) {
            const Mpz x = Mpz::fromUi(v);
            Mpz t = ((x * x + a) * x + b) % p;
            if (mpz_legendre(t.get(), Mpz(p).get()) == -1) {
                Bytes in{0};
                const Bytes xb = bytesOf(x, len);
                in.insert(in.end(), xb.begin(), xb.end());
                Bytes x2(len), y2(len);
                EXPECT_EQ(decompress(in, x2, y2), VESTRA_E_GOST_DECOMPRESS);
                // x2 already holds the input x when no square root is found.
                EXPECT_EQ(x2, xb);
                break;
            }
        }
        Bytes x(len), y(len), out(len + 1);
        // d = q - 1 gives -G, so y = p - Gy. This x and y then serve as a valid point for the
        // refusals below.
        ASSERT_EQ(pub(bytesOf(q - Mpz::fromUi(1), len), x, y), VESTRA_OK);
        EXPECT_EQ(y, bytesOf(p - Mpz(vardo_test::limbsOf(c.y, c.n)), len));
        EXPECT_EQ(pub(bytesOf(q, len), x, y), VESTRA_E_PRIVATE_KEY);
        // x = p is refused as x, y = 0 is refused as y, and y with its low bit flipped is refused
        // as not on the curve.
        EXPECT_EQ(compress(bytesOf(p, len), y, out), VESTRA_E_GOST_PUBLIC_X);
        EXPECT_EQ(compress(x, Bytes(len, 0), out), VESTRA_E_GOST_PUBLIC_Y);
        Bytes off = y;
        off.back() ^= 1;
        EXPECT_EQ(compress(x, off, out), VESTRA_E_GOST_PUBLIC_POINT);
    }
}

} // namespace

} // namespace crypto_ecdsa_test
