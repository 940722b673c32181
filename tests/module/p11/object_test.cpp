// Objects, the attribute index, templates, the key and domain builders, and object handles.
#include <gtest/gtest.h>

#include <set>

#include "module/crypto.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/p11/ObjectFixture.h"
#include "tests/module/p11/handle_counter_hook.h"

namespace p11_object_test {

namespace {

using vardo_test::ObjectsTest;

// The CKA numbers of PKCS#11 2.40, in the order of the module's attribute index.
const CK_ULONG INDEX_TYPES[ATTR_COUNT] = {
    0x000,      0x001,      0x002,      0x003,      0x010,      0x011,      0x012,      0x080,      0x081,
    0x082,      0x083,      0x084,      0x085,      0x086,      0x087,      0x088,      0x089,      0x08A,
    0x08B,      0x08C,      0x090,      0x100,      0x101,      0x102,      0x103,      0x104,      0x105,
    0x106,      0x107,      0x108,      0x109,      0x10A,      0x10B,      0x10C,      0x110,      0x111,
    0x120,      0x121,      0x122,      0x123,      0x124,      0x125,      0x126,      0x127,      0x128,
    0x129,      0x130,      0x131,      0x132,      0x133,      0x134,      0x160,      0x161,      0x162,
    0x163,      0x164,      0x165,      0x166,      0x170,      0x171,      0x172,      0x180,      0x180,
    0x181,      0x200,      0x201,      0x202,      0x210,      0x40000211, 0x40000212, 0x40000213, 0x220,
    0x221,      0x222,      0x223,      0x224,      0x225,      0x226,      0x227,      0x22E,      0x22F,
    0x22A,      0x22B,      0x22C,      0x22D,      0x250,      0x251,      0x252,      0x300,      0x301,
    0x302,      0x400,      0x401,      0x402,      0x403,      0x404,      0x405,      0x406,      0x480,
    0x481,      0x482,      0x500,      0x501,      0x502,      0x503,      0x40000600, 0x80000000, 0xD4321004,
};

TEST_F(ObjectsTest, AttributeIndexRows)
{
    const std::set<CK_ULONG> fixed{CKA_CLASS,      CKA_TOKEN,       CKA_PRIVATE,     CKA_OBJECT_ID,
                                   CKA_KEY_TYPE,   CKA_SIGN,        CKA_DERIVE,      CKA_VALUE_BITS,
                                   CKA_EXTRACTABLE, CKA_LOCAL,      CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE};
    int fixed_rows = 0;
    // Each of the table's rows is checked against the module's index in the same step: its own
    // position, its CKA type, its fixed flag, and what the reverse lookup gives for that type.
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        EXPECT_EQ(attrib_xlate[i].index, i);
        EXPECT_EQ(attrib_xlate[i].type, INDEX_TYPES[i]) << "row " << i;
        // A row is marked fixed exactly when its type is one of the twelve in the set above, so
        // adding a type to either side without the other fails here.
        EXPECT_EQ(attrib_xlate[i].fixed, fixed.count(INDEX_TYPES[i]) ? 1u : 0u) << "row " << i;
        fixed_rows += static_cast<int>(attrib_xlate[i].fixed);
        // Every type resolves to its own row, but 0x180, which the later row 62 takes.
        uint32_t index = 999;
        ASSERT_EQ(obj_attr_index(INDEX_TYPES[i], &index), CKR_OK);
        EXPECT_EQ(index, i == 61 ? 62u : i);
    }
    // Twelve fixed rows means each type in the set appears once in the table.
    EXPECT_EQ(fixed_rows, 12);
    // The table has 108 rows but one type, 0x180, appears in two of them, so the type-to-row map
    // holds 107 distinct keys.
    EXPECT_EQ(ck2internal->count, 107u);
    uint32_t index = 0;
    // CKA_EC_PARAMS resolves to row 62, the later of the two rows that carry 0x180.
    EXPECT_EQ(obj_attr_index(CKA_EC_PARAMS, &index), CKR_OK);
    EXPECT_EQ(index, 62u);
    // Types with no row are refused with CKR_ARGUMENTS_BAD, whether they lie past the vendor range
    // start or in a gap between listed numbers.
    EXPECT_EQ(obj_attr_index(CKA_VENDOR_DEFINED + 1, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(obj_attr_index(0x13, &index), CKR_ARGUMENTS_BAD);
}

TEST_F(ObjectsTest, InitRefusesASecondIndex)
{
    // The fixture has already built the index, so a second init is refused, and the existing
    // default object keeps its seven attributes, the count of default_attrs below.
    EXPECT_EQ(objs_init(), CKR_GENERAL_ERROR);
    ASSERT_NE(default_obj, nullptr);
    EXPECT_EQ(attribute_count(default_obj), 7u);
}

TEST_F(ObjectsTest, DefaultTemplates)
{
    struct Expected {
        const obj_defaults* templ;
        std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>> attrs;
    };
    // The f and t strings are the byte encodings of CK_BBOOL values. The zero string is a single
    // NUL byte, and zero_ulong holds the bytes of a CK_ULONG 0. The none string is empty and
    // stands for an entry that has no value at all.
    const std::string f = bool_bytes(false), t = bool_bytes(true), zero(1, '\0'), none, zero_ulong = ulong_bytes(0);
    const Expected all[] = {
        {&default_attrs,
         {{CKA_TOKEN, f}, {CKA_LOCAL, f}, {CKA_MODIFIABLE, t}, {CKA_COPYABLE, t}, {CKA_DESTROYABLE, t},
          {CKA_ID, none}, {CKA_LABEL, zero}}},
        {&default_privkey_attrs,
         {{CKA_DERIVE, f}, {CKA_SENSITIVE, t}, {CKA_DECRYPT, f}, {CKA_SIGN_RECOVER, f}, {CKA_UNWRAP, f},
          {CKA_WRAP_WITH_TRUSTED, f}, {CKA_ALWAYS_AUTHENTICATE, f}}},
        {&default_pubkey_attrs,
         {{CKA_DERIVE, f}, {CKA_ENCRYPT, f}, {CKA_VERIFY, t}, {CKA_VERIFY_RECOVER, f}, {CKA_WRAP, f},
          {CKA_TRUSTED, f}}},
        {&default_secret_key_attrs,
         {{CKA_DERIVE, f}, {CKA_ALWAYS_AUTHENTICATE, f}, {CKA_WRAP_WITH_TRUSTED, f}, {CKA_TRUSTED, f}}},
        {&default_data_attrs, {{CKA_APPLICATION, zero}, {CKA_OBJECT_ID, none}, {CKA_VALUE, none}}},
        {&default_certificate_attrs,
         {{CKA_TRUSTED, f}, {CKA_CERTIFICATE_CATEGORY, zero_ulong}, {CKA_CHECK_VALUE, none},
          {CKA_START_DATE, none}, {CKA_END_DATE, none}, {CKA_PUBLIC_KEY_INFO, none}}},
        {&default_x509_attrs,
         {{CKA_ISSUER, none}, {CKA_SERIAL_NUMBER, none}, {CKA_URL, zero}, {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, none},
          {CKA_HASH_OF_ISSUER_PUBLIC_KEY, none}, {CKA_JAVA_MIDP_SECURITY_DOMAIN, zero_ulong}}},
        {&default_x509_attr_attrs, {{CKA_AC_ISSUER, none}, {CKA_SERIAL_NUMBER, none}, {CKA_ATTR_TYPES, none}}},
        {&default_wtls_attrs,
         {{CKA_ISSUER, none}, {CKA_URL, zero}, {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, none},
          {CKA_HASH_OF_ISSUER_PUBLIC_KEY, none}}},
    };
    // Each template must list exactly these types in this order, with matching lengths. An empty
    // expected value means the entry's pointer is null.
    for (const auto& e : all) {
        ASSERT_EQ(e.templ->count, e.attrs.size());
        for (size_t i = 0; i < e.attrs.size(); ++i) {
            const CK_ATTRIBUTE& a = e.templ->attrs[i];
            EXPECT_EQ(a.type, e.attrs[i].first);
            EXPECT_EQ(a.ulValueLen, e.attrs[i].second.size()) << std::hex << a.type;
            if (!e.attrs[i].second.empty())
                EXPECT_EQ(std::string(static_cast<const char*>(a.pValue), a.ulValueLen), e.attrs[i].second);
            else
                EXPECT_EQ(a.pValue, nullptr);
        }
    }
}

TEST_F(ObjectsTest, TemplateChecksTheClass)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    // Two class values carry the same number: one as a full CK_ULONG and one as four bytes.
    CK_ULONG vendor_class = 0x80000001;
    uint32_t four_bytes = 0x80000001;
    CK_ATTRIBUTE eight[] = {{CKA_CLASS, &vendor_class, sizeof(vendor_class)}};
    CK_ATTRIBUTE four[] = {{CKA_CLASS, &four_bytes, sizeof(four_bytes)}};
    CK_ATTRIBUTE missing[] = {{CKA_CLASS, nullptr, sizeof(CK_ULONG)}};
    // The eight-byte vendor class is refused, and so is a class entry with a length but no value.
    EXPECT_EQ(obj_template(obj, eight, 1), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(obj_template(obj, missing, 1), CKR_ATTRIBUTE_VALUE_INVALID);
    // Refused class entries leave nothing behind on the object.
    EXPECT_EQ(attribute_count(obj), 0u);
    // The four-byte class is accepted and stored with its own length of 4.
    EXPECT_EQ(obj_template(obj, four, 1), CKR_OK);
    EXPECT_EQ(obj_attr(obj, AI_CLASS)->ulValueLen, 4u);
    CK_ULONG data = CKO_DATA;
    CK_ATTRIBUTE ok[] = {{CKA_CLASS, &data, sizeof(data)}};
    // A later template replaces the stored class, here with the full-width CKO_DATA.
    EXPECT_EQ(obj_template(obj, ok, 1), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_DATA));
    // A null template with count 0 is accepted as doing nothing.
    EXPECT_EQ(obj_template(obj, nullptr, 0), CKR_OK);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
}

TEST_F(ObjectsTest, TemplateEntriesInOrder)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    char first[] = "first", second[] = "second";
    uint8_t ec[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    // The entries are applied in order: the second CKA_LABEL replaces the first, and the unknown
    // type 0x13 stops the walk.
    CK_ATTRIBUTE templ[] = {
        {CKA_LABEL, first, 5},      {CKA_EC_PARAMS, ec, sizeof(ec)}, {CKA_LABEL, second, 6},
        {CKA_SUBJECT, nullptr, 9},  {CKA_ID, second, 0},             {0x13, first, 5}, // unknown type
        {CKA_APPLICATION, first, 5},
    };
    // Of the seven entries, LABEL, EC_PARAMS, SUBJECT and ID are stored before the stop, which
    // gives the count of 4 checked below.
    EXPECT_EQ(obj_template(obj, templ, 7), CKR_ARGUMENTS_BAD);
    // Entries before the unknown type stay; the one after it is not copied.
    EXPECT_EQ(bytes(obj, AI_LABEL), "second");
    EXPECT_EQ(attribute_count(obj), 4u);
    EXPECT_EQ(obj_attr(obj, AI_APPLICATION), nullptr);
    // CKA_EC_PARAMS lands in index 62 and reads back by type.
    EXPECT_EQ(obj_attr(obj, AI_EC_PARAMS_UNUSED), nullptr);
    EXPECT_EQ(bytes(obj, AI_EC_PARAMS), std::string(reinterpret_cast<char*>(ec), sizeof(ec)));
    void* by_type = nullptr;
    // The per-object hash table keyed by CKA type points at the same attribute as the indexed
    // slot, so both views must be kept in step.
    ASSERT_EQ(ht_get(obj->attrs, CKA_EC_PARAMS, &by_type), HT_OK);
    EXPECT_EQ(by_type, obj_attr(obj, 62));
    // Entries without value keep their length.
    EXPECT_EQ(obj_attr(obj, AI_SUBJECT)->pValue, nullptr);
    EXPECT_EQ(obj_attr(obj, AI_SUBJECT)->ulValueLen, 9u);
    // A zero-length ID is stored as a present attribute with length 0.
    EXPECT_EQ(obj_attr(obj, AI_ID)->ulValueLen, 0u);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
}

TEST_F(ObjectsTest, GetValue)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    ASSERT_EQ(int_attr_set_value(obj, AI_LABEL, "abcd", 4), CKR_OK);
    CK_ATTRIBUTE no_value[] = {{CKA_SUBJECT, nullptr, 3}};
    ASSERT_EQ(obj_template(obj, no_value, 1), CKR_OK);
    char buffer[8] = {};
    CK_ULONG length = 0;
    // An absent attribute and an index past the table are both reported as a bad type.
    EXPECT_EQ(int_attr_get_value(obj, AI_ID, buffer, &length), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(int_attr_get_value(obj, ATTR_COUNT, buffer, &length), CKR_ATTRIBUTE_TYPE_INVALID);
    // SUBJECT exists but has no value, so reading it is refused as an invalid value.
    EXPECT_EQ(int_attr_get_value(obj, AI_SUBJECT, buffer, &length), CKR_ATTRIBUTE_VALUE_INVALID);
    // With neither buffer nor length pointer there is nothing to report, and the call succeeds.
    EXPECT_EQ(int_attr_get_value(obj, AI_LABEL, nullptr, nullptr), CKR_OK);
    // A buffer without a length pointer cannot be bounded, and the module's own ERR_MISSING comes
    // back.
    EXPECT_EQ(int_attr_get_value(obj, AI_LABEL, buffer, nullptr), ERR_MISSING);
    // A null buffer with a length pointer only queries the size: the four bytes of "abcd".
    EXPECT_EQ(int_attr_get_value(obj, AI_LABEL, nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 4u);
    length = 3;
    // A three-byte capacity is too small. The needed length, 4, is written back, and the buffer is
    // left untouched.
    EXPECT_EQ(int_attr_get_value(obj, AI_LABEL, buffer, &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[0], 0);
    length = sizeof(buffer);
    // With room for 8, the four bytes are copied and the length is set to the actual size, not the
    // capacity.
    EXPECT_EQ(int_attr_get_value(obj, AI_LABEL, buffer, &length), CKR_OK);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
}

TEST_F(ObjectsTest, SetValueAndValueOnce)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    // ATTR_COUNT is one past the last row, so it is refused as a type.
    EXPECT_EQ(int_attr_set_value(obj, ATTR_COUNT, "x", 1), CKR_ATTRIBUTE_TYPE_INVALID);
    ASSERT_EQ(int_attr_value_once(obj, AI_ID, "id-1", 4), CKR_OK);
    // int_attr_value_once accepts a repeat only when the bytes and length match the stored value
    // exactly.
    EXPECT_EQ(int_attr_value_once(obj, AI_ID, "id-1", 4), CKR_OK); // the same value
    EXPECT_EQ(int_attr_value_once(obj, AI_ID, "id-2", 4), CKR_TEMPLATE_INCONSISTENT);
    // A longer value that shares the stored prefix, or a null value, counts as a conflict just
    // like different bytes.
    EXPECT_EQ(int_attr_value_once(obj, AI_ID, "id-1x", 5), CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(int_attr_value_once(obj, AI_ID, nullptr, 0), CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(bytes(obj, AI_ID), "id-1");
    // int_attr_set_value replaces whatever is there; the table and the slot agree.
    EXPECT_EQ(int_attr_set_value(obj, AI_ID, "other", 5), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_ID), "other");
    void* by_type = nullptr;
    ASSERT_EQ(ht_get(obj->attrs, CKA_ID, &by_type), HT_OK);
    EXPECT_EQ(by_type, obj_attr(obj, AI_ID));
    // Replacing the value does not add a second attribute, so the object still holds one.
    EXPECT_EQ(attribute_count(obj), 1u);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
    // Destroying a null object is reported as a general error.
    EXPECT_EQ(obj_destroy(nullptr), CKR_GENERAL_ERROR);
}

TEST_F(ObjectsTest, MergeAddsOnlyAbsentAttributes)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    // Merging into an empty object copies every default attribute, including the one-byte NUL
    // label and the valueless ID.
    ASSERT_EQ(obj_merge(obj, default_obj), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_LABEL), std::string(1, '\0'));
    EXPECT_EQ(obj_attr(obj, AI_LABEL)->ulValueLen, 1u);
    ASSERT_NE(obj_attr(obj, AI_ID), nullptr);
    EXPECT_EQ(obj_attr(obj, AI_ID)->ulValueLen, 0u);
    EXPECT_EQ(attribute_count(obj), 7u);
    // A null on either side of the merge is refused.
    EXPECT_EQ(obj_merge(obj, nullptr), CKR_GENERAL_ERROR);
    EXPECT_EQ(obj_merge(nullptr, default_obj), CKR_GENERAL_ERROR);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);

    ASSERT_EQ(obj_create(&obj), CKR_OK);
    ASSERT_EQ(int_attr_set_value(obj, AI_LABEL, "mine", 4), CKR_OK);
    // Adding defaults only fills absent rows, so the label set beforehand survives while
    // MODIFIABLE arrives from the template.
    ASSERT_EQ(add_default_attributes(obj, default_attrs.attrs, default_attrs.count), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_LABEL), "mine");
    EXPECT_EQ(bytes(obj, AI_MODIFIABLE), bool_bytes(true));
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
}

class KeyBuilders : public ObjectsTest {
protected:
    // Each test starts from a fresh empty object and a 128-byte key of the values 1 to 128, so a
    // value copied short or from the wrong offset shows up in a byte comparison.
    void SetUp() override
    {
        ObjectsTest::SetUp();
        ASSERT_EQ(obj_create(&obj), CKR_OK);
        for (int i = 0; i < 128; ++i)
            key[i] = static_cast<uint8_t>(i + 1);
    }
    void TearDown() override
    {
        // Objects built here are owned by the test, not a session, so the fixture destroys them.
        obj_destroy(obj);
        ObjectsTest::TearDown();
    }
    pkcs11_obj* obj = nullptr;
    uint8_t key[128];
};

TEST_F(KeyBuilders, PublicKeyLengthCheckedFirst)
{
    // Card parameter 0: CryptoPro B, 256 bits, so the key has 64 bytes.
    EXPECT_EQ(obj_public_key_set(obj, 5, 0, key, 128, CK_TRUE, CK_FALSE), CKR_KEY_TYPE_INCONSISTENT);
    // Parameter 9 is the 512-bit set that the private-key test below uses, and a 64-byte key does
    // not fit it.
    EXPECT_EQ(obj_public_key_set(obj, 5, 9, key, 64, CK_TRUE, CK_FALSE), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(obj_public_key_set(obj, 5, 4, key, 64, CK_TRUE, CK_FALSE), CKR_KEY_TYPE_INCONSISTENT);
    // Each refusal happens before any attribute is written, so the object stays empty.
    EXPECT_EQ(attribute_count(obj), 0u);
}

TEST_F(KeyBuilders, PublicKey256)
{
    // The arguments are the object id 7, card parameter 2, a 64-byte value, a token object and a
    // non-private object.
    ASSERT_EQ(obj_public_key_set(obj, 7, 2, key, 64, CK_TRUE, CK_FALSE), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_PUBLIC_KEY));
    EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_PRIVATE), bool_bytes(false));
    // CKA_LOCAL follows the token flag: it is true here and false for the session key in the next
    // test.
    EXPECT_EQ(bytes(obj, AI_LOCAL), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_KEY_TYPE), ulong_bytes(CKK_GOSTR3410));
    EXPECT_EQ(bytes(obj, AI_GOSTR3410_PARAMS), der(PRM_CPRO_A));
    EXPECT_EQ(obj_attr(obj, AI_GOSTR3410_512_PARAMS), nullptr);
    EXPECT_EQ(bytes(obj, AI_VALUE_BITS), ulong_bytes(256));
    EXPECT_EQ(bytes(obj, AI_VALUE_LEN), ulong_bytes(64));
    EXPECT_EQ(bytes(obj, AI_VALUE), std::string(reinterpret_cast<char*>(key), 64));
    EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong_bytes(7));
    EXPECT_EQ(bytes(obj, AI_VERIFY), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_VERIFY_RECOVER), bool_bytes(false));
    // The builder sets COPYABLE to false, and this wins over the true in default_attrs because
    // defaults only fill absent rows.
    EXPECT_EQ(bytes(obj, AI_COPYABLE), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_DESTROYABLE), bool_bytes(true));
    // A public key gets no SIGN or EXTRACTABLE row.
    EXPECT_EQ(obj_attr(obj, AI_SIGN), nullptr);
    EXPECT_EQ(obj_attr(obj, AI_EXTRACTABLE), nullptr);
    // The defaults fill what the builder leaves absent.
    EXPECT_EQ(bytes(obj, AI_LABEL), std::string(1, '\0'));
    EXPECT_EQ(bytes(obj, AI_DERIVE), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_TRUSTED), bool_bytes(false));
}

TEST_F(KeyBuilders, PublicKey512OnASessionObject)
{
    // A 128-byte key with parameter 11 selects the 512-bit branch. It is a session object (not
    // token) and private.
    ASSERT_EQ(obj_public_key_set(obj, 3, 11, key, 128, CK_FALSE, CK_TRUE), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_KEY_TYPE), ulong_bytes(0xD4321003));
    EXPECT_EQ(bytes(obj, AI_GOSTR3410_512_PARAMS), der(PRM_512_C));
    void* by_type = nullptr;
    // The 512-bit parameters are stored under 0xD4321004, the last row of the index, and the
    // 256-bit row stays empty.
    ASSERT_EQ(ht_get(obj->attrs, 0xD4321004, &by_type), HT_OK);
    EXPECT_EQ(obj_attr(obj, AI_GOSTR3410_PARAMS), nullptr);
    EXPECT_EQ(bytes(obj, AI_VALUE_BITS), ulong_bytes(512));
    EXPECT_EQ(bytes(obj, AI_VALUE_LEN), ulong_bytes(128));
    EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_LOCAL), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_PRIVATE), bool_bytes(true));
}

TEST_F(KeyBuilders, PrivateKeyKeepsWhatTheCardStored)
{
    // Attributes read from the card's key information come first; the builder adds its own.
    CK_ATTRIBUTE stored[] = {{CKA_LABEL, const_cast<char*>("signing key"), 11}, {CKA_ID, const_cast<char*>("k1"), 2}};
    // The stored label and ID go in before the builder runs, and the builder must not overwrite
    // them.
    ASSERT_EQ(obj_template(obj, stored, 2), CKR_OK);
    // The arguments are the object id 4 and card parameter 9, followed by three flags.
    ASSERT_EQ(obj_private_key_set(obj, 4, 9, CK_TRUE, CK_FALSE, CK_TRUE), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_LABEL), "signing key");
    EXPECT_EQ(bytes(obj, AI_ID), "k1");
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_PRIVATE_KEY));
    EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_PRIVATE), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_LOCAL), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_NEVER_EXTRACTABLE), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_EXTRACTABLE), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_ALWAYS_SENSITIVE), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_KEY_TYPE), ulong_bytes(0xD4321003));
    EXPECT_EQ(bytes(obj, AI_SIGN), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_DERIVE), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_GOSTR3410_512_PARAMS), der(PRM_512_A));
    EXPECT_EQ(bytes(obj, AI_VALUE_BITS), ulong_bytes(512));
    // For the private key with the 512-bit parameters, VALUE_LEN is 64, unlike the 128 of the
    // 512-bit public key above.
    EXPECT_EQ(bytes(obj, AI_VALUE_LEN), ulong_bytes(64));
    EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong_bytes(4));
    // No key value is placed on a private-key object.
    EXPECT_EQ(obj_attr(obj, AI_VALUE), nullptr);
    EXPECT_EQ(bytes(obj, AI_SENSITIVE), bool_bytes(true)); // from default_privkey_attrs
}

TEST_F(KeyBuilders, PrivateKeyConflictingWithTheCard)
{
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE stored[] = {{CKA_SIGN, &no, 1}};
    // The card says CKA_SIGN is false, and the builder wants true.
    ASSERT_EQ(obj_template(obj, stored, 1), CKR_OK);
    // The builder's value conflicts with the stored one, so the call fails with
    // CKR_TEMPLATE_INCONSISTENT and the card's value is kept.
    EXPECT_EQ(obj_private_key_set(obj, 4, 0, CK_TRUE, CK_FALSE, CK_TRUE), CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(bytes(obj, AI_SIGN), bool_bytes(false));
    // Parameter 7 is refused as a key type mismatch.
    EXPECT_EQ(obj_private_key_set(obj, 4, 7, CK_TRUE, CK_FALSE, CK_TRUE), CKR_KEY_TYPE_INCONSISTENT);
}

TEST_F(KeyBuilders, SessionKeyAndDomain)
{
    // The arguments are the GOST 28147 key type, 256 bits, the library key handle 42 and a true
    // flag. The handle becomes the object id.
    ASSERT_EQ(obj_session_key_set(obj, CKK_GOST28147, 256, 42, CK_TRUE), CKR_OK);
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_SECRET_KEY));
    EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_PRIVATE), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_MODIFIABLE), bool_bytes(false));
    EXPECT_EQ(bytes(obj, AI_KEY_TYPE), ulong_bytes(CKK_GOST28147));
    EXPECT_EQ(bytes(obj, AI_LOCAL), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_ENCRYPT), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_DECRYPT), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_VALUE_BITS), ulong_bytes(256));
    EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong_bytes(42));
    EXPECT_EQ(bytes(obj, AI_ALWAYS_SENSITIVE), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_DERIVE), bool_bytes(false));         // default_secret_key_attrs
    EXPECT_EQ(bytes(obj, AI_LABEL), std::string(1, '\0'));       // default_attrs

    pkcs11_obj* rsa = nullptr;
    ASSERT_EQ(obj_create(&rsa), CKR_OK);
    // A domain-parameters object gets only the builder's own four attributes: no defaults are
    // merged and no object id is set.
    ASSERT_EQ(obj_domain_set(rsa, CKK_RSA, PUB_EXP_65537, sizeof(PUB_EXP_65537)), CKR_OK);
    EXPECT_EQ(bytes(rsa, AI_CLASS), ulong_bytes(CKO_DOMAIN_PARAMETERS));
    EXPECT_EQ(bytes(rsa, AI_MODIFIABLE), bool_bytes(false));
    EXPECT_EQ(bytes(rsa, AI_KEY_TYPE), ulong_bytes(CKK_RSA));
    EXPECT_EQ(bytes(rsa, AI_PUBLIC_EXPONENT), der(PUB_EXP_65537));
    EXPECT_EQ(obj_attr(rsa, AI_OBJECT_ID), nullptr);
    EXPECT_EQ(attribute_count(rsa), 4u);
    EXPECT_EQ(obj_destroy(rsa), CKR_OK);
}

TEST_F(ObjectsTest, SessionObjectsTakeNewHandles)
{
    // The counter is advanced before use, so starting at 100 gives 101 to the first object.
    test_set_handle_counter(100);
    pkcs11_obj* a = nullptr;
    pkcs11_obj* b = nullptr;
    ASSERT_EQ(obj_create(&a), CKR_OK);
    ASSERT_EQ(obj_create(&b), CKR_OK);
    // 102 is taken already: the next free value is drawn.
    int placeholder = 0;
    // The placeholder occupies 102 in the session table, so the second object skips it and gets
    // 103.
    ASSERT_EQ(ht_put(soft_session.objects, 102, &placeholder), HT_OK);
    CK_OBJECT_HANDLE ha = 0, hb = 0;
    ASSERT_EQ(obj_add_to_list(&soft_session, &soft_slot, a, &ha, false), ERR_OK);
    ASSERT_EQ(obj_add_to_list(&soft_session, &soft_slot, b, &hb, false), ERR_OK);
    // The placeholder is removed again so that nothing in the table is a foreign pointer when the
    // fixture tears down.
    ASSERT_EQ(ht_remove(soft_session.objects, 102), HT_OK);
    EXPECT_EQ(ha, 101u);
    EXPECT_EQ(hb, 103u);
    // Listing an object gives it one reference and makes the session its owner.
    EXPECT_EQ(a->refs, 1u);
    EXPECT_EQ(a->owner, &soft_session);
    // The handle counter passes through 0, which names no object.
    test_set_handle_counter(0x3FFFFFFF);
    pkcs11_obj* c = nullptr;
    ASSERT_EQ(obj_create(&c), CKR_OK);
    CK_OBJECT_HANDLE hc = 0;
    ASSERT_EQ(obj_add_to_list(&soft_session, &soft_slot, c, &hc, false), ERR_OK);
    EXPECT_EQ(hc, 1u);
}

TEST_F(ObjectsTest, TokenObjectsKeepTheirHandle)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    // A token object comes with its own handle, here a class tag combined with 3, and that handle
    // is used as is.
    CK_OBJECT_HANDLE handle = OBJ_TAG_PRIVATE_KEY | 3;
    // The soft slot has no token to list the object in.
    EXPECT_EQ(obj_add_to_list(&card_session, &soft_slot, obj, &handle, true), ERR_MISSING); // no token
    ASSERT_EQ(obj_add_to_list(&card_session, &card_slot, obj, &handle, true), ERR_OK);
    EXPECT_EQ(handle, OBJ_TAG_PRIVATE_KEY | 3);
    ASSERT_NE(token.objects, nullptr); // made on first use
    EXPECT_EQ(ht_exists(token.objects, handle), HT_OK);
    EXPECT_EQ(obj->refs, 1u);
    EXPECT_EQ(obj->owner, &card_session);
}

// A card object read again under a handle the token table already holds: the first stays listed,
// the caller is told and destroys the fresh one, so nothing is left without an owner.
TEST_F(ObjectsTest, DuplicateTokenHandleIsReportedToTheCaller)
{
    pkcs11_obj* first = nullptr;
    pkcs11_obj* again = nullptr;
    ASSERT_EQ(obj_create(&first), CKR_OK);
    ASSERT_EQ(obj_create(&again), CKR_OK);
    ASSERT_EQ(int_attr_set_value(again, AI_LABEL, "fresh", 5), CKR_OK);
    CK_OBJECT_HANDLE handle = OBJ_TAG_DATA | 0x21;
    ASSERT_EQ(obj_add_to_list(&card_session, &card_slot, first, &handle, true), ERR_OK);
    const err_code rc = obj_add_to_list(&card_session, &card_slot, again, &handle, true);
    EXPECT_EQ(rc, ERR_OBJ_LISTED);
    // Only a refused object is destroyed here. After a success, the token table holds it.
    if (rc == ERR_OBJ_LISTED) {
        EXPECT_EQ(obj_destroy(again), CKR_OK);
    }
    void* listed = nullptr;
    ASSERT_EQ(ht_get(token.objects, handle, &listed), HT_OK);
    EXPECT_EQ(listed, first);
    EXPECT_EQ(first->refs, 1u);
    // The refused duplicate added no second entry.
    EXPECT_EQ(token.objects->count, 1u);
}

TEST_F(ObjectsTest, LookupSeesTokenObjectsThenOwnOnly)
{
    pkcs11_obj* mine = nullptr;
    pkcs11_obj* other = nullptr;
    pkcs11_obj* on_card = nullptr;
    ASSERT_EQ(obj_create(&mine), CKR_OK);
    ASSERT_EQ(obj_create(&other), CKR_OK);
    ASSERT_EQ(obj_create(&on_card), CKR_OK);
    CK_OBJECT_HANDLE hm = 0, ho = 0, hc = OBJ_TAG_PUBLIC_KEY | 1;
    // Session objects are listed in the table of the session that created them, one for each
    // session.
    ASSERT_EQ(obj_add_to_list(&card_session, &card_slot, mine, &hm, false), ERR_OK);
    ASSERT_EQ(obj_add_to_list(&soft_session, &soft_slot, other, &ho, false), ERR_OK);
    pkcs11_obj* found = nullptr;
    // The token's table does not exist yet.
    EXPECT_EQ(obj_get(&card_session, hm, &found), CKR_OBJECT_HANDLE_INVALID);
    ASSERT_EQ(obj_add_to_list(&card_session, &card_slot, on_card, &hc, true), ERR_OK);
    ASSERT_EQ(obj_get(&card_session, hc, &found), CKR_OK);
    EXPECT_EQ(found, on_card);
    ASSERT_EQ(obj_get(&card_session, hm, &found), CKR_OK);
    EXPECT_EQ(found, mine);
    // A session cannot see another session's objects, and the handle is refused as a bad argument.
    EXPECT_EQ(obj_get(&card_session, ho, &found), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(obj_get(&soft_session, hm, &found), CKR_ARGUMENTS_BAD);
    ASSERT_EQ(obj_get(&soft_session, ho, &found), CKR_OK);
    EXPECT_EQ(found, other);
    pkcs11_session lost{};
    lost.slot_id = 9;
    // A session whose slot id names no slot is refused before any table is consulted.
    EXPECT_EQ(obj_get(&lost, ho, &found), CKR_SLOT_ID_INVALID);
}

TEST_F(ObjectsTest, PutAndRemoveSessionObjects)
{
    ASSERT_EQ(vestra_init(), VESTRA_OK);
    const uint8_t value[32] = {1, 2, 3};
    key_handle key = 0;
    // A 32-byte GOST 28147 key is imported into the library, and its handle becomes the secret-key
    // object's id.
    ASSERT_EQ(import_plain(value, sizeof(value), LIB_KEY_GOST28147, 0, &key), VESTRA_OK);
    pkcs11_obj* secret = nullptr;
    ASSERT_EQ(obj_create(&secret), CKR_OK);
    ASSERT_EQ(obj_session_key_set(secret, CKK_GOST28147, 256, key, CK_TRUE), CKR_OK);
    CK_OBJECT_HANDLE handle = 0;
    // obj_put lists the object in the session table and returns the handle it drew.
    ASSERT_EQ(obj_put(&soft_session, secret, &handle), CKR_OK);
    EXPECT_EQ(ht_exists(soft_session.objects, handle), HT_OK);
    // The token table is created so that the card-session call below gets past the token lookup
    // and reaches the ownership check.
    ASSERT_EQ(ht_init(&token.objects, HT_BUCKETS), HT_OK);
    EXPECT_EQ(obj_remove(&card_session, handle, false), CKR_ARGUMENTS_BAD); // not its object
    ASSERT_EQ(obj_remove(&soft_session, handle, true), CKR_OK);
    EXPECT_EQ(ht_exists(soft_session.objects, handle), HT_NOT_FOUND);
    // Removing the secret-key object released its library key.
    EXPECT_EQ(clear_secret(key), VESTRA_E_NO_KEY);
    // The handle is gone, so a second removal is refused.
    EXPECT_EQ(obj_remove(&soft_session, handle, false), CKR_ARGUMENTS_BAD);

    pkcs11_session lost{};
    lost.slot_id = 9;
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    // With an unknown slot, both put and remove fail, so the object is never listed and the test
    // destroys it itself.
    EXPECT_EQ(obj_put(&lost, obj, &handle), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(obj_remove(&lost, handle, false), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(obj_destroy(obj), CKR_OK);
    // The library that was opened at the start of this test is closed here.
    vestra_finalize();
}

} // namespace

} // namespace p11_object_test
