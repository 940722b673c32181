// Library keys of one session beyond the reach of every other, through the built library on the card
// bench: a session secret key holds the handle of its library key in CKA_OBJECT_ID, and no object
// made from a template (a copy, a card data file) may name a key it does not own. The victim is a
// key generated in a logged-in card session; its encryption before and after each attempt is the
// witness that the key was neither used nor released.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/object.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_library_key_reach_test {

namespace {

using oracle::Bytes;

Bytes ulongValue(CK_ULONG v)
{
    Bytes out(sizeof(v));
    std::memcpy(out.data(), &v, sizeof(v));
    return out;
}

// One attribute of a template, owning its bytes.
struct Attr
{
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
};

std::vector<CK_ATTRIBUTE> templateOf(std::vector<Attr>& attrs)
{
    std::vector<CK_ATTRIBUTE> out;
    for (Attr& a : attrs) {
        out.push_back(
            {a.type, a.value.empty() ? nullptr : a.value.data(), static_cast<CK_ULONG>(a.value.size())});
    }
    return out;
}

const Bytes TRUE_VALUE{CK_TRUE};
const Bytes FALSE_VALUE{CK_FALSE};

class LibraryKeyReach : public vardo_test::CardSlotBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = CardSlotBench::profile();
        p.memory = 65536;
        return p;
    }

    void SetUp() override
    {
        CardSlotBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        owner = open(1);
        ASSERT_EQ(login(owner, CKU_USER, vardo_test::USER_PIN), CKR_OK);
        ownerKey = generate(owner, {});
        ASSERT_NE(ownerKey, CK_INVALID_HANDLE);
        const Bytes id = attributeValue(owner, ownerKey, CKA_OBJECT_ID);
        ASSERT_EQ(id.size(), sizeof(CK_ULONG));
        std::memcpy(&libraryKey, id.data(), sizeof(libraryKey));
        witness = encrypt(owner, ownerKey);
        ASSERT_EQ(witness.size(), plain.size());
    }

    // A GOST 28147-89 session key generated in the session.
    CK_OBJECT_HANDLE generate(CK_SESSION_HANDLE s, std::vector<Attr> attrs) const
    {
        CK_MECHANISM m{CKM_GOST28147_KEY_GEN, nullptr, 0};
        std::vector<CK_ATTRIBUTE> templ = templateOf(attrs);
        CK_ATTRIBUTE none{};
        CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_GenerateKey(s, &m, templ.empty() ? &none : templ.data(), templ.size(), &key),
                  CKR_OK);
        return key;
    }

    CK_RV encryptInit(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key) const
    {
        CK_MECHANISM m{CKM_GOST28147_CTR, const_cast<uint8_t*>(iv.data()), static_cast<CK_ULONG>(iv.size())};
        return p11()->C_EncryptInit(s, &m, key);
    }

    // The plain block encrypted with the key, or empty when the key does not encrypt.
    Bytes encrypt(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key) const
    {
        const CK_RV rv = encryptInit(s, key);
        EXPECT_EQ(rv, CKR_OK);
        if (rv != CKR_OK) {
            return {};
        }
        Bytes out(plain.size());
        CK_ULONG length = out.size();
        EXPECT_EQ(p11()->C_Encrypt(s, const_cast<uint8_t*>(plain.data()), plain.size(), out.data(), &length),
                  CKR_OK);
        out.resize(length);
        return out;
    }

    // The owner's key is still there and still the same key.
    void expectOwnerUntouched() const { EXPECT_EQ(encrypt(owner, ownerKey), witness); }

    CK_OBJECT_HANDLE dataObject(CK_SESSION_HANDLE s, bool modifiable) const
    {
        std::vector<Attr> attrs = {{CKA_CLASS, ulongValue(CKO_DATA)},
                                   {CKA_LABEL, {'m', 'i', 'n', 'e'}},
                                   {CKA_VALUE, {1, 2, 3}},
                                   {CKA_MODIFIABLE, modifiable ? TRUE_VALUE : FALSE_VALUE}};
        std::vector<CK_ATTRIBUTE> templ = templateOf(attrs);
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_CreateObject(s, templ.data(), templ.size(), &h), CKR_OK);
        return h;
    }

    const Bytes iv = Bytes(8, 0x11);
    const Bytes plain = Bytes(32, 0x5C);
    CK_SESSION_HANDLE owner = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE ownerKey = CK_INVALID_HANDLE;
    CK_ULONG libraryKey = 0;
    Bytes witness;
};

// A copy's template may change what C_SetAttributeValue may change and where the copy lives; class,
// key type, value bits and CKA_OBJECT_ID stay the source's. A session on slot 0 that never logged
// in and a card session try it on data objects of their own.
TEST_F(LibraryKeyReach, ACopyKeepsTheClassAndReferenceOfItsSource)
{
    const struct
    {
        const char* name;
        bool modifiable; // the source's CKA_MODIFIABLE
        std::vector<Attr> templ;
        CK_RV rv;
    } rows[] = {
        {"a secret key naming the owner's library key",
         true,
         {{CKA_CLASS, ulongValue(CKO_SECRET_KEY)},
          {CKA_KEY_TYPE, ulongValue(CKK_GOST28147)},
          {CKA_OBJECT_ID, ulongValue(libraryKey)},
          {CKA_VALUE_BITS, ulongValue(256)},
          {CKA_ENCRYPT, TRUE_VALUE},
          {CKA_DECRYPT, TRUE_VALUE}},
         CKR_ATTRIBUTE_READ_ONLY},
        {"another class", true, {{CKA_CLASS, ulongValue(CKO_SECRET_KEY)}}, CKR_ATTRIBUTE_READ_ONLY},
        {"a key type", true, {{CKA_KEY_TYPE, ulongValue(CKK_GOST28147)}}, CKR_ATTRIBUTE_READ_ONLY},
        {"a library key reference", true, {{CKA_OBJECT_ID, ulongValue(libraryKey)}}, CKR_ATTRIBUTE_READ_ONLY},
        {"value bits", true, {{CKA_VALUE_BITS, ulongValue(256)}}, CKR_ATTRIBUTE_READ_ONLY},
        {"a new label after the class it has",
         true,
         {{CKA_CLASS, ulongValue(CKO_DATA)}, {CKA_LABEL, {'c', 'o', 'p', 'y'}}},
         CKR_OK},
        {"a new label, not private",
         true,
         {{CKA_LABEL, {'c', 'o', 'p', 'y'}}, {CKA_PRIVATE, FALSE_VALUE}},
         CKR_OK},
        {"nothing", true, {}, CKR_OK},
        {"a new label on a read-only source",
         false,
         {{CKA_LABEL, {'c', 'o', 'p', 'y'}}},
         CKR_ATTRIBUTE_READ_ONLY},
        {"nothing from a read-only source", false, {}, CKR_OK},
    };
    const CK_SESSION_HANDLE soft = open(0, CKF_SERIAL_SESSION);
    const CK_SESSION_HANDLE card = open(1);
    for (const CK_SESSION_HANDLE s : {soft, card}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << (s == soft ? "slot 0: " : "card: ") << row.name);
            const CK_OBJECT_HANDLE source = dataObject(s, row.modifiable);
            std::vector<Attr> attrs = row.templ;
            std::vector<CK_ATTRIBUTE> templ = templateOf(attrs);
            CK_OBJECT_HANDLE copy = CK_INVALID_HANDLE;
            EXPECT_EQ(
                p11()->C_CopyObject(s, source, templ.empty() ? nullptr : templ.data(), templ.size(), &copy),
                row.rv);
            if (row.rv == CKR_OK) {
                EXPECT_EQ(attributeValue(s, copy, CKA_CLASS), ulongValue(CKO_DATA));
                EXPECT_EQ(encryptInit(s, copy), CKR_KEY_TYPE_INCONSISTENT);
                EXPECT_EQ(p11()->C_DestroyObject(s, copy), CKR_OK);
            } else if (copy != CK_INVALID_HANDLE) {
                ADD_FAILURE() << "a copy was made";
                // Its end must not take anything of another session along.
                EXPECT_EQ(p11()->C_DestroyObject(s, copy), CKR_OK);
            }
            // The source and the owner's key are as they were.
            EXPECT_EQ(attributeValue(s, source, CKA_CLASS), ulongValue(CKO_DATA));
            EXPECT_EQ(attributeValue(s, source, CKA_LABEL), (Bytes{'m', 'i', 'n', 'e'}));
            EXPECT_EQ(p11()->C_DestroyObject(s, source), CKR_OK);
            expectOwnerUntouched();
        }
    }
}

// A card data file that says it is a secret key without a value, whose file number equals the
// owner's library key handle: neither encryption, a MAC nor wrapping reaches the owner's key
// through it, and destroying it leaves the key alone. CKA_OBJECT_ID can be changed neither by
// C_SetAttributeValue nor by C_CreateObject's template into a library key.
TEST_F(LibraryKeyReach, NoObjectButTheKeyItselfNamesALibraryKey)
{
    ASSERT_GT(libraryKey, 0u);
    ASSERT_LT(libraryKey, 0xFFu) << "a data file number cannot take this library key handle";
    const uint16_t fid = static_cast<uint16_t>(0xD100 | libraryKey);
    using vardo_test::ulong8;
    fs->putAppFile(fid, vardo_test::blob({{CKA_CLASS, ulong8(CKO_SECRET_KEY)},
                                          {CKA_KEY_TYPE, ulong8(CKK_GOST28147)},
                                          {CKA_LABEL, vardo_test::text("forged")},
                                          {CKA_ENCRYPT, {1}},
                                          {CKA_DECRYPT, {1}},
                                          {CKA_EXTRACTABLE, {1}},
                                          {CKA_VALUE_BITS, ulong8(256)}}));
    const CK_SESSION_HANDLE other = open(1);
    const CK_OBJECT_HANDLE forged = findOne(other, CKO_SECRET_KEY);
    ASSERT_EQ(forged, OBJ_TAG_DATA | libraryKey);
    EXPECT_EQ(attributeValue(other, forged, CKA_OBJECT_ID), ulongValue(libraryKey));

    EXPECT_EQ(encryptInit(other, forged), CKR_KEY_TYPE_INCONSISTENT);
    CK_MECHANISM mac{CKM_GOST28147_MAC, nullptr, 0};
    EXPECT_EQ(p11()->C_SignInit(other, &mac, forged), CKR_KEY_TYPE_INCONSISTENT);
    // Wrapped under a key of the other session, the owner's key would leave the module.
    const CK_OBJECT_HANDLE kek = generate(other, {{CKA_WRAP, TRUE_VALUE}});
    CK_MECHANISM wrap{CKM_GOST28147_KEY_WRAP, nullptr, 0};
    Bytes blob(64);
    CK_ULONG length = blob.size();
    EXPECT_EQ(p11()->C_WrapKey(other, &wrap, kek, forged, blob.data(), &length), CKR_TEMPLATE_INCONSISTENT);
    // The other session's own key still wraps: the refusal is the forged key's.
    const CK_OBJECT_HANDLE own = generate(other, {{CKA_EXTRACTABLE, TRUE_VALUE}});
    length = blob.size();
    EXPECT_EQ(p11()->C_WrapKey(other, &wrap, kek, own, blob.data(), &length), CKR_OK);
    expectOwnerUntouched();

    // C_SetAttributeValue keeps CKA_OBJECT_ID and CKA_CLASS of a session data object.
    const CK_OBJECT_HANDLE data = dataObject(other, true);
    std::vector<Attr> attrs = {{CKA_CLASS, ulongValue(CKO_SECRET_KEY)},
                               {CKA_OBJECT_ID, ulongValue(libraryKey)}};
    std::vector<CK_ATTRIBUTE> templ = templateOf(attrs);
    EXPECT_EQ(p11()->C_SetAttributeValue(other, data, templ.data(), templ.size()), CKR_OK);
    EXPECT_EQ(attributeValue(other, data, CKA_CLASS), ulongValue(CKO_DATA));
    EXPECT_EQ(attributeValue(other, data, CKA_OBJECT_ID), Bytes{});
    // C_CreateObject refuses a secret key whatever it names.
    std::vector<Attr> secret = {{CKA_CLASS, ulongValue(CKO_SECRET_KEY)},
                                {CKA_KEY_TYPE, ulongValue(CKK_GOST28147)},
                                {CKA_OBJECT_ID, ulongValue(libraryKey)},
                                {CKA_VALUE_BITS, ulongValue(256)},
                                {CKA_ENCRYPT, TRUE_VALUE}};
    templ = templateOf(secret);
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    EXPECT_EQ(p11()->C_CreateObject(other, templ.data(), templ.size(), &made), CKR_FUNCTION_REJECTED);

    // Destroying the forged object deletes a card file and nothing else.
    EXPECT_EQ(p11()->C_DestroyObject(other, forged), CKR_OK);
    EXPECT_FALSE(fs->appFile(fid).has_value());
    expectOwnerUntouched();
}

} // namespace

} // namespace p11_library_key_reach_test
