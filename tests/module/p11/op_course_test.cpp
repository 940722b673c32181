// The course of a cryptographic operation through the built library, for every kind on slot 0 and on
// the card bench: an operation goes either by its one-part call or by parts, never both; every call
// ends it except CKR_BUFFER_TOO_SMALL, a successful size query and a successful Update; a missing
// length pointer is CKR_ARGUMENTS_BAD and ends it too. Results are judged by OpenSSL (its GOST
// engine for the card's signatures), never by the module itself.

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/CardKeyBench.h"
#include "tests/module/p11/SoftSlot.h"

namespace p11_op_course_test {

namespace {

using oracle::Bytes;

// The calls a table step makes on an operation.
enum class Step {
    Init,     // the Init call again: CKR_OK once the operation ended, CKR_OPERATION_ACTIVE while it runs
    OneQuery, // the one-part call with a null output and a length
    OneShort, // the one-part call with a one-byte output
    OneNoLen, // the one-part call with an output and no length pointer (C_Verify: no signature)
    One,      // the one-part call over the data with room for the result, which is checked
    Update,   // one Update with all the data
    FinalQuery,
    FinalNoLen, // the Final call with neither output nor length pointer (C_VerifyFinal: no signature)
    Final,      // the Final call with room for the result, which is checked
};

// One kind of operation in a session, over a fixed message.
struct Operation
{
    std::string name;
    bool output; // its one-part and Final calls write a result (all but verification)
    std::function<CK_RV()> init;
    std::function<CK_RV(CK_BYTE*, CK_ULONG*)> one; // over the data
    std::function<CK_RV()> update;                 // all the data
    std::function<CK_RV(CK_BYTE*, CK_ULONG*)> final;
    std::function<bool(const Bytes&)> rightOne;   // the one-part result for the data
    std::function<bool(const Bytes&)> rightFinal; // the Final result after the data came as one part
};

struct Course
{
    const char* name;
    std::vector<std::pair<Step, CK_RV>> steps;
};

// Every course starts after Init and ends with the Init call, which tells whether the operation ended.
const std::vector<Course>& courses()
{
    static const std::vector<Course> table = {
        {"a one-part size query, then a Final, refused and ended",
         {{Step::OneQuery, CKR_OK}, {Step::Final, CKR_OPERATION_NOT_INITIALIZED}, {Step::Init, CKR_OK}}},
        {"a one-part size query, then an Update, refused and ended",
         {{Step::OneQuery, CKR_OK}, {Step::Update, CKR_OPERATION_NOT_INITIALIZED}, {Step::Init, CKR_OK}}},
        {"an Update, then a one-part call, refused and ended",
         {{Step::Update, CKR_OK}, {Step::One, CKR_OPERATION_NOT_INITIALIZED}, {Step::Init, CKR_OK}}},
        {"an Update, then a one-part size query, refused and ended",
         {{Step::Update, CKR_OK}, {Step::OneQuery, CKR_OPERATION_NOT_INITIALIZED}, {Step::Init, CKR_OK}}},
        {"a Final size query, then a one-part call, refused and ended",
         {{Step::FinalQuery, CKR_OK}, {Step::One, CKR_OPERATION_NOT_INITIALIZED}, {Step::Init, CKR_OK}}},
        {"a one-part call without length pointer ends the operation",
         {{Step::OneNoLen, CKR_ARGUMENTS_BAD},
          {Step::One, CKR_OPERATION_NOT_INITIALIZED},
          {Step::Init, CKR_OK}}},
        {"a Final without length pointer ends the operation",
         {{Step::Update, CKR_OK},
          {Step::FinalNoLen, CKR_ARGUMENTS_BAD},
          {Step::Final, CKR_OPERATION_NOT_INITIALIZED},
          {Step::Init, CKR_OK}}},
        {"size queries and a short buffer keep the one-part operation, which answers for its data",
         {{Step::OneQuery, CKR_OK},
          {Step::Init, CKR_OPERATION_ACTIVE},
          {Step::OneShort, CKR_BUFFER_TOO_SMALL},
          {Step::OneQuery, CKR_OK},
          {Step::One, CKR_OK},
          {Step::Init, CKR_OK}}},
        {"parts with size queries answer for the data",
         {{Step::Update, CKR_OK},
          {Step::FinalQuery, CKR_OK},
          {Step::Init, CKR_OPERATION_ACTIVE},
          {Step::Final, CKR_OK},
          {Step::Init, CKR_OK}}},
        {"the one-part call alone", {{Step::One, CKR_OK}, {Step::Init, CKR_OK}}},
        {"a Final alone ends the operation",
         {{Step::Update, CKR_OK}, {Step::Final, CKR_OK}, {Step::Init, CKR_OK}}},
    };
    return table;
}

bool writesOutput(Step s)
{
    return s == Step::OneQuery || s == Step::OneShort || s == Step::FinalQuery;
}

// Runs every course on the operation; each starts with Init and must leave nothing running.
void runCourses(const Operation& op)
{
    SCOPED_TRACE(op.name);
    for (const Course& course : courses()) {
        bool applies = true;
        for (const auto& step : course.steps) {
            applies = applies && (op.output || !writesOutput(step.first));
        }
        if (!applies) {
            continue;
        }
        SCOPED_TRACE(course.name);
        ASSERT_EQ(op.init(), CKR_OK);
        int index = 0;
        for (const auto& [step, expected] : course.steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            Bytes out(512, 0xEE);
            CK_ULONG length = out.size();
            CK_RV rv = CKR_GENERAL_ERROR;
            switch (step) {
            case Step::Init:
                rv = op.init();
                break;
            case Step::OneQuery:
                length = 0;
                rv = op.one(nullptr, &length);
                if (rv == CKR_OK) {
                    EXPECT_NE(length, 0u);
                }
                break;
            case Step::OneShort:
                length = 1;
                rv = op.one(out.data(), &length);
                break;
            case Step::OneNoLen:
                rv = op.one(out.data(), nullptr);
                break;
            case Step::One:
                rv = op.one(out.data(), &length);
                if (rv == CKR_OK) {
                    out.resize(length);
                    EXPECT_TRUE(op.rightOne(out)) << oracle::hex(out);
                }
                break;
            case Step::Update:
                rv = op.update();
                break;
            case Step::FinalQuery:
                rv = op.final(nullptr, &length);
                break;
            case Step::FinalNoLen:
                rv = op.final(nullptr, nullptr);
                break;
            case Step::Final:
                rv = op.final(out.data(), &length);
                if (rv == CKR_OK) {
                    out.resize(length);
                    EXPECT_TRUE(op.rightFinal(out)) << oracle::hex(out);
                }
                break;
            }
            EXPECT_EQ(rv, expected);
        }
        // The closing Init started an operation: the one-part call ends it for the next course.
        CK_ULONG length = 512;
        Bytes out(512);
        EXPECT_EQ(op.one(out.data(), &length), CKR_OK);
    }
}

const Bytes& message()
{
    static const Bytes data = oracle::SeededBytes(0x0C0A5E).next(96);
    return data;
}

CK_BYTE* mut(const Bytes& b)
{
    return const_cast<CK_BYTE*>(b.data());
}

// Digests of the session with OpenSSL's digest of that name as the judge.
Operation digestOperation(CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s, CK_MECHANISM_TYPE mechanism,
                          const std::string& evpName)
{
    const Bytes expected = oracle::evpDigest(evpName, message());
    auto right = [expected](const Bytes& out) { return out == expected; };
    return {
        "digest " + evpName,
        true,
        [=] {
            CK_MECHANISM m{mechanism, nullptr, 0};
            return p->C_DigestInit(s, &m);
        },
        [=](CK_BYTE* out, CK_ULONG* n) { return p->C_Digest(s, mut(message()), message().size(), out, n); },
        [=] { return p->C_DigestUpdate(s, mut(message()), message().size()); },
        [=](CK_BYTE* out, CK_ULONG* n) { return p->C_DigestFinal(s, out, n); },
        right,
        right};
}

// Signing (or MACs) of the session by the mechanism and key; `right` judges the result.
Operation signOperation(const std::string& name, CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s,
                        CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                        const std::function<bool(const Bytes&)>& right)
{
    return {
        name,
        true,
        [=] {
            CK_MECHANISM m{mechanism, nullptr, 0};
            return p->C_SignInit(s, &m, key);
        },
        [=](CK_BYTE* out, CK_ULONG* n) { return p->C_Sign(s, mut(message()), message().size(), out, n); },
        [=] { return p->C_SignUpdate(s, mut(message()), message().size()); },
        [=](CK_BYTE* out, CK_ULONG* n) { return p->C_SignFinal(s, out, n); },
        right,
        right};
}

// Verification of the signature over the message by the mechanism and key: the verdict stands for
// the result, CKR_OK only for the right signature of the data given.
Operation verifyOperation(const std::string& name, CK_FUNCTION_LIST* p, CK_SESSION_HANDLE s,
                          CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, const Bytes& signature)
{
    return {name,
            false,
            [=] {
                CK_MECHANISM m{mechanism, nullptr, 0};
                return p->C_VerifyInit(s, &m, key);
            },
            [=](CK_BYTE*, CK_ULONG* n) {
                return p->C_Verify(s, mut(message()), message().size(), n != nullptr ? mut(signature) : nullptr,
                                   signature.size());
            },
            [=] { return p->C_VerifyUpdate(s, mut(message()), message().size()); },
            [=](CK_BYTE*, CK_ULONG* n) {
                return p->C_VerifyFinal(s, n != nullptr ? mut(signature) : nullptr, signature.size());
            },
            [](const Bytes&) { return true; },
            [](const Bytes&) { return true; }};
}

// ---- slot 0 -------------------------------------------------------------------------------------

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Bytes pkeyNumber(EVP_PKEY* pkey, const char* name)
{
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// An RSA PKCS#1 v1.5 signature of OpenSSL over the SHA-256 of the data.
Bytes rsaSign(EVP_PKEY* pkey, const Bytes& data)
{
    const Bytes digest = oracle::evpDigest("SHA256", data);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_sign(ctx, nullptr, &length, digest.data(), digest.size()), 1);
    Bytes out(length);
    EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &length, digest.data(), digest.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

class SoftOpCourse : public vardo_test::SoftSlotTest
{
protected:
    CK_FUNCTION_LIST* p11() const { return module->list(); }
};

TEST_F(SoftOpCourse, DigestsGoOneWayAndEndAsTheyShould)
{
    runCourses(digestOperation(p11(), session, CKM_SHA256, "SHA256"));
    runCourses(digestOperation(p11(), session, CKM_GOSTR3411_12_256, "md_gost12_256"));
}

TEST_F(SoftOpCourse, VerificationGoesOneWayAndEndsAsItShould)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024), 1);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(ctx, &raw), 1);
    EVP_PKEY_CTX_free(ctx);
    PkeyPtr pkey(raw, EVP_PKEY_free);
    Bytes modulus = pkeyNumber(pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    Bytes exponent = pkeyNumber(pkey.get(), OSSL_PKEY_PARAM_RSA_E);
    CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
    CK_KEY_TYPE type = CKK_RSA;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof(cls)},
                            {CKA_KEY_TYPE, &type, sizeof(type)},
                            {CKA_MODULUS, modulus.data(), modulus.size()},
                            {CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(p11()->C_CreateObject(session, templ, 4, &key), CKR_OK);
    const Bytes signature = rsaSign(pkey.get(), message());
    CK_FUNCTION_LIST* p = p11();
    const CK_SESSION_HANDLE s = session;
    runCourses(verifyOperation("verify RSA", p, s, CKM_SHA256_RSA_PKCS, key, signature));
    // A signature of other data is refused both ways.
    const Bytes other = rsaSign(pkey.get(), Bytes(message().size(), 0));
    CK_MECHANISM m{CKM_SHA256_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(p->C_VerifyInit(s, &m, key), CKR_OK);
    EXPECT_EQ(p->C_Verify(s, mut(message()), message().size(), mut(other), other.size()),
              CKR_SIGNATURE_INVALID);
    ASSERT_EQ(p->C_VerifyInit(s, &m, key), CKR_OK);
    ASSERT_EQ(p->C_VerifyUpdate(s, mut(message()), message().size()), CKR_OK);
    EXPECT_EQ(p->C_VerifyFinal(s, mut(other), other.size()), CKR_SIGNATURE_INVALID);
}

// ---- the card bench -----------------------------------------------------------------------------

const Bytes& magmaKey()
{
    static const Bytes key = oracle::SeededBytes(0x3A63A).next(32);
    return key;
}

const Bytes& hmacKey()
{
    static const Bytes key = oracle::SeededBytes(0x43AC).next(32);
    return key;
}

vardo_test::BlobBytes secretKeyBlob(const std::string& label, CK_KEY_TYPE type, const Bytes& value)
{
    using vardo_test::ulong8;
    return vardo_test::blob({{CKA_CLASS, ulong8(CKO_SECRET_KEY)},
                             {CKA_KEY_TYPE, ulong8(type)},
                             {CKA_LABEL, vardo_test::text(label)},
                             {CKA_VALUE, value},
                             {CKA_ENCRYPT, {1}},
                             {CKA_DECRYPT, {1}}});
}

// The logged-in card with its key pairs, a Magma key and an HMAC key kept as data-file objects.
class CardOpCourse : public vardo_test::CardKeyBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = CardKeyBench::profile();
        p.memory = 65536;
        p.files.push_back({0xD101, secretKeyBlob("magma", CKK_MAGMA, magmaKey())});
        p.files.push_back({0xD102, secretKeyBlob("hmac", CKK_GENERIC_SECRET, hmacKey())});
        return p;
    }

    CK_OBJECT_HANDLE secretKey(const std::string& label) const
    {
        const CK_OBJECT_HANDLE h = findOne(session, CKO_SECRET_KEY, &label);
        EXPECT_NE(h, CK_INVALID_HANDLE) << label;
        return h;
    }

    // Magma-CBC encryption or decryption; OpenSSL's magma-cbc is the judge.
    Operation cipherOperation(bool encrypt) const
    {
        CK_FUNCTION_LIST* p = p11();
        const CK_SESSION_HANDLE s = session;
        const CK_OBJECT_HANDLE key = secretKey("magma");
        static Bytes iv = oracle::SeededBytes(0x1F).next(8);
        const Bytes ciphertext = oracle::evpCipher("magma-cbc", magmaKey(), iv, message(), true);
        const Bytes& input = encrypt ? message() : ciphertext;
        const Bytes expected = encrypt ? ciphertext : message();
        auto initCall = encrypt ? p->C_EncryptInit : p->C_DecryptInit;
        auto oneCall = encrypt ? p->C_Encrypt : p->C_Decrypt;
        auto updateCall = encrypt ? p->C_EncryptUpdate : p->C_DecryptUpdate;
        auto finalCall = encrypt ? p->C_EncryptFinal : p->C_DecryptFinal;
        return {encrypt ? "encrypt Magma-CBC" : "decrypt Magma-CBC",
                true,
                [=] {
                    CK_MECHANISM m{CKM_MAGMA_CBC, iv.data(), static_cast<CK_ULONG>(iv.size())};
                    return initCall(s, &m, key);
                },
                [=](CK_BYTE* out, CK_ULONG* n) { return oneCall(s, mut(input), input.size(), out, n); },
                [=] {
                    Bytes out(input.size());
                    CK_ULONG n = out.size();
                    const CK_RV rv = updateCall(s, mut(input), input.size(), out.data(), &n);
                    EXPECT_TRUE(rv != CKR_OK ||
                                Bytes(out.begin(), out.begin() + static_cast<long>(n)) == expected);
                    return rv;
                },
                [=](CK_BYTE* out, CK_ULONG* n) { return finalCall(s, out, n); },
                [=](const Bytes& out) { return out == expected; },
                [](const Bytes& out) { return out.empty(); }};
    }

    // HMAC-SHA256 signing or verification with the card's secret key; OpenSSL's HMAC is the judge.
    Operation macOperation(bool sign) const
    {
        CK_FUNCTION_LIST* p = p11();
        const CK_SESSION_HANDLE s = session;
        const CK_OBJECT_HANDLE key = secretKey("hmac");
        const Bytes expected = oracle::evpMac("HMAC", "SHA256", hmacKey(), message());
        auto right = [expected](const Bytes& out) { return out == expected; };
        return sign ? signOperation("sign HMAC-SHA256", p, s, CKM_SHA256_HMAC, key, right)
                    : verifyOperation("verify HMAC-SHA256", p, s, CKM_SHA256_HMAC, key, expected);
    }

    // Card signing with host hashing (GOST R 34.10-2012 with Streebog-256); the GOST engine is the judge.
    Operation cardSignOperation() const
    {
        CK_FUNCTION_LIST* p = p11();
        const CK_SESSION_HANDLE s = session;
        const vardo_test::CardKey& k = vardo_test::CARD_KEYS.front();
        const CK_OBJECT_HANDLE key = privateKey(k);
        const Bytes hash = oracle::nettleDigest("streebog256", message());
        auto right = [this, k, hash](const Bytes& signature) {
            return signature.size() == 64 && engineAccepts(k, hash, signature);
        };
        return signOperation("sign GOST R 34.10-2012 with Streebog-256 on the card", p, s,
                             CKM_GOSTR3410_WITH_GOSTR3411_12_256, key, right);
    }
};

TEST_F(CardOpCourse, EveryKindGoesOneWayAndEndsAsItShould)
{
    runCourses(digestOperation(p11(), session, CKM_GOSTR3411_12_256, "md_gost12_256"));
    runCourses(cipherOperation(true));
    runCourses(cipherOperation(false));
    runCourses(macOperation(true));
    runCourses(macOperation(false));
    runCourses(cardSignOperation());
}

} // namespace

} // namespace p11_op_course_test
