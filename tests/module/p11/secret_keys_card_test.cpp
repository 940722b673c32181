// C_GenerateKey, C_WrapKey and C_UnwrapKey through the built library on the card bench. Known keys
// come from PBKDF2 (OpenSSL recomputes them); every blob is recomputed with libgcrypt's GOST 28147-89
// (ECB of the key under the KEK, IMIT with the UKM as IV), so the module's own library never judges
// itself.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <gcrypt.h>

#include <string>
#include <vector>

#include "module/cryptoki.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_secret_keys_card_test {

namespace {

using oracle::Bytes;

// The PRF codes go in Pbkd2Params::prf. The UKM-drawing wrap mechanism rejects any parameter and
// writes a UKM of its own choosing into the first 8 bytes of each blob.
constexpr CK_ULONG PRF_STREEBOG_256 = 0xD4321002UL;
constexpr CK_ULONG PRF_STREEBOG_512 = 0xD4321003UL;
constexpr CK_ULONG PRF_GOST94 = 2;
constexpr CK_ULONG WRAP_UKM_MECHANISM = 0xA3A00071UL;

// Copies the characters byte for byte, with no terminator, so a PIN or salt of n characters gives
// n bytes.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// CK_PKCS5_PBKD2_PARAMS2: nine CK_ULONG or pointer fields.
struct Pbkd2Params
{
    // A salt source of 1 is the only one accepted. PasswordParametersAreChecked expects 2 to give
    // CKR_ARGUMENTS_BAD.
    CK_ULONG saltSource = 1;
    const void* salt = nullptr;
    CK_ULONG saltLength = 0;
    CK_ULONG iterations = 1;
    CK_ULONG prf = PRF_STREEBOG_256;
    const void* prfData = nullptr;
    CK_ULONG prfDataLength = 0;
    const void* password = nullptr;
    CK_ULONG passwordLength = 0;
};
// Nine 8-byte fields make 72 bytes on a 64-bit build. PasswordParametersAreChecked passes sizeof -
// 8 (64) to show that a short parameter length is refused.
static_assert(sizeof(Pbkd2Params) == 72);

class SecretKeys : public vardo_test::TokenBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Every test works on the first slot listed with a token present.
        session = open(slots(true).at(0));
    }

    void loginUser() { ASSERT_EQ(login(session, CKU_USER, vardo_test::USER_PIN), CKR_OK); }

    // The template is taken by value. Callers may then pass braced lists of attributes whose
    // pValue points at locals that outlive the call.
    CK_RV generate(CK_MECHANISM_TYPE mechanism, std::vector<CK_ATTRIBUTE> templ, CK_OBJECT_HANDLE* key,
                   const void* parameter = nullptr, CK_ULONG parameterLength = 0) const
    {
        CK_MECHANISM m{mechanism, const_cast<void*>(parameter), parameterLength};
        CK_ATTRIBUTE none{};
        // An empty vector's data() may be null. In that case a zeroed attribute is passed with a
        // count of zero, so the module always gets a non-null template pointer.
        return p11()->C_GenerateKey(session, &m, templ.empty() ? &none : templ.data(), templ.size(), key);
    }

    // A GOST 28147-89 key from PBKDF2 over a password and salt, allowed to wrap and to be wrapped.
    CK_OBJECT_HANDLE passwordKey(const std::string& password, const std::string& salt, CK_ULONG iterations,
                                 const Bytes& sboxOid = {}, CK_RV* rv = nullptr, CK_ULONG prf = PRF_STREEBOG_256)
    {
        const Bytes p = text(password);
        const Bytes s = text(salt);
        Pbkd2Params params;
        params.salt = s.data();
        params.saltLength = s.size();
        params.iterations = iterations;
        params.prf = prf;
        params.password = p.data();
        params.passwordLength = p.size();
        // CKA_WRAP and CKA_UNWRAP let the key act as a KEK. CKA_EXTRACTABLE lets it be wrapped,
        // which is the only way these tests can check its value.
        std::vector<CK_ATTRIBUTE> templ = {{CKA_KEY_TYPE, &gost, sizeof(gost)},
                                           {CKA_WRAP, &yes, 1},
                                           {CKA_UNWRAP, &yes, 1},
                                           {CKA_EXTRACTABLE, &yes, 1}};
        // Without an OID the module's default KEK S-box set applies. The expected blobs for such
        // keys use 1.2.643.2.2.30.1.
        if (!sboxOid.empty()) {
            templ.push_back({CKA_GOST28147_PARAMS, const_cast<uint8_t*>(sboxOid.data()), sboxOid.size()});
        }
        CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
        const CK_RV result = generate(CKM_PKCS5_PBKD2, templ, &key, &params, sizeof(params));
        // With rv given, the caller checks the result itself and may expect a failure. Without it,
        // any result other than CKR_OK fails the test, and the returned handle stays
        // CK_INVALID_HANDLE.
        if (rv != nullptr) {
            *rv = result;
        } else {
            EXPECT_EQ(result, CKR_OK);
        }
        return key;
    }

    CK_RV wrap(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE kek, CK_OBJECT_HANDLE key, Bytes* out,
               const Bytes& ukm = {}, CK_ULONG room = 44) const
    {
        // An empty UKM passes a null pointer with a zero length, as the plain wrap mechanism
        // expects. A non-empty one passes its 8 bytes as the parameter.
        CK_MECHANISM m{mechanism, ukm.empty() ? nullptr : const_cast<uint8_t*>(ukm.data()), ukm.size()};
        // The buffer is filled with 0xEE first. Any byte the module does not write stays visible.
        // For example, room 64 leaves bytes 44 to 63 at 0xEE.
        out->assign(room, 0xEE);
        CK_ULONG length = room;
        const CK_RV rv = p11()->C_WrapKey(session, &m, kek, key, out->data(), &length);
        // The length is recorded even when the call fails. That way CKR_BUFFER_TOO_SMALL can be
        // checked to report the 44 bytes needed. This is why wrappedLength is mutable while wrap
        // is const.
        wrappedLength = length;
        return rv;
    }

    CK_RV unwrap(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE kek, Bytes blob, CK_OBJECT_HANDLE* key) const
    {
        CK_MECHANISM m{mechanism, nullptr, 0};
        // The template makes the unwrapped key extractable again, so the tests can rewrap it and
        // compare it with a known blob.
        CK_BBOOL extractable = CK_TRUE;
        CK_ATTRIBUTE templ[] = {{CKA_EXTRACTABLE, &extractable, 1}};
        return p11()->C_UnwrapKey(session, &m, kek, blob.data(), blob.size(), templ, 1, key);
    }

    // The RFC 4357 wrap of key under kek with the S-box set named by its OID, by libgcrypt.
    static Bytes gcryptWrap(const Bytes& kek, const Bytes& key, const Bytes& ukm, const std::string& sbox)
    {
        // The blob is the UKM, then the ECB encryption of the 32-byte key under the KEK, then the
        // IMIT computed with the UKM as IV. An 8-byte UKM, 32 encrypted bytes and a 4-byte IMIT
        // make the 44 bytes that the wrap tests expect.
        Bytes blob = ukm;
        const Bytes encrypted = oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, kek, {}, key,
                                                     true, sbox);
        const Bytes mac = oracle::gcryptImit(kek, key, sbox, ukm);
        blob.insert(blob.end(), encrypted.begin(), encrypted.end());
        blob.insert(blob.end(), mac.begin(), mac.end());
        return blob;
    }

    Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, CK_RV* rv = nullptr) const
    {
        return attributeValue(session, object, type, rv);
    }

    CK_ULONG number(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        const Bytes v = attribute(object, type);
        // All ones marks an attribute that could not be read or has an unexpected size. A failed
        // read never matches a real key type or bit count.
        CK_ULONG n = ~CK_ULONG{0};
        if (v.size() == sizeof(n)) {
            memcpy(&n, v.data(), sizeof(n));
        }
        return n;
    }

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_KEY_TYPE gost = CKK_GOST28147;
    CK_BBOOL yes = CK_TRUE;
    mutable CK_ULONG wrappedLength = 0;
};

TEST_F(SecretKeys, RandomKeysTakeTheirSizeFromTheMechanismAndTheTemplate)
{
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    // Random generation of a secret key needs a user login. Password keys do not, as the tests
    // below show.
    EXPECT_EQ(generate(CKM_AES_KEY_GEN, {}, &key), CKR_USER_NOT_LOGGED_IN);
    loginUser();
    ASSERT_EQ(generate(CKM_AES_KEY_GEN, {}, &key), CKR_OK);
    EXPECT_EQ(number(key, CKA_KEY_TYPE), CKK_AES);
    // No CKA_VALUE_BITS in the template gives a 128-bit AES key.
    EXPECT_EQ(number(key, CKA_VALUE_BITS), 128u);
    EXPECT_EQ(number(key, CKA_CLASS), CKO_SECRET_KEY);
    EXPECT_EQ(attribute(key, CKA_LOCAL), Bytes{CK_TRUE});
    CK_RV rv = CKR_OK;
    // A generated key's value cannot be read back. Only the failing return code is checked.
    attribute(key, CKA_VALUE, &rv);
    EXPECT_NE(rv, CKR_OK);

    CK_ULONG bits = 0;
    CK_OBJECT_CLASS publicKey = CKO_PUBLIC_KEY;
    Bytes value(16, 1);
    CK_ULONG valueLength = 16;
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        CK_ULONG bits; // 0: no CKA_VALUE_BITS
        CK_RV expected;
        CK_KEY_TYPE type;
        CK_ULONG madeBits;
    } rows[] = {
        {CKM_AES_KEY_GEN, 192, CKR_OK, CKK_AES, 192},
        {CKM_AES_KEY_GEN, 256, CKR_OK, CKK_AES, 256},
        {CKM_AES_KEY_GEN, 200, CKR_TEMPLATE_INCONSISTENT, 0, 0},
        {CKM_DES3_KEY_GEN, 0, CKR_OK, CKK_DES3, 168},
        {CKM_DES3_KEY_GEN, 192, CKR_TEMPLATE_INCONSISTENT, 0, 0},
        {CKM_GOST28147_KEY_GEN, 0, CKR_OK, CKK_GOST28147, 256},
        {0xA3A00014UL, 256, CKR_OK, CKK_MAGMA, 256},
        {0xD4321019UL, 0, CKR_OK, CKK_KUZNYECHIK, 256},
        {0xD4321019UL, 128, CKR_TEMPLATE_INCONSISTENT, 0, 0},
        {CKM_GOST28147, 0, CKR_MECHANISM_INVALID, 0, 0},
    };
    for (const auto& row : rows) {
        // bits lives outside the loop, so the attribute pointer stays valid for the whole generate
        // call in each row.
        bits = row.bits;
        std::vector<CK_ATTRIBUTE> templ;
        if (row.bits != 0) {
            templ.push_back({CKA_VALUE_BITS, &bits, sizeof(bits)});
        }
        key = CK_INVALID_HANDLE;
        // On failure the mechanism is printed in hex, which shows the failing row.
        ASSERT_EQ(generate(row.mechanism, templ, &key), row.expected) << std::hex << row.mechanism;
        if (row.expected == CKR_OK) {
            EXPECT_EQ(number(key, CKA_KEY_TYPE), row.type);
            EXPECT_EQ(number(key, CKA_VALUE_BITS), row.madeBits);
        }
    }
    // A value, its length or another class in the template.
    EXPECT_EQ(generate(CKM_AES_KEY_GEN, {{CKA_VALUE, value.data(), value.size()}}, &key), CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(generate(CKM_AES_KEY_GEN, {{CKA_VALUE_LEN, &valueLength, sizeof(valueLength)}}, &key),
              CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(generate(CKM_AES_KEY_GEN, {{CKA_CLASS, &publicKey, sizeof(publicKey)}}, &key),
              CKR_TEMPLATE_INCONSISTENT);
    // A null mechanism with a null template is rejected before any key is made.
    EXPECT_EQ(p11()->C_GenerateKey(session, nullptr, nullptr, 0, &key), CKR_ARGUMENTS_BAD);
}

// The module keeps its hands off the host process's rand(): a caller that seeded it draws the
// sequence it expects after a key generation.
TEST_F(SecretKeys, KeyGenerationLeavesTheProcessRandSequenceAlone)
{
    loginUser();
    // The sequence that seed 1 produces is recorded before any generation. The module's generation
    // must then leave the draws after a second srand(1) unchanged.
    srand(1);
    std::vector<int> expected(8);
    for (int& v : expected) {
        v = rand();
    }
    srand(1);
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(generate(CKM_GOST28147_KEY_GEN, {}, &key), CKR_OK);
    std::vector<int> drawn(8);
    for (int& v : drawn) {
        v = rand();
    }
    EXPECT_EQ(drawn, expected);
}

TEST_F(SecretKeys, PasswordKeysEqualOpenSslsPbkdf2InAPublicSession)
{
    // No login: PBKDF2 needs none. The keys are checked through their wrap (libgcrypt) below.
    const std::string sbox = "1.2.643.2.2.30.1"; // the CryptoPro GOST R 34.11-94 set, the default KEK set
    // The KEK's value comes from OpenSSL, not the module. Every expected blob below is built from
    // this value.
    const Bytes kekValue = oracle::evpPbkdf2("md_gost12_256", text("password"), text("salt"), 2, 32);
    const CK_OBJECT_HANDLE kek = passwordKey("password", "salt", 2);
    const struct
    {
        CK_ULONG prf;
        const char* digest;
        CK_ULONG iterations;
    } rows[] = {
        {PRF_STREEBOG_256, "md_gost12_256", 1},
        {PRF_STREEBOG_256, "md_gost12_256", 4096},
        {PRF_STREEBOG_512, "md_gost12_512", 1},
        {PRF_GOST94, "md_gost94", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.digest);
        Bytes expected;
        // This row's expected key comes from libgcrypt's PBKDF2 rather than OpenSSL. It uses its
        // own password, which contains a 0x01 byte, and its own salt.
        if (row.prf == PRF_GOST94) {
            // The HMAC over GOST R 34.11-94 with the CryptoPro S-box set: libgcrypt's.
            std::vector<uint8_t> out(32);
            const std::string pw = "pass\x01word";
            // gcry_kdf_derive returns 0 (GPG_ERR_NO_ERROR) on success, and then the 32 bytes in
            // out are the derived key.
            ASSERT_EQ(gcry_kdf_derive(pw.data(), pw.size(), GCRY_KDF_PBKDF2, GCRY_MD_GOSTR3411_CP, "NaCl", 4,
                                      row.iterations, out.size(), out.data()),
                      0u);
            expected.assign(out.begin(), out.end());
            const CK_OBJECT_HANDLE key = passwordKey(pw, "NaCl", row.iterations, {}, nullptr, row.prf);
            Bytes blob;
            ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, key, &blob), CKR_OK);
            // wrap is called without a UKM here, so the blob begins with 8 zero bytes, and the
            // libgcrypt wrap uses the same zero UKM.
            EXPECT_EQ(blob, gcryptWrap(kekValue, expected, Bytes(8, 0), sbox));
            continue;
        }
        expected = oracle::evpPbkdf2(row.digest, text("password"), text("salt"), row.iterations, 32);
        const CK_OBJECT_HANDLE key = passwordKey("password", "salt", row.iterations, {}, nullptr, row.prf);
        // Every PRF gives a 256-bit key, whatever its digest's output size. For Streebog-512 only
        // the first 32 bytes are kept.
        EXPECT_EQ(number(key, CKA_VALUE_BITS), 256u);
        Bytes blob;
        ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, key, &blob), CKR_OK);
        EXPECT_EQ(blob, gcryptWrap(kekValue, expected, Bytes(8, 0), sbox));
    }
    // R 50.1.111-2016: PBKDF2-HMAC-Streebog-512 of "password", "salt", 1 iteration begins so.
    const Bytes published = oracle::unhex("64770af7f748c3b1c9ac831dbcfd85c26111b30a8a657ddc3056b80ca73e040d");
    Bytes blob;
    ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, passwordKey("password", "salt", 1, {}, nullptr, PRF_STREEBOG_512),
                   &blob),
              CKR_OK);
    EXPECT_EQ(blob, gcryptWrap(kekValue, published, Bytes(8, 0), sbox));
}

TEST_F(SecretKeys, PasswordParametersAreChecked)
{
    const Bytes p = text("pw");
    const Bytes s = text("salt");
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    const std::vector<CK_ATTRIBUTE> templ = {{CKA_KEY_TYPE, &gost, sizeof(gost)}};
    // Each call starts from valid parameters, applies a single change and generates. This isolates
    // the check that the change triggers.
    auto with = [&](auto change) {
        Pbkd2Params params;
        params.salt = s.data();
        params.saltLength = s.size();
        params.password = p.data();
        params.passwordLength = p.size();
        change(params);
        return generate(CKM_PKCS5_PBKD2, templ, &key, &params, sizeof(params));
    };
    // The unchanged parameters succeed. The failures below are then due to the single change in
    // each case.
    EXPECT_EQ(with([](Pbkd2Params&) {}), CKR_OK);
    EXPECT_EQ(with([](Pbkd2Params& q) { q.saltSource = 2; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(with([](Pbkd2Params& q) { q.salt = nullptr; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(with([](Pbkd2Params& q) { q.password = nullptr; }), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(with([](Pbkd2Params& q) { q.passwordLength = 0; }), CKR_ARGUMENTS_BAD);
    // An unknown PRF code gives CKR_MECHANISM_INVALID, not CKR_ARGUMENTS_BAD.
    EXPECT_EQ(with([](Pbkd2Params& q) { q.prf = 5; }), CKR_MECHANISM_INVALID);
    // The lock was released: the session still answers.
    EXPECT_EQ(with([](Pbkd2Params&) {}), CKR_OK);
    Pbkd2Params params;
    // The default parameters, which have no salt or password, are given with a length 8 bytes
    // short. The length check alone decides this case.
    EXPECT_EQ(generate(CKM_PKCS5_PBKD2, templ, &key, &params, sizeof(params) - 8), CKR_ARGUMENTS_BAD);
    // The key type must be one of the four secret-key types, the size 256 bits.
    CK_KEY_TYPE des3 = CKK_DES3;
    EXPECT_EQ(generate(CKM_PKCS5_PBKD2, {{CKA_KEY_TYPE, &des3, sizeof(des3)}}, &key, &params, sizeof(params)),
              CKR_TEMPLATE_INCONSISTENT);
    // An empty template names no key type and is refused the same way as a DES3 key type.
    EXPECT_EQ(generate(CKM_PKCS5_PBKD2, {}, &key, &params, sizeof(params)), CKR_TEMPLATE_INCONSISTENT);
}

TEST_F(SecretKeys, WrapsEqualLibgcryptsRfc4357Wrap)
{
    const Bytes kekValue = oracle::evpPbkdf2("md_gost12_256", text("kek"), text("salt"), 1, 32);
    const Bytes keyValue = oracle::evpPbkdf2("md_gost12_256", text("key"), text("salt"), 1, 32);
    // unhex is given a space in the middle of its input. kekA gets the same value as kek, but
    // these bytes as its S-box parameter, so the expected blob changes only by set and UKM.
    const Bytes cpa = oracle::unhex("06072a85030202 1f01");
    const CK_OBJECT_HANDLE kek = passwordKey("kek", "salt", 1);
    const CK_OBJECT_HANDLE kekA = passwordKey("kek", "salt", 1, cpa);
    const CK_OBJECT_HANDLE key = passwordKey("key", "salt", 1);
    Bytes blob;
    ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, key, &blob), CKR_OK);
    EXPECT_EQ(wrappedLength, 44u);
    // With no UKM given, the plain mechanism writes a zero UKM into the first 8 bytes.
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 8), Bytes(8, 0));
    EXPECT_EQ(blob, gcryptWrap(kekValue, keyValue, Bytes(8, 0), "1.2.643.2.2.30.1"));
    // The KEK's S-box set, and a UKM given as the parameter.
    const Bytes ukm = oracle::unhex("0102030405060708");
    ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kekA, key, &blob, ukm), CKR_OK);
    // kekA's parameter selects the 1.2.643.2.2.31.1 set, and the given UKM is used both as the
    // blob's first 8 bytes and as the IMIT IV.
    EXPECT_EQ(blob, gcryptWrap(kekValue, keyValue, ukm, "1.2.643.2.2.31.1"));

    // Sizes: a larger buffer gets 44 bytes, a short one the length needed, none the length.
    ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, key, &blob, {}, 64), CKR_OK);
    EXPECT_EQ(wrappedLength, 44u);
    // 64 - 44 = 20 bytes past the blob are left as filled.
    EXPECT_EQ(Bytes(blob.begin() + 44, blob.end()), Bytes(20, 0xEE));
    EXPECT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, key, &blob, {}, 43), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(wrappedLength, 44u);
    // A 43-byte buffer gets nothing written. All 43 bytes keep 0xEE, and the needed 44 is
    // reported.
    EXPECT_EQ(blob, Bytes(43, 0xEE));
    CK_MECHANISM m{CKM_GOST28147_KEY_WRAP, nullptr, 0};
    CK_ULONG length = 0;
    // A null output pointer is a length query. It returns CKR_OK and the 44 bytes the blob would
    // take.
    EXPECT_EQ(p11()->C_WrapKey(session, &m, kek, key, nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 44u);
    // A null length pointer is rejected even for a query.
    EXPECT_EQ(p11()->C_WrapKey(session, &m, kek, key, nullptr, nullptr), CKR_ARGUMENTS_BAD);

    // Parameters: one of pointer and length alone, any for the UKM-drawing mechanism.
    m.ulParameterLen = 8;
    EXPECT_EQ(p11()->C_WrapKey(session, &m, kek, key, blob.data(), &length), CKR_MECHANISM_PARAM_INVALID);
    // The UKM-drawing mechanism chooses its own UKM and refuses a UKM given as a parameter.
    EXPECT_EQ(wrap(WRAP_UKM_MECHANISM, kek, key, &blob, ukm), CKR_MECHANISM_PARAM_INVALID);
    // Keys: the roles exchanged, a KEK without CKA_WRAP, a key that is not extractable.
    EXPECT_EQ(wrap(CKM_GOST28147_KEY_WRAP, key + kek + 1000, key, &blob), CKR_ARGUMENTS_BAD);
    Pbkd2Params params;
    const Bytes s = text("salt");
    params.salt = s.data();
    params.saltLength = s.size();
    params.password = s.data();
    params.passwordLength = s.size();
    CK_OBJECT_HANDLE plain = CK_INVALID_HANDLE;
    // The template here omits CKA_WRAP and CKA_EXTRACTABLE. The key can then be used to test both
    // refusals below.
    ASSERT_EQ(generate(CKM_PKCS5_PBKD2, {{CKA_KEY_TYPE, &gost, sizeof(gost)}}, &plain, &params, sizeof(params)),
              CKR_OK);
    EXPECT_EQ(wrap(CKM_GOST28147_KEY_WRAP, plain, key, &blob), CKR_WRAPPING_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, plain, &blob), CKR_KEY_UNEXTRACTABLE);
}

TEST_F(SecretKeys, DrawnUkmsDifferAndBothBlobsUnwrapUnderEitherMechanism)
{
    // This test logs in as the user before it wraps and unwraps.
    loginUser();
    const Bytes kekValue = oracle::evpPbkdf2("md_gost12_256", text("kek"), text("salt"), 1, 32);
    const Bytes keyValue = oracle::evpPbkdf2("md_gost12_256", text("key"), text("salt"), 1, 32);
    const CK_OBJECT_HANDLE kek = passwordKey("kek", "salt", 1);
    const CK_OBJECT_HANDLE key = passwordKey("key", "salt", 1);
    Bytes first;
    Bytes second;
    ASSERT_EQ(wrap(WRAP_UKM_MECHANISM, kek, key, &first), CKR_OK);
    ASSERT_EQ(wrap(WRAP_UKM_MECHANISM, kek, key, &second), CKR_OK);
    // The two blobs' first 8 bytes are the UKMs the module chose, and they must differ.
    EXPECT_NE(Bytes(first.begin(), first.begin() + 8), Bytes(second.begin(), second.begin() + 8));
    for (const Bytes* blob : {&first, &second}) {
        // The expected blob is rebuilt with the UKM read from the blob itself, since the test
        // cannot know it beforehand.
        EXPECT_EQ(*blob, gcryptWrap(kekValue, keyValue, Bytes(blob->begin(), blob->begin() + 8), "1.2.643.2.2.30.1"));
        for (const CK_MECHANISM_TYPE mechanism : {CKM_GOST28147_KEY_WRAP, WRAP_UKM_MECHANISM}) {
            CK_OBJECT_HANDLE unwrapped = CK_INVALID_HANDLE;
            ASSERT_EQ(unwrap(mechanism, kek, *blob, &unwrapped), CKR_OK);
            // Unwrapped keys are not local, unlike generated keys, whose CKA_LOCAL is true.
            EXPECT_EQ(attribute(unwrapped, CKA_LOCAL), Bytes{CK_FALSE});
            EXPECT_EQ(number(unwrapped, CKA_KEY_TYPE), CKK_GOST28147);
            // The unwrapped key is the key: its wrap with a zero UKM is the known one.
            Bytes again;
            // Rewrapping under a zero UKM gives a blob that depends only on the key's value.
            // Equality with the known blob proves the unwrap recovered keyValue.
            ASSERT_EQ(wrap(CKM_GOST28147_KEY_WRAP, kek, unwrapped, &again), CKR_OK);
            EXPECT_EQ(again, gcryptWrap(kekValue, keyValue, Bytes(8, 0), "1.2.643.2.2.30.1"));
        }
    }
    CK_OBJECT_HANDLE unwrapped = CK_INVALID_HANDLE;
    Bytes longer = first;
    longer.push_back(0);
    // A 45-byte blob fails the length check before any decryption.
    EXPECT_EQ(unwrap(CKM_GOST28147_KEY_WRAP, kek, longer, &unwrapped), CKR_WRAPPED_KEY_LEN_RANGE);
    // Offsets 0, 20 and 43 fall in the UKM, the encrypted key and the last IMIT byte. Flipping any
    // one bit makes the IMIT check fail.
    for (const size_t at : {0u, 20u, 43u}) {
        Bytes changed = first;
        changed[at] ^= 0x01;
        EXPECT_EQ(unwrap(CKM_GOST28147_KEY_WRAP, kek, changed, &unwrapped), CKR_WRAPPED_KEY_INVALID) << at;
    }
    EXPECT_EQ(unwrap(CKM_GOST28147_KEY_WRAP, key + kek + 1000, first, &unwrapped), CKR_ARGUMENTS_BAD);
}

} // namespace

} // namespace p11_secret_keys_card_test
