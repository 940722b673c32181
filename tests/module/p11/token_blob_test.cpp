// The card blob of token objects: the reader over hand-made blobs (well-formed and malformed), the
// writer's record layout and its key-information filter, and listing under token handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "module/crypto/wrap_util.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/ObjectFixture.h"

namespace p11_token_blob_test {

namespace {

using vardo_test::blob;
using vardo_test::ObjectsTest;
using vardo_test::text;
using vardo_test::ulong8;
using Bytes = vardo_test::BlobBytes;
using Record = vardo_test::BlobRecord;

std::vector<Record> records(const uint8_t* data, size_t size)
{
    return vardo_test::blobRecords(data, size);
}


class TokenBlobs : public ObjectsTest {
protected:
    // raw2obj as the enumeration calls it: a token object of file 7 under its data handle.
    CK_RV read(const Bytes& b, pkcs11_obj** out = nullptr)
    {
        CK_OBJECT_HANDLE handle = 7 | OBJ_TAG_DATA;
        pkcs11_obj* obj = nullptr;
        const CK_RV rv = raw2obj(&card_session, &card_slot, 7, b.data(), b.size(), true, &obj, &handle);
        if (out != nullptr)
            *out = obj;
        return rv;
    }
    static std::string value(const Bytes& b) { return {b.begin(), b.end()}; }
};

TEST_F(TokenBlobs, ReaderTable)
{
    Bytes padded = blob({{CKA_LABEL, text("key")}, {CKA_ID, text("id-1")}, {CKA_SUBJECT, {0x30, 0x00}}});
    padded.resize(255, 0x00);
    Bytes classTwice = blob({{CKA_CLASS, ulong8(CKO_DATA)}, {CKA_CLASS, {0x01, 0x00, 0x00, 0x00}}});
    const struct {
        const char* name;
        Bytes blob;
        CK_RV rv;
        size_t attributes; // with CKA_TOKEN and CKA_OBJECT_ID, which every read adds
    } rows[] = {
        {"empty", {}, CKR_OK, 2},
        {"count 0", blob({}), CKR_OK, 2},
        {"negative count", blob({{CKA_LABEL, text("x")}}, -1 - 0x7FFFFFFF), CKR_OK, 2},
        {"3 records, zero padding", padded, CKR_OK, 5},
        {"class in 4 bytes", blob({{CKA_CLASS, {0x01, 0x00, 0x00, 0x00}}}), CKR_OK, 3},
        {"class in 8 bytes", blob({{CKA_CLASS, ulong8(CKO_CERTIFICATE)}}), CKR_OK, 3},
        {"a later record replaces", classTwice, CKR_OK, 3},
        {"empty number", blob({{CKA_KEY_TYPE, {}}}), CKR_OK, 3},
        {"second length past the end", blob({{CKA_LABEL, text("a")}, {CKA_ID, text("bc"), 3}}), ERR_MISSING, 0},
        {"count above the records", blob({{CKA_LABEL, text("a")}}, 2), ERR_MISSING, 0},
        {"short header", Bytes{1, 0, 0, 0, 3, 0, 0}, ERR_MISSING, 0},
        {"number of 1 byte", blob({{CKA_CLASS, {0x01}}}), ERR_MISSING, 0},
        {"number of 3 bytes", blob({{CKA_KEY_TYPE, {0x30, 0x00, 0x00}}}), ERR_MISSING, 0},
        {"number of 5 bytes", blob({{CKA_CERTIFICATE_TYPE, {0, 0, 0, 0, 0}}}), ERR_MISSING, 0},
        {"length all ones", blob({{CKA_LABEL, text("abcd"), 0xFFFFFFFF}}), ERR_MISSING, 0},
        {"length all ones, second record", blob({{CKA_ID, text("a")}, {CKA_LABEL, text("abcd"), 0xFFFFFFFF}}),
         ERR_MISSING, 0},
        {"unknown type", blob({{0x13, text("x")}}), CKR_ARGUMENTS_BAD, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pkcs11_obj* obj = nullptr;
        ASSERT_EQ(read(row.blob, &obj), row.rv);
        if (row.rv != CKR_OK) {
            EXPECT_EQ(token.objects == nullptr ? 0u : token.objects->count, 0u);
            continue;
        }
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(attribute_count(obj), row.attributes);
        EXPECT_EQ(obj->size, row.blob.size());
        EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(true));
        EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong_bytes(7));
        ASSERT_EQ(obj_remove(&card_session, 7 | OBJ_TAG_DATA, false), CKR_OK);
    }
}

TEST_F(TokenBlobs, NumbersWidenAndValuesStayAsStored)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(read(blob({{CKA_CLASS, {0x01, 0x00, 0x00, 0x00}},
                         {CKA_LABEL, text("label")},
                         {CKA_ID, {}},
                         {CKA_VALUE_LEN, {0x20, 0x00, 0x00, 0x00}},
                         {CKA_TOKEN, {0x00}},
                         {CKA_OBJECT_ID, ulong8(99)}}),
                   &obj),
              CKR_OK);
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong_bytes(CKO_CERTIFICATE));
    EXPECT_EQ(bytes(obj, AI_LABEL), "label");
    ASSERT_NE(obj_attr(obj, AI_ID), nullptr);
    EXPECT_EQ(obj_attr(obj, AI_ID)->ulValueLen, 0u);
    EXPECT_EQ(obj_attr(obj, AI_ID)->pValue, nullptr);
    // Only the listed number types widen; the others keep their stored length.
    EXPECT_EQ(bytes(obj, AI_VALUE_LEN), std::string("\x20\0\0\0", 4));
    // The card's own facts replace the stored ones.
    EXPECT_EQ(bytes(obj, AI_TOKEN), bool_bytes(true));
    EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong_bytes(7));
}

TEST_F(TokenBlobs, WriterLayoutAndItsRoundTrip)
{
    pkcs11_obj* obj = nullptr;
    ASSERT_EQ(obj_create(&obj), CKR_OK);
    const CK_ULONG cls = CKO_DATA;
    const CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, const_cast<CK_ULONG*>(&cls), sizeof(cls)},
        {CKA_LABEL, const_cast<char*>("data"), 4},
        {CKA_APPLICATION, nullptr, 5}, // without value, with a recorded length
        {CKA_VALUE, const_cast<char*>("\x01\x02\x03"), 3},
    };
    ASSERT_EQ(obj_template(obj, templ, 4), CKR_OK);
    uint8_t* raw = nullptr;
    size_t length = 0;
    ASSERT_EQ(obj2raw(obj, &raw, &length, false), CKR_OK);
    const std::vector<Record> written = records(raw, length);
    std::set<uint32_t> types;
    for (const Record& r : written) {
        types.insert(r.type);
        if (r.type == CKA_CLASS) {
            EXPECT_EQ(r.value, ulong8(CKO_DATA));
        } else if (r.type == CKA_LABEL) {
            EXPECT_EQ(r.value, text("data"));
        } else if (r.type == CKA_APPLICATION) {
            EXPECT_EQ(r.length, 0u);
        }
    }
    EXPECT_EQ(types, (std::set<uint32_t>{CKA_CLASS, CKA_LABEL, CKA_APPLICATION, CKA_VALUE}));
    // Records follow the attribute table: ascending type mod 20, then the order put.
    std::vector<uint32_t> order;
    for (const Record& r : written)
        order.push_back(r.type);
    EXPECT_EQ(order, (std::vector<uint32_t>{CKA_CLASS, CKA_LABEL, CKA_APPLICATION, CKA_VALUE}));

    pkcs11_obj* back = nullptr;
    ASSERT_EQ(read(Bytes(raw, raw + length), &back), CKR_OK);
    free(raw);
    for (uint32_t i : {AI_CLASS, AI_LABEL, AI_VALUE})
        EXPECT_EQ(bytes(back, i), bytes(obj, i)) << i;
    EXPECT_EQ(obj_attr(back, AI_APPLICATION)->ulValueLen, 0u);
    obj_destroy(obj);
}

TEST_F(TokenBlobs, KeyInformationLeavesOutExactlyTheFixedTypes)
{
    pkcs11_obj* key = nullptr;
    ASSERT_EQ(obj_create(&key), CKR_OK);
    const CK_ATTRIBUTE templ[] = {
        {CKA_LABEL, const_cast<char*>("signing key"), 11},
        {CKA_ID, const_cast<char*>("\x0A\x0B"), 2},
        {CKA_SUBJECT, const_cast<char*>("\x30\x00"), 2},
        {CKA_START_DATE, const_cast<char*>("20261215"), 8},
        {CKA_ENCRYPT, const_cast<char*>("\x00"), 1},
    };
    ASSERT_EQ(obj_template(key, templ, 5), CKR_OK);
    ASSERT_EQ(obj_private_key_set(key, 3 | OBJ_TAG_PRIVATE_KEY, 2, CK_TRUE, CK_FALSE, CK_TRUE), CKR_OK);

    uint8_t* raw = nullptr;
    size_t length = 0;
    ASSERT_EQ(obj2raw(key, &raw, &length, true), CKR_OK);
    std::set<uint32_t> kept;
    for (const Record& r : records(raw, length))
        kept.insert(r.type);
    free(raw);
    EXPECT_EQ(kept, (std::set<uint32_t>{CKA_LABEL, CKA_ID, CKA_SUBJECT, CKA_START_DATE, CKA_ENCRYPT,
                                        CKA_GOSTR3410_PARAMS}));

    // Unfiltered, the same object writes every attribute it holds.
    ASSERT_EQ(obj2raw(key, &raw, &length, false), CKR_OK);
    EXPECT_EQ(records(raw, length).size(), attribute_count(key));
    free(raw);
    obj_destroy(key);
}

TEST_F(TokenBlobs, TokenHandleKeepsWhatItFirstListed)
{
    pkcs11_obj* first = nullptr;
    ASSERT_EQ(read(blob({{CKA_LABEL, text("first")}}), &first), CKR_OK);
    pkcs11_obj* second = nullptr;
    ASSERT_EQ(read(blob({{CKA_LABEL, text("second")}}), &second), CKR_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(bytes(first, AI_LABEL), "first");
    EXPECT_EQ(token.objects->count, 1u);

    // A placeholder under a new handle: a hardware-feature object that cannot be changed.
    ASSERT_EQ(err2obj(&card_session, &card_slot, 9, 42, 9 | OBJ_TAG_DATA), CKR_OK);
    pkcs11_obj* ph = nullptr;
    ASSERT_EQ(obj_get(&card_session, 9 | OBJ_TAG_DATA, &ph), CKR_OK);
    EXPECT_EQ(bytes(ph, AI_CLASS), ulong_bytes(CKO_HW_FEATURE));
    EXPECT_EQ(bytes(ph, AI_MODIFIABLE), bool_bytes(false));
    EXPECT_EQ(bytes(ph, AI_OBJECT_ID), ulong_bytes(9));
    EXPECT_EQ(ph->size, 42u);

    // A session object from a blob takes a session handle.
    CK_OBJECT_HANDLE handle = 0;
    pkcs11_obj* session_obj = nullptr;
    const Bytes b = blob({{CKA_LABEL, text("s")}});
    ASSERT_EQ(raw2obj(&card_session, &card_slot, 5, b.data(), b.size(), false, &session_obj, &handle), CKR_OK);
    EXPECT_LT(handle, 1ULL << 30);
    EXPECT_EQ(bytes(session_obj, AI_TOKEN), bool_bytes(false));
}

TEST_F(TokenBlobs, OnlySessionSecretKeysReleaseALibraryKey)
{
    const Bytes d(32, 0x5A);
    key_handle key = 0;
    ASSERT_EQ(klist_add_node(&key, LIB_KEY_GOST2001_PRIVATE, d.data(), 32, nullptr, 0, 0, 19), VESTRA_OK);
    // A secret key kept in a data file: its CKA_OBJECT_ID is the file number, which names no
    // library key, even where the number equals a live key's handle.
    const Bytes b = blob({{CKA_CLASS, ulong8(CKO_SECRET_KEY)}});
    CK_OBJECT_HANDLE handle = static_cast<CK_ULONG>(key) | OBJ_TAG_DATA;
    ASSERT_EQ(raw2obj(&card_session, &card_slot, static_cast<CK_ULONG>(key), b.data(), b.size(), true, nullptr,
                      &handle),
              CKR_OK);
    ASSERT_EQ(obj_remove(&card_session, handle, false), CKR_OK);
    uint8_t type = 0;
    EXPECT_EQ(klist_get_node(key, &type, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              VESTRA_OK);

    // A session secret key takes its library key along.
    pkcs11_obj* secret = nullptr;
    ASSERT_EQ(obj_create(&secret), CKR_OK);
    ASSERT_EQ(obj_session_key_set(secret, CKK_GOST28147, 256, key, CK_TRUE), CKR_OK);
    CK_OBJECT_HANDLE session_handle = 0;
    ASSERT_EQ(obj_put(&card_session, secret, &session_handle), CKR_OK);
    ASSERT_EQ(obj_remove(&card_session, session_handle, false), CKR_OK);
    EXPECT_NE(klist_get_node(key, &type, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              VESTRA_OK);
}

} // namespace

} // namespace p11_token_blob_test
