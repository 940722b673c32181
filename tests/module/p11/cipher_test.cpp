// Encryption and decryption through the built library on the card bench, with secret keys stored as
// data-file objects on the card: every cipher mechanism against OpenSSL (the GOST engine and
// provider, the default provider), IVs chosen by the module from the card, the with-MAC mechanisms,
// the Final calls and the usage limit. The software slot (no card) is reached in process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "module/crypto.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_cipher_test {

namespace {

using oracle::Bytes;
using Reference = std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& data)>;

template <size_t N> Bytes der(const uint8_t (&oid)[N])
{
    return Bytes(oid, oid + N);
}

Reference evp(const char* name)
{
    return [name](const Bytes& k, const Bytes& iv, const Bytes& d) {
        return oracle::evpCipher(name, k, iv, d, true);
    };
}

// GOST 28147-89 CFB with key meshing: the engine's gost89, its S-box set named by CRYPT_PARAMS.
Reference engineCfb(const char* oid)
{
    return [oid](const Bytes& k, const Bytes& iv, const Bytes& d) {
        setenv("CRYPT_PARAMS", oid, 1);
        const Bytes out = oracle::opensslEnc("-engine gost -gost89", k, iv, d, true);
        unsetenv("CRYPT_PARAMS");
        return out;
    };
}

// Magma CFB and OFB with a one-block register over OpenSSL's Magma block function (CBC of one zero
// block under the register as IV); OpenSSL has no Magma CFB or OFB.
Reference magmaFeedback(bool ofb)
{
    return [ofb](const Bytes& k, const Bytes& iv, const Bytes& d) {
        Bytes reg = iv;
        Bytes out(d.size());
        for (size_t at = 0; at < d.size(); at += 8) {
            const Bytes gamma = oracle::evpCipher("magma-cbc", k, reg, Bytes(8, 0), true);
            for (size_t i = 0; i < 8 && at + i < d.size(); ++i)
                out[at + i] = d[at + i] ^ gamma[i];
            reg = ofb ? gamma : Bytes(out.begin() + at, out.begin() + at + 8);
        }
        return out;
    };
}

// AES CFB with 64-bit segments by hand over OpenSSL's AES-ECB (OpenSSL has no AES CFB-64): each
// segment is the first 8 bytes of E(register) xor the data, then the register drops its first 8
// bytes and takes the 8 ciphertext bytes; a last short segment uses the first bytes of E(register).
Reference aesCfb64(const char* ecb)
{
    return [ecb](const Bytes& k, const Bytes& iv, const Bytes& d) {
        Bytes reg = iv;
        Bytes out(d.size());
        for (size_t at = 0; at < d.size(); at += 8) {
            const Bytes gamma = oracle::evpCipher(ecb, k, {}, reg, true);
            const size_t n = std::min<size_t>(8, d.size() - at);
            for (size_t i = 0; i < n; ++i)
                out[at + i] = d[at + i] ^ gamma[i];
            if (n < 8)
                break;
            reg.erase(reg.begin(), reg.begin() + 8);
            reg.insert(reg.end(), out.begin() + static_cast<long>(at),
                       out.begin() + static_cast<long>(at + 8));
        }
        return out;
    };
}

struct CipherRow
{
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    size_t keyLength;
    Bytes sboxes; // CKA_GOST28147_PARAMS, empty for none
    bool meshing; // CKA_HAS_RESET
    size_t ivLength;
    Reference reference;
};

const std::vector<CipherRow>& cipherRows()
{
    static const std::vector<CipherRow> rows = {
        {"GOST28147-CTR-A", CKM_GOST28147_CTR, CKK_GOST28147, 32, der(PRM_89_CPA), true, 8,
         evp("gost89-cnt")},
        {"GOST28147-CTR-Z", CKM_GOST28147_CTR, CKK_GOST28147, 32, der(PRM_TK26_Z), true, 8,
         evp("gost89-cnt-12")},
        {"GOST28147-CFB-Z",
         CKM_GOST28147_CFB,
         CKK_GOST28147,
         32,
         {},
         true,
         8,
         engineCfb("1.2.643.7.1.2.5.1.1")},
        {"GOST28147-CFB-B", CKM_GOST28147_CFB, CKK_GOST28147, 32, der(PRM_89_CPB), true, 8,
         engineCfb("1.2.643.2.2.31.2")},
        {"GOST28147-CFB-C", CKM_GOST28147_CFB, CKK_GOST28147, 32, der(PRM_89_CPC), true, 8,
         engineCfb("1.2.643.2.2.31.3")},
        {"GOST28147-CFB-D", CKM_GOST28147_CFB, CKK_GOST28147, 32, der(PRM_89_CPD), true, 8,
         engineCfb("1.2.643.2.2.31.4")},
        {"Magma-CTR", CKM_MAGMA_CTR, CKK_MAGMA, 32, {}, false, 4, evp("magma-ctr")},
        {"Magma-CFB", CKM_MAGMA_CFB, CKK_MAGMA, 32, {}, false, 8, magmaFeedback(false)},
        {"Magma-OFB", CKM_MAGMA_OFB, CKK_MAGMA, 32, {}, false, 8, magmaFeedback(true)},
        {"Magma-CBC", CKM_MAGMA_CBC, CKK_MAGMA, 32, {}, false, 8, evp("magma-cbc")},
        {"Kuznyechik-CTR", CKM_KUZNYECHIK_CTR, CKK_KUZNYECHIK, 32, {}, false, 8, evp("kuznyechik-ctr")},
        {"Kuznyechik-CFB", CKM_KUZNYECHIK_CFB, CKK_KUZNYECHIK, 32, {}, false, 16, evp("kuznyechik-cfb")},
        {"Kuznyechik-OFB", CKM_KUZNYECHIK_OFB, CKK_KUZNYECHIK, 32, {}, false, 16, evp("kuznyechik-ofb")},
        {"Kuznyechik-CBC", CKM_KUZNYECHIK_CBC, CKK_KUZNYECHIK, 32, {}, false, 16, evp("kuznyechik-cbc")},
        {"AES-128-ECB", CKM_AES_ECB, CKK_AES, 16, {}, false, 0, evp("aes-128-ecb")},
        {"AES-192-CBC", CKM_AES_CBC, CKK_AES, 24, {}, false, 16, evp("aes-192-cbc")},
        {"AES-256-CTR", CKM_AES_CTR, CKK_AES, 32, {}, false, 16, evp("aes-256-ctr")},
        {"AES-128-CFB64", CKM_AES_CFB64, CKK_AES, 16, {}, false, 16, aesCfb64("aes-128-ecb")},
        {"AES-192-CFB64", CKM_AES_CFB64, CKK_AES, 24, {}, false, 16, aesCfb64("aes-192-ecb")},
        {"AES-256-CFB64", CKM_AES_CFB64, CKK_AES, 32, {}, false, 16, aesCfb64("aes-256-ecb")},
        {"AES-256-OFB", CKM_AES_OFB, CKK_AES, 32, {}, false, 16, evp("aes-256-ofb")},
        {"DES3-ECB", CKM_DES3_ECB, CKK_DES3, 24, {}, false, 0, evp("des-ede3-ecb")},
        {"DES3-CBC", CKM_DES3_CBC, CKK_DES3, 24, {}, false, 8, evp("des-ede3-cbc")},
    };
    return rows;
}

// A secret key kept on the card as a data-file object.
struct CardKey
{
    std::string label;
    CK_KEY_TYPE type;
    Bytes value;
    Bytes sboxes;
    bool meshing = false;
    bool encrypt = true;
};

vardo_test::BlobBytes keyBlob(const CardKey& key)
{
    using vardo_test::BlobRecord;
    std::vector<BlobRecord> records = {
        {CKA_CLASS, vardo_test::ulong8(CKO_SECRET_KEY)},    {CKA_KEY_TYPE, vardo_test::ulong8(key.type)},
        {CKA_LABEL, vardo_test::text(key.label)},           {CKA_VALUE, key.value},
        {CKA_ENCRYPT, {static_cast<uint8_t>(key.encrypt)}}, {CKA_DECRYPT, {1}},
    };
    if (!key.sboxes.empty())
        records.push_back({CKA_GOST28147_PARAMS, key.sboxes});
    if (key.meshing)
        records.push_back({CKA_HAS_RESET, {1}});
    return vardo_test::blob(records);
}

Bytes keyValue(size_t index, size_t length)
{
    return oracle::SeededBytes(0xC1F0 + index).next(length);
}

// The keys of the bench card: one per table row, then the keys the single cases use.
std::vector<CardKey> cardKeys()
{
    std::vector<CardKey> keys;
    const auto& rows = cipherRows();
    for (size_t i = 0; i < rows.size(); ++i)
        keys.push_back(
            {rows[i].name, rows[i].keyType, keyValue(i, rows[i].keyLength), rows[i].sboxes, rows[i].meshing});
    keys.push_back({"gost", CKK_GOST28147, keyValue(100, 32), {}});
    keys.push_back({"magma", CKK_MAGMA, keyValue(101, 32), {}});
    keys.push_back({"kuznyechik", CKK_KUZNYECHIK, keyValue(102, 32), {}});
    keys.push_back({"decrypt only", CKK_GOST28147, keyValue(103, 32), {}, false, false});
    keys.push_back({"long gost", CKK_GOST28147, keyValue(104, 33), {}});
    return keys;
}

CK_GCM_PARAMS macParams(Bytes& iv, Bytes& aad)
{
    CK_GCM_PARAMS p{};
    p.pIv = iv.data();
    p.ulIvLen = iv.size();
    p.pAAD = aad.empty() ? nullptr : aad.data();
    p.ulAADLen = aad.size();
    return p;
}

class CipherBench : public vardo_test::CardSlotBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = CardSlotBench::profile();
        p.memory = 65536;
        const std::vector<CardKey> keys = cardKeys();
        for (size_t i = 0; i < keys.size(); ++i)
            p.files.push_back({static_cast<uint16_t>(0xD101 + i), keyBlob(keys[i])});
        return p;
    }

    void SetUp() override
    {
        CardSlotBench::SetUp();
        if (IsSkipped())
            return;
        session = open(1);
    }

    CK_OBJECT_HANDLE key(const std::string& label) const
    {
        const CK_OBJECT_HANDLE h = findOne(session, CKO_SECRET_KEY, &label);
        EXPECT_NE(h, CK_INVALID_HANDLE) << label;
        return h;
    }

    CK_RV encryptInit(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE k, void* param = nullptr,
                      CK_ULONG length = 0) const
    {
        CK_MECHANISM m{mechanism, param, length};
        return p11()->C_EncryptInit(session, &m, k);
    }
    CK_RV decryptInit(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE k, void* param = nullptr,
                      CK_ULONG length = 0) const
    {
        CK_MECHANISM m{mechanism, param, length};
        return p11()->C_DecryptInit(session, &m, k);
    }

    // One-part C_Encrypt or C_Decrypt after a size query; the output as written.
    Bytes onePart(bool encrypt, Bytes in, CK_RV expected = CKR_OK) const
    {
        auto call = encrypt ? p11()->C_Encrypt : p11()->C_Decrypt;
        in.reserve(1);
        CK_ULONG length = 0;
        EXPECT_EQ(call(session, in.data(), in.size(), nullptr, &length), CKR_OK);
        Bytes out(length + 1);
        length = out.size();
        EXPECT_EQ(call(session, in.data(), in.size(), out.data(), &length), expected);
        out.resize(length);
        return out;
    }

    // C_EncryptUpdate or C_DecryptUpdate over pieces of the sizes given, from the first'th on and
    // round again (three pieces of whole blocks when none are given), then the Final call.
    Bytes inParts(bool encrypt, const Bytes& in, const std::vector<size_t>& sizes = {}, size_t first = 0) const
    {
        auto update = encrypt ? p11()->C_EncryptUpdate : p11()->C_DecryptUpdate;
        auto final = encrypt ? p11()->C_EncryptFinal : p11()->C_DecryptFinal;
        Bytes out(in.size());
        const size_t third =
            std::max<size_t>(in.size() / 3 / 16 * 16, 8); // whole blocks of every cipher here
        for (size_t at = 0, k = first; at < in.size(); ++k) {
            const size_t n = sizes.empty() ? (at + 2 * third < in.size() ? third : in.size() - at)
                                           : std::min(sizes[k % sizes.size()], in.size() - at);
            CK_ULONG length = n;
            EXPECT_EQ(update(session, const_cast<uint8_t*>(in.data()) + at, n, out.data() + at, &length),
                      CKR_OK);
            EXPECT_EQ(length, n);
            at += n;
        }
        CK_ULONG last = 7;
        EXPECT_EQ(final(session, out.data(), &last), CKR_OK);
        EXPECT_EQ(last, 0u);
        return out;
    }

    // Whether an operation runs, without touching it: a second Init is refused while one runs (a
    // size query would commit it to its one-part call); one that starts is ended again.
    bool active(bool encrypt) const
    {
        Bytes iv(8, 0);
        const CK_OBJECT_HANDLE k = key("gost");
        const CK_RV rv = encrypt ? encryptInit(CKM_GOST28147_CTR, k, iv.data(), 8)
                                 : decryptInit(CKM_GOST28147_CTR, k, iv.data(), 8);
        EXPECT_TRUE(rv == CKR_OK || rv == CKR_OPERATION_ACTIVE) << rv;
        if (rv == CKR_OK) {
            CK_BYTE out[1];
            CK_ULONG length = 0;
            EXPECT_EQ((encrypt ? p11()->C_EncryptFinal : p11()->C_DecryptFinal)(session, out, &length), CKR_OK);
        }
        return rv == CKR_OPERATION_ACTIVE;
    }

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
};

TEST_F(CipherBench, EveryCipherMatchesOpenSsl)
{
    oracle::SeededBytes random(0xC1A0);
    const Bytes data = random.next(2112); // past two GOST 28147-89 meshing points, whole blocks
    const auto& rows = cipherRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const CipherRow& row = rows[i];
        SCOPED_TRACE(row.name);
        const CK_OBJECT_HANDLE k = key(row.name);
        Bytes iv = random.next(row.ivLength);
        const Bytes expected = row.reference(keyValue(i, row.keyLength), iv, data);
        ASSERT_EQ(expected.size(), data.size());
        void* param = iv.empty() ? nullptr : iv.data();

        ASSERT_EQ(encryptInit(row.mechanism, k, param, iv.size()), CKR_OK);
        EXPECT_EQ(oracle::hex(onePart(true, data)), oracle::hex(expected));
        ASSERT_EQ(encryptInit(row.mechanism, k, param, iv.size()), CKR_OK);
        EXPECT_EQ(oracle::hex(inParts(true, data)), oracle::hex(expected));
        ASSERT_EQ(decryptInit(row.mechanism, k, param, iv.size()), CKR_OK);
        EXPECT_EQ(onePart(false, expected), data);
        ASSERT_EQ(decryptInit(row.mechanism, k, param, iv.size()), CKR_OK);
        EXPECT_EQ(inParts(false, expected), data);
    }
}

TEST_F(CipherBench, ModuleChosenIvComesFromTheCardAndTheTwinDecrypts)
{
    const CK_OBJECT_HANDLE k = key("gost");
    const Bytes data = oracle::SeededBytes(0xC1A1).next(100);
    Bytes first(8, 0);
    ASSERT_EQ(encryptInit(CKM_GOST28147_CTR_ENC, k, first.data(), first.size()), CKR_OK);
    const Bytes ciphertext = onePart(true, data);
    Bytes second(8, 0);
    ASSERT_EQ(encryptInit(CKM_GOST28147_CTR_ENC, k, second.data(), second.size()), CKR_OK);
    EXPECT_EQ(onePart(true, data).size(), data.size());
    EXPECT_NE(first, Bytes(8, 0));
    EXPECT_NE(first, second) << "every IV is fresh";
    // Counter mode under the Z set without meshing: the plain-mechanism twin gives the same bytes.
    ASSERT_EQ(encryptInit(CKM_GOST28147_CTR, k, first.data(), first.size()), CKR_OK);
    EXPECT_EQ(onePart(true, data), ciphertext);

    ASSERT_EQ(decryptInit(CKM_GOST28147_CTR_DEC, k, first.data(), first.size()), CKR_OK);
    EXPECT_EQ(onePart(false, ciphertext), data);

    EXPECT_EQ(encryptInit(CKM_GOST28147_CTR_ENC, k), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_FALSE(active(true));
    EXPECT_EQ(encryptInit(CKM_GOST28147_CTR_DEC, k, first.data(), first.size()), CKR_MECHANISM_INVALID);
    EXPECT_EQ(decryptInit(CKM_GOST28147_CTR_ENC, k, first.data(), first.size()), CKR_MECHANISM_INVALID);
}

TEST_F(CipherBench, MacMechanismsAppendAndCheckTheMac)
{
    const CK_OBJECT_HANDLE magma = key("magma");
    const Bytes data = oracle::SeededBytes(0xC1A2).next(10);
    Bytes iv = oracle::unhex("12345678");
    Bytes aad = oracle::unhex("0102030405");
    CK_GCM_PARAMS params = macParams(iv, aad);

    ASSERT_EQ(encryptInit(CKM_MAGMA_CTR_MAC, magma, &params, sizeof(params)), CKR_OK);
    CK_ULONG length = 0;
    EXPECT_EQ(p11()->C_Encrypt(session, const_cast<uint8_t*>(data.data()), data.size(), nullptr, &length),
              CKR_OK);
    EXPECT_EQ(length, 14u);
    const Bytes sealed = onePart(true, data);
    ASSERT_EQ(sealed.size(), 14u);
    const Bytes ciphertext(sealed.begin(), sealed.begin() + 10);
    EXPECT_EQ(oracle::hex(ciphertext),
              oracle::hex(oracle::evpCipher("magma-ctr", keyValue(101, 32), iv, data, true)));

    ASSERT_EQ(decryptInit(CKM_MAGMA_CTR_MAC, magma, &params, sizeof(params)), CKR_OK);
    EXPECT_EQ(onePart(false, sealed), data);

    // Every bit of ciphertext and MAC is covered, and so is the additional data.
    for (size_t bit : {0, 37, 79, 80, 111}) {
        SCOPED_TRACE(bit);
        Bytes broken = sealed;
        broken[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(decryptInit(CKM_MAGMA_CTR_MAC, magma, &params, sizeof(params)), CKR_OK);
        EXPECT_EQ(onePart(false, broken, CKR_DATA_INVALID).size(), 0u);
        EXPECT_FALSE(active(false));
    }
    Bytes otherAad = oracle::unhex("0102030406");
    CK_GCM_PARAMS otherParams = macParams(iv, otherAad);
    ASSERT_EQ(decryptInit(CKM_MAGMA_CTR_MAC, magma, &otherParams, sizeof(otherParams)), CKR_OK);
    EXPECT_EQ(onePart(false, sealed, CKR_DATA_INVALID).size(), 0u);

    // Data no longer than the MAC: the size query says 0, the call refuses it and ends.
    for (size_t n : {0, 3, 4}) {
        SCOPED_TRACE(n);
        Bytes shortData(sealed.begin(), sealed.begin() + static_cast<long>(n));
        shortData.reserve(1);
        ASSERT_EQ(decryptInit(CKM_MAGMA_CTR_MAC, magma, &params, sizeof(params)), CKR_OK);
        length = 99;
        EXPECT_EQ(p11()->C_Decrypt(session, shortData.data(), n, nullptr, &length), CKR_OK);
        EXPECT_EQ(length, 0u);
        Bytes out(16);
        length = out.size();
        EXPECT_EQ(p11()->C_Decrypt(session, shortData.data(), n, out.data(), &length),
                  CKR_ENCRYPTED_DATA_LEN_RANGE);
        EXPECT_FALSE(active(false));
    }

    EXPECT_EQ(encryptInit(CKM_MAGMA_CTR_MAC, magma, &params, 40), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(encryptInit(CKM_MAGMA_CTR_MAC, magma), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_FALSE(active(true));

    // Kuznyechik with MAC is one-part only: an Update ends it.
    Bytes iv8 = oracle::unhex("0011223344556677");
    CK_GCM_PARAMS kParams = macParams(iv8, aad);
    ASSERT_EQ(encryptInit(CKM_KUZNYECHIK_CTR_MAC, key("kuznyechik"), &kParams, sizeof(kParams)), CKR_OK);
    Bytes out(16);
    length = out.size();
    EXPECT_EQ(
        p11()->C_EncryptUpdate(session, const_cast<uint8_t*>(data.data()), data.size(), out.data(), &length),
        CKR_FUNCTION_REJECTED);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(active(true));
}

TEST_F(CipherBench, MacEncryptOnlyDrawsTheIvAndItsTwinDecrypts)
{
    const CK_OBJECT_HANDLE k = key("kuznyechik");
    const Bytes data = oracle::SeededBytes(0xC1A3).next(50);
    Bytes iv(8, 0);
    Bytes aad = oracle::unhex("aabbcc");
    CK_GCM_PARAMS params = macParams(iv, aad);
    ASSERT_EQ(encryptInit(CKM_KUZNYECHIK_CTR_MAC_ENC, k, &params, sizeof(params)), CKR_OK);
    EXPECT_NE(iv, Bytes(8, 0));
    const Bytes sealed = onePart(true, data);
    ASSERT_EQ(sealed.size(), data.size() + 8);
    ASSERT_EQ(decryptInit(CKM_KUZNYECHIK_CTR_MAC_DEC, k, &params, sizeof(params)), CKR_OK);
    EXPECT_EQ(onePart(false, sealed), data);
}

// The Final calls: a null output with a length is a size query (0, kept); an output buffer ends the
// operation; without a length pointer the call is refused and ends it too.
TEST_F(CipherBench, FinalCallsAnswerTheLastPartOfNothing)
{
    const CK_OBJECT_HANDLE k = key("gost");
    Bytes iv(8, 1);
    struct
    {
        bool buffer;
        bool lengthPointer;
        CK_RV rv;
        bool kept;
    } const rows[] = {
        {false, true, CKR_OK, true},
        {true, true, CKR_OK, false},
        {false, false, CKR_ARGUMENTS_BAD, false},
        {true, false, CKR_ARGUMENTS_BAD, false},
    };
    for (bool encrypt : {true, false}) {
        auto final = encrypt ? p11()->C_EncryptFinal : p11()->C_DecryptFinal;
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << encrypt << row.buffer << row.lengthPointer);
            ASSERT_EQ(encrypt ? encryptInit(CKM_GOST28147_CTR, k, iv.data(), 8)
                              : decryptInit(CKM_GOST28147_CTR, k, iv.data(), 8),
                      CKR_OK);
            CK_BYTE out[8];
            CK_ULONG length = 5;
            EXPECT_EQ(final(session, row.buffer ? out : nullptr, row.lengthPointer ? &length : nullptr),
                      row.rv);
            if (row.lengthPointer) {
                EXPECT_EQ(length, 0u);
            }
            EXPECT_EQ(active(encrypt), row.kept);
            if (row.kept) {
                EXPECT_EQ(final(session, out, &length), CKR_OK);
                EXPECT_FALSE(active(encrypt));
            }
        }
        CK_ULONG length = 0;
        EXPECT_EQ(final(session, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
    }
}

TEST_F(CipherBench, UpdateAnswersSizesFirstAndKeepsTheChain)
{
    Bytes in(24, 7);
    CK_ULONG length = 0;
    // Without any operation the output size is answered all the same.
    EXPECT_EQ(p11()->C_EncryptUpdate(session, in.data(), in.size(), nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 24u);
    Bytes out(24);
    length = 23;
    EXPECT_EQ(p11()->C_DecryptUpdate(session, in.data(), in.size(), out.data(), &length),
              CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 24u);
    length = out.size();
    EXPECT_EQ(p11()->C_EncryptUpdate(session, in.data(), in.size(), out.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(p11()->C_EncryptUpdate(session, in.data(), in.size(), out.data(), nullptr), CKR_ARGUMENTS_BAD);

    // Encryption and decryption run side by side; a second Init leaves the first operation alone.
    const CK_OBJECT_HANDLE k = key("magma");
    Bytes iv(8, 3);
    ASSERT_EQ(encryptInit(CKM_MAGMA_CBC, k, iv.data(), 8), CKR_OK);
    ASSERT_EQ(decryptInit(CKM_MAGMA_CBC, k, iv.data(), 8), CKR_OK);
    EXPECT_EQ(encryptInit(CKM_MAGMA_CTR, k, iv.data(), 4), CKR_OPERATION_ACTIVE);
    const Bytes expected = oracle::evpCipher("magma-cbc", keyValue(101, 32), iv, in, true);
    EXPECT_EQ(inParts(true, in), expected);
    EXPECT_EQ(inParts(false, expected), in);
}

TEST_F(CipherBench, KeyChecks)
{
    Bytes iv(8, 0);
    EXPECT_EQ(encryptInit(CKM_GOST28147_CTR, key("decrypt only"), iv.data(), 8), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(decryptInit(CKM_GOST28147_CTR, key("decrypt only"), iv.data(), 8), CKR_OK);
    EXPECT_EQ(encryptInit(CKM_GOST28147_CTR, key("long gost"), iv.data(), 8), CKR_KEY_SIZE_RANGE);
    EXPECT_EQ(encryptInit(CKM_MAGMA_CTR, key("gost"), iv.data(), 4), CKR_KEY_TYPE_INCONSISTENT);
    // An IV length the cipher refuses comes back as the library's parameter status in the vendor range.
    EXPECT_EQ(encryptInit(CKM_GOST28147_CTR, key("gost"), iv.data(), 5), 0xFFFFFFFF80000006u);
    EXPECT_FALSE(active(true));
    EXPECT_EQ(encryptInit(CKM_SHA256, key("gost")), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11()->C_EncryptInit(session, nullptr, key("gost")), CKR_ARGUMENTS_BAD);
}

// A GOST 28147-89 key 16 bytes below its 4 MiB limit: the next part encrypts those 16 bytes, reports
// them and ends the operation.
TEST_F(CipherBench, UsageLimitCutsTheDataAndEndsTheOperation)
{
    const CK_OBJECT_HANDLE k = key("gost");
    Bytes iv(8, 9);
    ASSERT_EQ(encryptInit(CKM_GOST28147_CTR, k, iv.data(), 8), CKR_OK);
    Bytes big(0x400000 - 16, 0x5A);
    CK_ULONG length = big.size();
    ASSERT_EQ(p11()->C_EncryptUpdate(session, big.data(), big.size(), big.data(), &length), CKR_OK);
    Bytes in(32, 1);
    Bytes out(32);
    length = out.size();
    EXPECT_EQ(p11()->C_EncryptUpdate(session, in.data(), in.size(), out.data(), &length), 0x1B5u);
    EXPECT_EQ(length, 16u);
    EXPECT_FALSE(active(true));
}

// CKM_AES_CFB64 in pieces that cut its 8-byte segments anywhere, ending inside a segment: the bytes
// of the reference both ways, and a one-part call shorter than a segment.
TEST_F(CipherBench, AesCfb64FeedsBack64BitsInAnySplit)
{
    const std::vector<size_t> pieces = {1, 7, 9, 3, 15, 17, 5, 8, 16, 2, 11, 4};
    oracle::SeededBytes random(0xC1A8);
    const Bytes data = random.next(203);
    const auto& rows = cipherRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const CipherRow& row = rows[i];
        if (row.mechanism != CKM_AES_CFB64)
            continue;
        SCOPED_TRACE(row.name);
        const CK_OBJECT_HANDLE k = key(row.name);
        Bytes iv = random.next(16);
        const Bytes value = keyValue(i, row.keyLength);
        const Bytes expected = row.reference(value, iv, data);
        EXPECT_NE(oracle::hex(expected), oracle::hex(oracle::evpCipher(
                                             std::string("aes-") + std::to_string(8 * row.keyLength) + "-cfb",
                                             value, iv, data, true)))
            << "64-bit feedback differs from whole-block feedback";
        for (size_t first = 0; first < 3; ++first) {
            SCOPED_TRACE(first);
            ASSERT_EQ(encryptInit(row.mechanism, k, iv.data(), iv.size()), CKR_OK);
            EXPECT_EQ(oracle::hex(inParts(true, data, pieces, first)), oracle::hex(expected));
            ASSERT_EQ(decryptInit(row.mechanism, k, iv.data(), iv.size()), CKR_OK);
            EXPECT_EQ(inParts(false, expected, pieces, first + 5), data);
        }
        const Bytes shortData(data.begin(), data.begin() + 5);
        ASSERT_EQ(encryptInit(row.mechanism, k, iv.data(), iv.size()), CKR_OK);
        EXPECT_EQ(oracle::hex(onePart(true, shortData)),
                  oracle::hex(Bytes(expected.begin(), expected.begin() + 5)));
    }
}

// The software slot has no card to draw an IV from; the operation does not start.
class SoftCipher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG slots = 0;
        ASSERT_EQ(C_GetSlotList(CK_FALSE, nullptr, &slots), CKR_OK);
        ASSERT_EQ(C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    }
    void TearDown() override { C_Finalize(nullptr); }

    vardo_test::FakePcsc fake;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(SoftCipher, ModuleChosenIvNeedsACard)
{
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_KEY_TYPE type = CKK_GOST28147;
    CK_BBOOL yes = CK_TRUE;
    Bytes value = keyValue(100, 32);
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof(cls)},
                            {CKA_KEY_TYPE, &type, sizeof(type)},
                            {CKA_VALUE, value.data(), value.size()},
                            {CKA_ENCRYPT, &yes, sizeof(yes)}};
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    ASSERT_EQ(obj_template(obj, templ, 4), CKR_OK);
    CK_OBJECT_HANDLE k = 0;
    ASSERT_EQ(obj_put(get_session(session), obj, &k), CKR_OK);
    Bytes iv(8, 0);
    CK_MECHANISM m{CKM_GOST28147_CTR_ENC, iv.data(), iv.size()};
    EXPECT_EQ(C_EncryptInit(session, &m, k), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(iv, Bytes(8, 0));
    Bytes data(8, 1);
    Bytes out(8);
    CK_ULONG length = out.size();
    EXPECT_EQ(C_Encrypt(session, data.data(), data.size(), out.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
}

} // namespace

} // namespace p11_cipher_test
