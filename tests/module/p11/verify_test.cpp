// Signature verification through the built library on the software-token slot 0, with session
// public-key objects as the core makes them: GOST R 34.10-2001/2012 signatures of OpenSSL's GOST
// engine, ECDSA and RSA PKCS#1 v1.5 signatures of plain OpenSSL, in the PKCS#11 byte orders (GOST and
// EC key values X then Y little-endian, signatures s then r big-endian, GOST hashes little-endian).

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/module/oracle/GostSign.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/DerBuild.h"
#include "tests/module/p11/SoftSlot.h"

namespace p11_verify_test {

namespace {

using oracle::Bytes;

constexpr CK_KEY_TYPE GOST512_KEY = 0xD4321003;
constexpr CK_ATTRIBUTE_TYPE GOST512_PARAMS = 0xD4321004;
constexpr CK_MECHANISM_TYPE GOST512_SIGN = 0xD4321006;
constexpr CK_MECHANISM_TYPE GOST256_STREEBOG = 0xD4321008;
constexpr CK_MECHANISM_TYPE GOST512_STREEBOG = 0xD4321009;

using vardo_test::CPRO_A;
using vardo_test::CPRO_B;
using vardo_test::CPRO_C;
using vardo_test::TC26_256_A;
using vardo_test::TC26_512_A;
using vardo_test::TC26_512_B;
using vardo_test::TC26_512_C;

// One attribute of a template, owning its bytes.
struct Attr
{
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
};

Attr ulongAttr(CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    Bytes bytes(sizeof(value));
    std::memcpy(bytes.data(), &value, sizeof(value));
    return {type, bytes};
}

Bytes bnBytes(const BIGNUM* bn, size_t length)
{
    Bytes out(length);
    EXPECT_EQ(BN_bn2binpad(bn, out.data(), static_cast<int>(length)), static_cast<int>(length));
    return out;
}

Bytes pkeyParam(EVP_PKEY* pkey, const char* name, size_t length)
{
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
    Bytes out = length != 0 ? bnBytes(bn, length) : bnBytes(bn, static_cast<size_t>(BN_num_bytes(bn)));
    BN_free(bn);
    return out;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// OpenSSL's raw signature (EVP_PKEY_sign) over a hash; md, when set, is the digest it names.
Bytes pkeySign(EVP_PKEY* pkey, const Bytes& hash, const EVP_MD* md)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
    if (md != nullptr) {
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
        EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, md), 1);
    }
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_sign(ctx, nullptr, &length, hash.data(), hash.size()), 1);
    Bytes out(length);
    EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &length, hash.data(), hash.size()), 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Sessions on slot 0 with the module's public-key objects.
class SoftVerify : public vardo_test::SoftSlotTest
{
protected:
    CK_OBJECT_HANDLE publicKey(CK_KEY_TYPE type, std::vector<Attr> attrs) const
    {
        attrs.push_back(ulongAttr(CKA_CLASS, CKO_PUBLIC_KEY));
        attrs.push_back(ulongAttr(CKA_KEY_TYPE, type));
        std::vector<CK_ATTRIBUTE> templ;
        for (Attr& a : attrs) {
            templ.push_back({a.type, a.value.data(), static_cast<CK_ULONG>(a.value.size())});
        }
        CK_OBJECT_HANDLE handle = 0;
        EXPECT_EQ((*module)->C_CreateObject(session, templ.data(), templ.size(), &handle), CKR_OK);
        return handle;
    }

    CK_RV init(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes parameter = {}) const
    {
        CK_MECHANISM m{mechanism, parameter.empty() ? nullptr : parameter.data(),
                       static_cast<CK_ULONG>(parameter.size())};
        return (*module)->C_VerifyInit(session, &m, key);
    }

    CK_RV verify(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, Bytes signature) const
    {
        const CK_RV rv = init(mechanism, key);
        if (rv != CKR_OK) {
            return rv;
        }
        data.reserve(1);
        signature.reserve(1);
        return (*module)->C_Verify(session, data.data(), data.size(), signature.data(), signature.size());
    }

    // C_VerifyUpdate over three pieces, then C_VerifyFinal.
    CK_RV verifyInParts(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, Bytes signature) const
    {
        const CK_RV rv = init(mechanism, key);
        if (rv != CKR_OK) {
            return rv;
        }
        const size_t third = data.size() / 3;
        for (int piece = 0; piece < 3; ++piece) {
            const size_t at = static_cast<size_t>(piece) * third;
            const size_t n = piece == 2 ? data.size() - at : third;
            const CK_RV update = (*module)->C_VerifyUpdate(session, data.data() + at, n);
            if (update != CKR_OK) {
                return update;
            }
        }
        return (*module)->C_VerifyFinal(session, signature.data(), signature.size());
    }

};

Bytes flipped(Bytes data, size_t bit)
{
    data[bit / 8 % data.size()] ^= static_cast<uint8_t>(1u << (bit % 8));
    return data;
}

struct GostRow
{
    const char* algorithm;
    const char* paramset;
    const Bytes& oid;
    bool is512;
};

const std::vector<GostRow>& gostRows()
{
    static const std::vector<GostRow> rows = {
        {"gost2001", "A", CPRO_A, false},        {"gost2001", "B", CPRO_B, false},
        {"gost2001", "C", CPRO_C, false},        {"gost2012_256", "TCA", TC26_256_A, false},
        {"gost2012_512", "A", TC26_512_A, true}, {"gost2012_512", "B", TC26_512_B, true},
        {"gost2012_512", "C", TC26_512_C, true},
    };
    return rows;
}

// The PKCS#11 value of an engine key: X then Y, each little-endian.
Bytes gostValue(const oracle::EngineGostKey& key)
{
    Bytes value = oracle::reversed(key.x());
    const Bytes y = oracle::reversed(key.y());
    value.insert(value.end(), y.begin(), y.end());
    return value;
}

TEST_F(SoftVerify, GostSignaturesOfTheEngineVerifyOnEveryParameterSet)
{
    oracle::SeededBytes random(0x6057);
    for (const GostRow& row : gostRows()) {
        SCOPED_TRACE(std::string(row.algorithm) + " " + row.paramset);
        oracle::EngineGostKey key(row.algorithm, row.paramset);
        const CK_OBJECT_HANDLE handle =
            publicKey(row.is512 ? GOST512_KEY : CKK_GOSTR3410,
                      {{row.is512 ? GOST512_PARAMS : CKA_GOSTR3410_PARAMS, row.oid}, {CKA_VALUE, gostValue(key)}});
        const size_t length = row.is512 ? 64 : 32;
        const CK_MECHANISM_TYPE hashSign = row.is512 ? GOST512_SIGN : CKM_GOSTR3410;
        for (int round = 0; round < 3; ++round) {
            const Bytes hash = random.next(length); // the caller's order: a little-endian number
            const Bytes signature = oracle::EngineGostKey::toEngineSignature(key.sign(oracle::reversed(hash)).signature);
            ASSERT_TRUE(key.engineVerify(hash, signature));
            EXPECT_EQ(verify(hashSign, handle, hash, signature), CKR_OK);
            EXPECT_EQ(verify(hashSign, handle, hash, flipped(signature, random.below(signature.size() * 8))),
                      CKR_SIGNATURE_INVALID);
            EXPECT_EQ(verify(hashSign, handle, flipped(hash, random.below(hash.size() * 8)), signature),
                      CKR_SIGNATURE_INVALID);
        }
        // Over data: the Streebog digest of the data, as OpenSSL computes it, is the signed hash.
        const Bytes data = random.next(300);
        const Bytes digest = oracle::evpDigest(row.is512 ? "md_gost12_512" : "md_gost12_256", data);
        const Bytes signature = oracle::EngineGostKey::toEngineSignature(key.sign(oracle::reversed(digest)).signature);
        const CK_MECHANISM_TYPE dataSign = row.is512 ? GOST512_STREEBOG : GOST256_STREEBOG;
        EXPECT_EQ(verify(dataSign, handle, data, signature), CKR_OK);
        EXPECT_EQ(verifyInParts(dataSign, handle, data, signature), CKR_OK);
        EXPECT_EQ(verifyInParts(dataSign, handle, flipped(data, 77), signature), CKR_SIGNATURE_INVALID);
    }
}

TEST_F(SoftVerify, GostKeysAndSignaturesOfTheWrongShapeAreRefused)
{
    oracle::EngineGostKey key("gost2001", "B");
    oracle::SeededBytes random(0xbad);
    const Bytes hash = random.next(32);
    const Bytes signature = oracle::EngineGostKey::toEngineSignature(key.sign(oracle::reversed(hash)).signature);

    // A key without parameter attribute gets CryptoPro B written into it (GOST keys cannot be made
    // without one, so an EC key shows it; CryptoPro B does not suit ECDSA).
    const CK_OBJECT_HANDLE bare = publicKey(CKK_EC, {{CKA_VALUE, gostValue(key)}});
    EXPECT_NE(verify(CKM_ECDSA, bare, hash, signature), CKR_OK);
    Bytes written(16);
    CK_ATTRIBUTE read{CKA_EC_PARAMS, written.data(), static_cast<CK_ULONG>(written.size())};
    ASSERT_EQ((*module)->C_GetAttributeValue(session, bare, &read, 1), CKR_OK);
    written.resize(read.ulValueLen);
    EXPECT_EQ(oracle::hex(written), oracle::hex(CPRO_B));

    const CK_OBJECT_HANDLE two =
        publicKey(CKK_GOSTR3410, {{CKA_GOSTR3410_PARAMS, CPRO_B}, {CKA_EC_PARAMS, CPRO_B}, {CKA_VALUE, gostValue(key)}});
    EXPECT_EQ(init(CKM_GOSTR3410, two), CKR_KEY_TYPE_INCONSISTENT);

    const CK_OBJECT_HANDLE handle =
        publicKey(CKK_GOSTR3410, {{CKA_GOSTR3410_PARAMS, CPRO_B}, {CKA_VALUE, gostValue(key)}});
    // A 63-byte signature ends the operation.
    EXPECT_EQ(verify(CKM_GOSTR3410, handle, hash, Bytes(signature.begin(), signature.end() - 1)),
              CKR_SIGNATURE_LEN_RANGE);
    Bytes copy = hash;
    Bytes sig = signature;
    EXPECT_EQ((*module)->C_Verify(session, copy.data(), copy.size(), sig.data(), sig.size()),
              CKR_OPERATION_NOT_INITIALIZED);
    // A 64-byte hash on a 256-bit key.
    EXPECT_EQ(verify(CKM_GOSTR3410, handle, random.next(64), signature), CKR_SIGNATURE_INVALID);
    // No multi-part operation without a host digest; the operation ends.
    ASSERT_EQ(init(CKM_GOSTR3410, handle), CKR_OK);
    EXPECT_EQ((*module)->C_VerifyUpdate(session, copy.data(), copy.size()), CKR_FUNCTION_FAILED);
    EXPECT_EQ((*module)->C_VerifyFinal(session, sig.data(), sig.size()), CKR_OPERATION_NOT_INITIALIZED);
    // A second init while one is active leaves the first untouched.
    ASSERT_EQ(init(CKM_GOSTR3410, handle), CKR_OK);
    EXPECT_EQ(init(CKM_GOSTR3410, handle), CKR_OPERATION_ACTIVE);
    EXPECT_EQ((*module)->C_Verify(session, copy.data(), copy.size(), sig.data(), sig.size()), CKR_OK);
    // Parameters: none for the hash mechanism, a start vector for the data one.
    EXPECT_EQ(init(CKM_GOSTR3410, handle, Bytes(32, 1)), CKR_MECHANISM_PARAM_INVALID);
    ASSERT_EQ(init(GOST256_STREEBOG, handle, Bytes(32, 1)), CKR_OK);
    EXPECT_EQ((*module)->C_Verify(session, copy.data(), copy.size(), sig.data(), sig.size()), CKR_SIGNATURE_INVALID);
    // The 512-bit mechanisms refuse a 256-bit key; a private-key handle tag is refused outright.
    EXPECT_EQ(init(GOST512_SIGN, handle), CKR_MECHANISM_INVALID);
    EXPECT_EQ(init(CKM_GOSTR3410, 0x8000000000000001ULL), CKR_KEY_HANDLE_INVALID);
    const CK_OBJECT_HANDLE noVerify = publicKey(
        CKK_GOSTR3410, {{CKA_GOSTR3410_PARAMS, CPRO_B}, {CKA_VALUE, gostValue(key)}, {CKA_VERIFY, {CK_FALSE}}});
    EXPECT_EQ(init(CKM_GOSTR3410, noVerify), CKR_KEY_TYPE_INCONSISTENT);
}

struct EcRow
{
    const char* curve;
    const char* oid;
    size_t field;
};

TEST_F(SoftVerify, EcdsaSignaturesOfOpenSslVerifyOnEveryCurve)
{
    static const EcRow rows[] = {
        {"P-192", "06082a8648ce3d030101", 24}, {"P-224", "06052b81040021", 28},
        {"P-256", "06082a8648ce3d030107", 32}, {"P-384", "06052b81040022", 48},
        {"P-521", "06052b81040023", 66},
    };
    oracle::SeededBytes random(0xec);
    for (const EcRow& row : rows) {
        SCOPED_TRACE(row.curve);
        PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", row.curve), EVP_PKEY_free);
        ASSERT_TRUE(pkey);
        Bytes value = oracle::reversed(pkeyParam(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, row.field));
        const Bytes y = oracle::reversed(pkeyParam(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, row.field));
        value.insert(value.end(), y.begin(), y.end());
        const CK_OBJECT_HANDLE handle = publicKey(CKK_EC, {{CKA_EC_PARAMS, oracle::unhex(row.oid)}, {CKA_VALUE, value}});

        const Bytes data = random.next(200);
        const Bytes digest = oracle::evpDigest("SHA256", data);
        const Bytes der = pkeySign(pkey.get(), digest, nullptr);
        const unsigned char* at = der.data();
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size()));
        ASSERT_NE(sig, nullptr);
        Bytes signature = bnBytes(ECDSA_SIG_get0_s(sig), row.field); // s then r
        const Bytes r = bnBytes(ECDSA_SIG_get0_r(sig), row.field);
        signature.insert(signature.end(), r.begin(), r.end());
        ECDSA_SIG_free(sig);

        EXPECT_EQ(verify(CKM_ECDSA, handle, digest, signature), CKR_OK);
        EXPECT_EQ(verify(CKM_ECDSA_SHA256, handle, data, signature), CKR_OK);
        EXPECT_EQ(verifyInParts(CKM_ECDSA_SHA256, handle, data, signature), CKR_OK);
        EXPECT_EQ(verify(CKM_ECDSA, handle, digest, flipped(signature, random.below(signature.size() * 8))),
                  CKR_SIGNATURE_INVALID);
        EXPECT_EQ(verify(CKM_ECDSA, handle, digest, Bytes(signature.begin() + 1, signature.end())),
                  CKR_SIGNATURE_LEN_RANGE);
    }
    // Values that do not fit the two 72-byte fields, odd or empty.
    for (size_t size : {0, 63, 146, 200}) {
        SCOPED_TRACE(size);
        const CK_OBJECT_HANDLE handle =
            publicKey(CKK_EC, {{CKA_EC_PARAMS, oracle::unhex(rows[2].oid)}, {CKA_VALUE, Bytes(size, 7)}});
        EXPECT_EQ(init(CKM_ECDSA, handle), CKR_KEY_SIZE_RANGE);
    }
}

TEST_F(SoftVerify, RsaPkcs1SignaturesOfOpenSslVerify)
{
    oracle::SeededBytes random(0x25a);
    for (unsigned bits : {1024u, 2048u}) {
        for (unsigned exponent : {3u, 65537u}) {
            SCOPED_TRACE(std::to_string(bits) + " e=" + std::to_string(exponent));
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
            ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
            ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)), 1);
            BIGNUM* e = BN_new();
            BN_set_word(e, exponent);
            ASSERT_EQ(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e), 1);
            BN_free(e);
            EVP_PKEY* raw = nullptr;
            ASSERT_EQ(EVP_PKEY_keygen(ctx, &raw), 1);
            EVP_PKEY_CTX_free(ctx);
            PkeyPtr pkey(raw, EVP_PKEY_free);
            const Bytes modulus = pkeyParam(pkey.get(), OSSL_PKEY_PARAM_RSA_N, bits / 8);
            const Bytes publicExponent = pkeyParam(pkey.get(), OSSL_PKEY_PARAM_RSA_E, 0);
            const CK_OBJECT_HANDLE handle =
                publicKey(CKK_RSA, {{CKA_VALUE, modulus}, {CKA_PUBLIC_EXPONENT, publicExponent}});

            const Bytes data = random.next(500);
            const Bytes digest = oracle::evpDigest("SHA256", data);
            const Bytes signature = pkeySign(pkey.get(), digest, EVP_sha256());
            EXPECT_EQ(verify(CKM_SHA256_RSA_PKCS, handle, data, signature), CKR_OK);
            EXPECT_EQ(verifyInParts(CKM_SHA256_RSA_PKCS, handle, data, signature), CKR_OK);
            EXPECT_EQ(verify(CKM_RSA_PKCS, handle, digest, signature), CKR_OK);
            EXPECT_EQ(verify(CKM_SHA256_RSA_PKCS, handle, data, flipped(signature, random.below(bits))),
                      CKR_SIGNATURE_INVALID);
            EXPECT_EQ(verify(CKM_SHA512_RSA_PKCS, handle, data, signature), CKR_SIGNATURE_INVALID);
            // The modulus in CKA_MODULUS, as most callers store it.
            const CK_OBJECT_HANDLE usual =
                publicKey(CKK_RSA, {{CKA_MODULUS, modulus}, {CKA_PUBLIC_EXPONENT, publicExponent}});
            EXPECT_EQ(verify(CKM_SHA256_RSA_PKCS, usual, data, signature), CKR_OK);
        }
    }
    const Bytes modulus = random.next(128);
    const CK_OBJECT_HANDLE oddExponent =
        publicKey(CKK_RSA, {{CKA_VALUE, modulus}, {CKA_PUBLIC_EXPONENT, oracle::unhex("01000001")}});
    EXPECT_EQ(init(CKM_SHA256_RSA_PKCS, oddExponent), CKR_MECHANISM_PARAM_INVALID);
    const CK_OBJECT_HANDLE shortModulus =
        publicKey(CKK_RSA, {{CKA_VALUE, random.next(125)}, {CKA_PUBLIC_EXPONENT, oracle::unhex("010001")}});
    EXPECT_EQ(init(CKM_SHA256_RSA_PKCS, shortModulus), CKR_MECHANISM_INVALID);
}

} // namespace

} // namespace p11_verify_test
