// The Cryptoki object functions through the built library on the bench, over a card that holds
// key pairs with their key information, public and private data files: what each login state
// shows, creating, finding, reading, changing and destroying objects, and what reaches the card.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_object_functions_bench_test {

namespace {

using vardo_test::blob;
using vardo_test::blobValue;
using vardo_test::text;
using vardo_test::CardSlotBench;
using vardo_test::ulong8;
using vardo_test::USER_PIN;
using vcard::Bytes;

constexpr CK_FLAGS RO = CKF_SERIAL_SESSION;
constexpr CK_ULONG ALL_ONES = CK_UNAVAILABLE_INFORMATION;

constexpr CK_OBJECT_HANDLE dataHandle(CK_ULONG n)
{
    return n | 0x4000000000000000ULL;
}
constexpr CK_OBJECT_HANDLE privateHandle(CK_ULONG i)
{
    return i | 0x8000000000000000ULL;
}
constexpr CK_OBJECT_HANDLE publicHandle(CK_ULONG i)
{
    return i | 0xC000000000000000ULL;
}

// The DER OID of CryptoPro A (card parameter set 2).
const Bytes GOST_A_OID{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};

// A template entry over bytes the caller keeps alive.
CK_ATTRIBUTE entry(CK_ATTRIBUTE_TYPE type, const Bytes& value)
{
    return {type, const_cast<uint8_t*>(value.data()), value.size()};
}

Bytes ulongBytes(CK_ULONG v)
{
    return ulong8(v);
}

const Bytes TRUE_BYTE{CK_TRUE};
const Bytes FALSE_BYTE{CK_FALSE};

// A key-information file: the blob padded with zeros to the file's 255 bytes.
Bytes keyInfo(Bytes b)
{
    b.resize(255, 0x00);
    return b;
}

class ObjectFunctions : public CardSlotBench
{
protected:
    // Container 00 08 (index 0) open, 00 09 (index 1) PIN-protected, each with key information;
    // D1 01 a public data file whose class is stored in 4 bytes, D1 02 a private one.
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = CardSlotBench::profile();
        p.keyContainers = {0x08};
        p.protectedKeyContainers = {0x09};
        p.files = {
            {0xC008, keyInfo(blob({{CKA_LABEL, text("open key")}, {CKA_ID, text("k1")}}))},
            {0xC009, keyInfo(blob({{CKA_LABEL, text("pin key")}})), true},
            {0xD101, blob({{CKA_CLASS, {0x00, 0x00, 0x00, 0x00}},
                           {CKA_TOKEN, TRUE_BYTE},
                           {CKA_LABEL, text("public data")},
                           {CKA_ID, {}},
                           {CKA_VALUE, text("hello")}})},
            {0xD102, blob({{CKA_CLASS, ulong8(CKO_DATA)}, {CKA_PRIVATE, TRUE_BYTE}, {CKA_LABEL, text("secret data")}}),
             true},
        };
        provision(p);
        return p;
    }
    virtual void provision(vcard::VizizoProfile&) const {}

    // Every handle a search with the template finds, in the order found.
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> templ = {},
                                       CK_ULONG chunk = 16) const
    {
        EXPECT_EQ(p11()->C_FindObjectsInit(s, templ.empty() ? nullptr : templ.data(), templ.size()), CKR_OK);
        std::vector<CK_OBJECT_HANDLE> out;
        std::vector<CK_OBJECT_HANDLE> buffer(chunk);
        for (;;) {
            CK_ULONG n = 0;
            EXPECT_EQ(p11()->C_FindObjects(s, buffer.data(), chunk, &n), CKR_OK);
            if (n == 0) {
                break;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OK);
        return out;
    }

    // The token's objects among the handles (their tag bits are set).
    static std::set<CK_OBJECT_HANDLE> tokenObjects(const std::vector<CK_OBJECT_HANDLE>& handles)
    {
        std::set<CK_OBJECT_HANDLE> out;
        for (CK_OBJECT_HANDLE h : handles) {
            if ((h >> 62) != 0) {
                out.insert(h);
            }
        }
        return out;
    }

    // An attribute's value read with two calls, or nothing when the call fails.
    std::optional<Bytes> attr(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE h, CK_ATTRIBUTE_TYPE type) const
    {
        CK_ATTRIBUTE a{type, nullptr, 0};
        if (p11()->C_GetAttributeValue(s, h, &a, 1) != CKR_OK) {
            return std::nullopt;
        }
        Bytes value(a.ulValueLen);
        a.pValue = value.data();
        if (p11()->C_GetAttributeValue(s, h, &a, 1) != CKR_OK) {
            return std::nullopt;
        }
        value.resize(a.ulValueLen);
        return value;
    }

    std::optional<CK_ULONG> size(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE h) const
    {
        CK_ULONG n = 0;
        return p11()->C_GetObjectSize(s, h, &n) == CKR_OK ? std::optional<CK_ULONG>(n) : std::nullopt;
    }

    CK_RV create(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> templ, CK_OBJECT_HANDLE* h = nullptr) const
    {
        CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
        const CK_RV rv = p11()->C_CreateObject(s, templ.data(), templ.size(), &made);
        if (h != nullptr) {
            *h = made;
        }
        return rv;
    }

    CK_RV setLabel(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE h, const std::string& label) const
    {
        CK_ATTRIBUTE a{CKA_LABEL, const_cast<char*>(label.data()), label.size()};
        return p11()->C_SetAttributeValue(s, h, &a, 1);
    }

    // The application DF's data files D1 xx.
    std::set<uint16_t> dataFiles() const
    {
        std::set<uint16_t> out;
        for (uint16_t fid : fs->appFiles()) {
            if ((fid >> 8) == 0xD1) {
                out.insert(fid);
            }
        }
        return out;
    }

    const Bytes dataClass = ulongBytes(CKO_DATA);
};

TEST_F(ObjectFunctions, WhatEachLoginStateShows)
{
    const CK_SESSION_HANDLE s = open(1);
    const std::set<CK_OBJECT_HANDLE> publicView{publicHandle(0), publicHandle(1), dataHandle(1)};
    EXPECT_EQ(tokenObjects(find(s)), publicView);
    EXPECT_EQ(attr(s, publicHandle(0), CKA_LABEL), text("open key"));
    EXPECT_EQ(attr(s, publicHandle(0), CKA_ID), text("k1"));
    EXPECT_EQ(attr(s, publicHandle(0), CKA_PRIVATE), FALSE_BYTE);
    EXPECT_EQ(attr(s, publicHandle(1), CKA_PRIVATE), TRUE_BYTE);
    // The card's X || Y, each half turned to least significant byte first.
    Bytes xy = fs->publicKey(0x08);
    ASSERT_EQ(xy.size(), 64u);
    std::reverse(xy.begin(), xy.begin() + 32);
    std::reverse(xy.begin() + 32, xy.end());
    EXPECT_EQ(attr(s, publicHandle(0), CKA_VALUE), xy);
    EXPECT_EQ(attr(s, publicHandle(0), CKA_GOSTR3410_PARAMS), GOST_A_OID);
    EXPECT_EQ(attr(s, publicHandle(0), CKA_OBJECT_ID), ulongBytes(0));
    EXPECT_EQ(attr(s, dataHandle(1), CKA_CLASS), ulongBytes(CKO_DATA)); // stored in 4 bytes, read in 8
    EXPECT_EQ(attr(s, dataHandle(1), CKA_OBJECT_ID), ulongBytes(1));
    EXPECT_EQ(size(s, dataHandle(1)), fs->appFile(0xD101)->size());
    EXPECT_EQ(size(s, publicHandle(0)), 255u);

    // A search left open in another session across the logout.
    const CK_SESSION_HANDLE open_search = open(1);
    ASSERT_EQ(p11()->C_FindObjectsInit(open_search, nullptr, 0), CKR_OK);

    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    const std::set<CK_OBJECT_HANDLE> userView{privateHandle(0), publicHandle(0), privateHandle(1),
                                              publicHandle(1), dataHandle(1), dataHandle(2)};
    EXPECT_EQ(tokenObjects(find(s)), userView);
    EXPECT_EQ(attr(s, privateHandle(0), CKA_LABEL), text("open key"));
    EXPECT_EQ(attr(s, privateHandle(1), CKA_LABEL), text("pin key"));
    EXPECT_EQ(attr(s, privateHandle(0), CKA_SIGN), TRUE_BYTE);
    EXPECT_EQ(attr(s, privateHandle(0), CKA_DERIVE), TRUE_BYTE);
    EXPECT_EQ(attr(s, dataHandle(2), CKA_LABEL), text("secret data"));
    // A private key: the container's size value (256) and the key information read.
    EXPECT_EQ(size(s, privateHandle(0)), 256u + 255u);

    ASSERT_EQ(p11()->C_Logout(s), CKR_OK);
    CK_OBJECT_HANDLE h = 0;
    CK_ULONG n = 0;
    EXPECT_EQ(p11()->C_FindObjects(open_search, &h, 1, &n), CKR_OPERATION_NOT_INITIALIZED);
    CK_ATTRIBUTE a{CKA_CLASS, nullptr, 0};
    EXPECT_EQ(p11()->C_GetAttributeValue(s, privateHandle(0), &a, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(tokenObjects(find(s)), publicView);
}

TEST_F(ObjectFunctions, AFileUnreadableBeforeTheLoginShowsAfterIt)
{
    fs->putAppFile(0xD1FF, blob({{CKA_CLASS, ulong8(CKO_DATA)}, {CKA_LABEL, text("late")}}));
    // The enumeration's read succeeds, the object's read fails once: a placeholder.
    fs->refuseReads(0xD1FF, 1, 1, 0x6F00);
    const CK_SESSION_HANDLE s = open(1);
    EXPECT_TRUE(tokenObjects(find(s)).count(dataHandle(0xFF)));
    EXPECT_EQ(attr(s, dataHandle(0xFF), CKA_CLASS), ulongBytes(CKO_HW_FEATURE));
    EXPECT_EQ(attr(s, dataHandle(0xFF), CKA_MODIFIABLE), FALSE_BYTE);
    EXPECT_EQ(size(s, dataHandle(0xFF)), 0u);

    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    EXPECT_TRUE(tokenObjects(find(s)).count(dataHandle(0xFF)));
    EXPECT_EQ(attr(s, dataHandle(0xFF), CKA_CLASS), ulongBytes(CKO_DATA));
    EXPECT_EQ(attr(s, dataHandle(0xFF), CKA_LABEL), text("late"));
}

TEST_F(ObjectFunctions, AFileGoneBetweenListingAndReadingIsSkipped)
{
    fs->putAppFile(0xD1FF, blob({{CKA_LABEL, text("gone")}}));
    fs->refuseReads(0xD1FF, 1, 1, 0x6A82);
    const CK_SESSION_HANDLE s = open(1);
    const auto listed = tokenObjects(find(s));
    EXPECT_FALSE(listed.count(dataHandle(0xFF)));
    EXPECT_TRUE(listed.count(dataHandle(1)));
}

TEST_F(ObjectFunctions, CreateObjectByClass)
{
    const Bytes certType = ulongBytes(CKC_X_509);
    const Bytes der{0x30, 0x03, 0x02, 0x01, 0x01};
    const Bytes point(64, 0x11);
    const Bytes gostKey = ulongBytes(CKK_GOSTR3410);
    const Bytes label = text("made");
    const Bytes value = text("v");
    const Bytes threeBytes{0x00, 0x00, 0x00};
    const Bytes publicKey = ulongBytes(CKO_PUBLIC_KEY);
    const Bytes certificate = ulongBytes(CKO_CERTIFICATE);
    const Bytes privateKey = ulongBytes(CKO_PRIVATE_KEY);
    const Bytes secretKey = ulongBytes(CKO_SECRET_KEY);
    const Bytes hwFeature = ulongBytes(CKO_HW_FEATURE);
    const std::vector<CK_ATTRIBUTE> data{entry(CKA_CLASS, dataClass), entry(CKA_TOKEN, TRUE_BYTE),
                                         entry(CKA_LABEL, label), entry(CKA_VALUE, value)};
    const struct {
        const char* name;
        CK_SLOT_ID slot;
        bool user;
        std::vector<CK_ATTRIBUTE> templ;
        CK_RV rv;
    } rows[] = {
        {"token data, public session", 1, false, data, CKR_USER_NOT_LOGGED_IN},
        {"session GOST public key on slot 0",
         0,
         false,
         {entry(CKA_CLASS, publicKey), entry(CKA_KEY_TYPE, gostKey), entry(CKA_VALUE, point),
          entry(CKA_GOSTR3410_PARAMS, GOST_A_OID)},
         CKR_OK},
        {"GOST public key without parameters",
         0,
         false,
         {entry(CKA_CLASS, publicKey), entry(CKA_KEY_TYPE, gostKey), entry(CKA_VALUE, point)},
         CKR_TEMPLATE_INCOMPLETE},
        {"X.509 certificate without subject",
         1,
         false,
         {entry(CKA_CLASS, certificate), entry(CKA_CERTIFICATE_TYPE, certType), entry(CKA_VALUE, der)},
         CKR_TEMPLATE_INCOMPLETE},
        {"certificate without type", 1, false, {entry(CKA_CLASS, certificate)},
         CKR_ATTRIBUTE_TYPE_INVALID},
        {"private key", 1, true, {entry(CKA_CLASS, privateKey)}, CKR_FUNCTION_REJECTED},
        {"secret key", 1, true, {entry(CKA_CLASS, secretKey)}, CKR_FUNCTION_REJECTED},
        {"local data", 1, true, {entry(CKA_CLASS, dataClass), entry(CKA_LOCAL, TRUE_BYTE)}, CKR_TEMPLATE_INCONSISTENT},
        {"class of 3 bytes", 1, true, {entry(CKA_CLASS, threeBytes)}, CKR_ATTRIBUTE_VALUE_INVALID},
        {"no class", 1, true, {entry(CKA_LABEL, label)}, CKR_ATTRIBUTE_TYPE_INVALID},
        {"private session data, public session", 1, false, {entry(CKA_CLASS, dataClass), entry(CKA_PRIVATE, TRUE_BYTE)},
         CKR_USER_NOT_LOGGED_IN},
        {"token hardware feature", 1, true, {entry(CKA_CLASS, hwFeature), entry(CKA_TOKEN, TRUE_BYTE)},
         CKR_FUNCTION_REJECTED},
    };
    const std::set<uint16_t> before = dataFiles();
    CK_SESSION_HANDLE card = open(1);
    bool loggedIn = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.user != loggedIn) {
            ASSERT_EQ(row.user ? login(card, CKU_USER, USER_PIN) : p11()->C_Logout(card), CKR_OK);
            loggedIn = row.user;
        }
        const CK_SESSION_HANDLE s = row.slot == 0 ? open(0) : card;
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(create(s, row.templ, &h), row.rv);
        if (row.rv == CKR_OK) {
            EXPECT_LT(h, 1ULL << 30);
            EXPECT_EQ(size(s, h), 0u);
        }
        EXPECT_EQ(dataFiles(), before);
    }

    // A token data object in a read-write user session: a new data file holding its blob.
    ASSERT_TRUE(loggedIn);
    CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
    ASSERT_EQ(create(card, data, &h), CKR_OK);
    EXPECT_EQ(h >> 62, 1u);
    const uint16_t fid = static_cast<uint16_t>(0xD100 | (h & 0xFF));
    EXPECT_EQ(before.count(fid), 0u);
    const auto file = fs->appFile(fid);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(blobValue(*file, CKA_LABEL), label);
    EXPECT_EQ(blobValue(*file, CKA_VALUE), value);
    EXPECT_EQ(blobValue(*file, CKA_CLASS), dataClass);
    EXPECT_EQ(attr(card, h, CKA_OBJECT_ID), ulongBytes(h & 0xFF));
    EXPECT_EQ(attr(card, h, CKA_PRIVATE), TRUE_BYTE); // token objects are private unless told
    EXPECT_EQ(attr(card, h, CKA_APPLICATION), Bytes{0x00});
    // The card keeps it: read again after the objects were dropped.
    ASSERT_EQ(p11()->C_Logout(card), CKR_OK);
    ASSERT_EQ(login(card, CKU_USER, USER_PIN), CKR_OK);
    EXPECT_TRUE(tokenObjects(find(card)).count(h));
    EXPECT_EQ(attr(card, h, CKA_VALUE), value);

    // A full card answers with its status and nothing is deleted.
    const std::set<uint16_t> full = dataFiles();
    const size_t listed = find(card).size();
    fs->refuseCreates(1, 0x6A84);
    EXPECT_NE(create(card, data), CKR_OK);
    EXPECT_EQ(dataFiles(), full);
    EXPECT_EQ(find(card).size(), listed);
}

TEST_F(ObjectFunctions, CopyObjectStoresWhereTheCopySays)
{
    const CK_SESSION_HANDLE s = open(1);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    find(s);
    // A card data object copied into the session.
    CK_ATTRIBUTE toSession = entry(CKA_TOKEN, FALSE_BYTE);
    CK_OBJECT_HANDLE copy = 0;
    ASSERT_EQ(p11()->C_CopyObject(s, dataHandle(1), &toSession, 1, &copy), CKR_OK);
    EXPECT_LT(copy, 1ULL << 30);
    EXPECT_EQ(attr(s, copy, CKA_VALUE), text("hello"));
    EXPECT_EQ(attr(s, copy, CKA_LABEL), text("public data"));
    EXPECT_EQ(size(s, copy), 0u);

    // That copy copied onto the card: a new data file with the template's label.
    const std::set<uint16_t> before = dataFiles();
    const Bytes label = text("copied");
    CK_ATTRIBUTE toToken[] = {entry(CKA_TOKEN, TRUE_BYTE), entry(CKA_LABEL, label)};
    CK_OBJECT_HANDLE stored = 0;
    ASSERT_EQ(p11()->C_CopyObject(s, copy, toToken, 2, &stored), CKR_OK);
    EXPECT_EQ(stored >> 62, 1u);
    const auto file = fs->appFile(static_cast<uint16_t>(0xD100 | (stored & 0xFF)));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(before.count(static_cast<uint16_t>(0xD100 | (stored & 0xFF))), 0u);
    EXPECT_EQ(blobValue(*file, CKA_LABEL), label);
    EXPECT_EQ(blobValue(*file, CKA_VALUE), text("hello"));
    EXPECT_EQ(attr(s, dataHandle(1), CKA_LABEL), text("public data"));

    // Keys stay where they are.
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(p11()->C_CopyObject(s, privateHandle(0), nullptr, 0, &h), CKR_ACTION_PROHIBITED);
    EXPECT_EQ(p11()->C_CopyObject(s, publicHandle(0), nullptr, 0, &h), CKR_ACTION_PROHIBITED);
    EXPECT_EQ(p11()->C_CopyObject(s, dataHandle(1), nullptr, 0, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_CopyObject(s, dataHandle(1), nullptr, 1, &h), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(dataFiles().size(), before.size() + 1);
}

TEST_F(ObjectFunctions, FindOrderTemplatesAndState)
{
    // Slot 0 without a template: the domain-parameter objects every session receives.
    const CK_SESSION_HANDLE soft = open(0);
    const auto domains = find(soft);
    EXPECT_EQ(domains.size(), 21u);
    for (CK_OBJECT_HANDLE h : domains) {
        EXPECT_EQ(attr(soft, h, CKA_CLASS), ulongBytes(CKO_DOMAIN_PARAMETERS));
    }

    const CK_SESSION_HANDLE s = open(1);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    CK_OBJECT_HANDLE mine = 0;
    ASSERT_EQ(create(s, {entry(CKA_CLASS, dataClass), entry(CKA_LABEL, text("mine"))}, &mine), CKR_OK);

    // Token objects first, in handle mod 20 and then listing order (key pairs from the card's
    // last, private before public; data files from the last), then the session's own.
    std::vector<CK_OBJECT_HANDLE> listing{privateHandle(1), publicHandle(1), privateHandle(0),
                                          publicHandle(0),  dataHandle(2),   dataHandle(1)};
    std::stable_sort(listing.begin(), listing.end(),
                     [](CK_OBJECT_HANDLE a, CK_OBJECT_HANDLE b) { return a % 20 < b % 20; });
    const auto all = find(s, {}, 1);
    ASSERT_GE(all.size(), listing.size() + 22);
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(all.begin(), all.begin() + 6), listing);
    EXPECT_EQ(std::set<CK_OBJECT_HANDLE>(all.begin(), all.end()).size(), all.size()) << "a handle twice";
    EXPECT_NE(std::find(all.begin() + 6, all.end(), mine), all.end());

    // CK_ULONG values match in 8 bytes, also a class the card stores in 4; 4 bytes match nothing.
    EXPECT_EQ(find(s, {entry(CKA_CLASS, dataClass)}),
              (std::vector<CK_OBJECT_HANDLE>{dataHandle(1), dataHandle(2), mine}));
    const Bytes four{0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(find(s, {entry(CKA_CLASS, four)}).empty());
    // An empty value matches only empty stored values.
    CK_ATTRIBUTE emptyId{CKA_ID, nullptr, 0};
    const auto withEmptyId = tokenObjects(find(s, {emptyId}));
    EXPECT_TRUE(withEmptyId.count(dataHandle(1)));
    EXPECT_FALSE(withEmptyId.count(publicHandle(0)));
    EXPECT_EQ(tokenObjects(find(s, {entry(CKA_ID, text("k1"))})),
              (std::set<CK_OBJECT_HANDLE>{privateHandle(0), publicHandle(0)}));
    // CKA_TOKEN false reads nothing from the card and lists the session's objects only.
    EXPECT_TRUE(tokenObjects(find(s, {entry(CKA_TOKEN, FALSE_BYTE)})).empty());

    CK_OBJECT_HANDLE h = 0;
    CK_ULONG n = 0;
    EXPECT_EQ(p11()->C_FindObjects(s, &h, 1, &n), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(p11()->C_FindObjectsInit(s, nullptr, 0), CKR_OK);
    EXPECT_EQ(p11()->C_FindObjectsInit(s, nullptr, 0), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(p11()->C_FindObjects(s, &h, 1, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_FindObjects(s, nullptr, 1, &n), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_FindObjects(s, &h, 0, &n), CKR_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OK);
    EXPECT_EQ(p11()->C_FindObjectsInit(s, nullptr, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(ObjectFunctions, SetAttributeValueWritesTheCardOrNothing)
{
    const CK_SESSION_HANDLE s = open(1);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    find(s);

    // A token data object: the card's file changes and a fresh read shows it.
    ASSERT_EQ(setLabel(s, dataHandle(1), "renamed data"), CKR_OK);
    EXPECT_EQ(blobValue(*fs->appFile(0xD101), CKA_LABEL), text("renamed data"));
    ASSERT_EQ(p11()->C_Logout(s), CKR_OK);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    find(s);
    EXPECT_EQ(attr(s, dataHandle(1), CKA_LABEL), text("renamed data"));

    // A failing UPDATE BINARY, or a type outside the index after a good entry: memory and card
    // stay as they were.
    const Bytes card = *fs->appFile(0xD101);
    fs->refuseUpdates(1, 0x6581);
    EXPECT_NE(setLabel(s, dataHandle(1), "RENAMED DATA"), CKR_OK);
    EXPECT_EQ(attr(s, dataHandle(1), CKA_LABEL), text("renamed data"));
    EXPECT_EQ(*fs->appFile(0xD101), card);
    const Bytes other = text("other");
    CK_ATTRIBUTE mixed[] = {entry(CKA_LABEL, other), {0x13, const_cast<uint8_t*>(other.data()), other.size()}};
    EXPECT_EQ(p11()->C_SetAttributeValue(s, dataHandle(1), mixed, 2), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(attr(s, dataHandle(1), CKA_LABEL), text("renamed data"));
    EXPECT_EQ(*fs->appFile(0xD101), card);

    // A card public key cannot change; nothing changes.
    EXPECT_EQ(setLabel(s, publicHandle(0), "pub"), CKR_FUNCTION_REJECTED);
    EXPECT_EQ(attr(s, publicHandle(0), CKA_LABEL), text("open key"));

    // A private key's changes go to its key information, filtered.
    ASSERT_EQ(setLabel(s, privateHandle(0), "signing key"), CKR_OK);
    const Bytes info = *fs->appFile(0xC008);
    EXPECT_EQ(info.size(), 255u);
    EXPECT_EQ(blobValue(info, CKA_LABEL), text("signing key"));
    EXPECT_EQ(blobValue(info, CKA_ID), text("k1"));
    EXPECT_FALSE(blobValue(info, CKA_CLASS).has_value());
    EXPECT_FALSE(blobValue(info, CKA_SIGN).has_value());

    // Fixed attributes are skipped without error.
    const Bytes certificate = ulongBytes(CKO_CERTIFICATE);
    CK_ATTRIBUTE cls = entry(CKA_CLASS, certificate);
    EXPECT_EQ(p11()->C_SetAttributeValue(s, dataHandle(1), &cls, 1), CKR_OK);
    EXPECT_EQ(attr(s, dataHandle(1), CKA_CLASS), ulongBytes(CKO_DATA));

    // A read-only session cannot change a token object; a domain-parameter object cannot change.
    const CK_SESSION_HANDLE ro = open(1, RO);
    EXPECT_EQ(setLabel(ro, dataHandle(1), "x"), CKR_SESSION_READ_ONLY);
    const CK_SESSION_HANDLE soft = open(0);
    const auto domains = find(soft);
    ASSERT_FALSE(domains.empty());
    EXPECT_EQ(setLabel(soft, domains[0], "x"), CKR_FUNCTION_REJECTED);
    EXPECT_EQ(setLabel(soft, 0x3FFFFFFF, "x"), CKR_ARGUMENTS_BAD);

    // A session object changes in memory; a count of 0 changes nothing.
    CK_OBJECT_HANDLE mine = 0;
    ASSERT_EQ(create(ro, {entry(CKA_CLASS, dataClass)}, &mine), CKR_OK);
    ASSERT_EQ(setLabel(ro, mine, "mine"), CKR_OK);
    EXPECT_EQ(attr(ro, mine, CKA_LABEL), text("mine"));
    EXPECT_EQ(p11()->C_SetAttributeValue(ro, mine, nullptr, 0), CKR_OK);
}

TEST_F(ObjectFunctions, GetAttributeValueFillsEveryEntry)
{
    const CK_SESSION_HANDLE s = open(0);
    const Bytes value = text("abc");
    CK_OBJECT_HANDLE h = 0;
    ASSERT_EQ(create(s, {entry(CKA_CLASS, dataClass), entry(CKA_VALUE, value)}, &h), CKR_OK);
    EXPECT_EQ(attr(s, h, CKA_LABEL), Bytes{0x00});

    uint8_t label[16] = {0xEE};
    uint8_t buffer[16] = {};
    CK_ATTRIBUTE absent[] = {{CKA_SUBJECT, buffer, sizeof(buffer)}, {CKA_LABEL, label, sizeof(label)}};
    EXPECT_EQ(p11()->C_GetAttributeValue(s, h, absent, 2), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(absent[0].ulValueLen, ALL_ONES);
    EXPECT_EQ(absent[1].ulValueLen, 1u);
    EXPECT_EQ(label[0], 0x00);

    CK_ATTRIBUTE shortBuffer[] = {{CKA_VALUE, buffer, 2}, {CKA_LABEL, label, sizeof(label)}};
    label[0] = 0xEE;
    EXPECT_EQ(p11()->C_GetAttributeValue(s, h, shortBuffer, 2), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortBuffer[0].ulValueLen, ALL_ONES);
    EXPECT_EQ(shortBuffer[1].ulValueLen, 1u);
    EXPECT_EQ(label[0], 0x00);

    CK_ATTRIBUTE unknown[] = {{0x13, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
    EXPECT_EQ(p11()->C_GetAttributeValue(s, h, unknown, 2), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(unknown[0].ulValueLen, ALL_ONES);
    EXPECT_EQ(unknown[1].ulValueLen, 3u);
    EXPECT_EQ(p11()->C_GetAttributeValue(s, h, nullptr, 0), CKR_OK);
    EXPECT_EQ(p11()->C_GetAttributeValue(s, h, nullptr, 1), CKR_ARGUMENTS_BAD);

    // An unknown handle: the object functions say CKR_ARGUMENTS_BAD, C_GetObjectSize names it.
    CK_ULONG n = 0;
    EXPECT_EQ(p11()->C_GetObjectSize(s, 0x3FFFFFFF, &n), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(p11()->C_GetAttributeValue(s, 0x3FFFFFFF, unknown, 2), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_GetObjectSize(s, h, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(ObjectFunctions, DestroyObjectByKind)
{
    const CK_SESSION_HANDLE s = open(1);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    find(s);

    ASSERT_EQ(p11()->C_DestroyObject(s, dataHandle(1)), CKR_OK);
    EXPECT_FALSE(fs->appFile(0xD101).has_value());

    ASSERT_EQ(p11()->C_DestroyObject(s, privateHandle(0)), CKR_OK);
    EXPECT_FALSE(fs->containerActive(0x08));
    EXPECT_FALSE(fs->appFile(0xC008).has_value());

    // A card public key: nothing on the card; it is back once the objects were dropped.
    const auto files = fs->appFiles();
    ASSERT_EQ(p11()->C_DestroyObject(s, publicHandle(1)), CKR_OK);
    EXPECT_EQ(fs->appFiles(), files);
    EXPECT_TRUE(fs->containerActive(0x09));
    EXPECT_FALSE(tokenObjects(find(s)).count(publicHandle(1)));
    ASSERT_EQ(p11()->C_Logout(s), CKR_OK);
    EXPECT_TRUE(tokenObjects(find(s)).count(publicHandle(1)));

    EXPECT_EQ(p11()->C_DestroyObject(s, dataHandle(1)), CKR_ARGUMENTS_BAD);
}

TEST_F(ObjectFunctions, ADestroyEndsTheSearchesOfItsSlotOnly)
{
    const CK_SESSION_HANDLE searching = open(1);
    const CK_SESSION_HANDLE destroying = open(1);
    const CK_SESSION_HANDLE soft = open(0);
    ASSERT_EQ(p11()->C_FindObjectsInit(searching, nullptr, 0), CKR_OK);
    ASSERT_EQ(p11()->C_FindObjectsInit(soft, nullptr, 0), CKR_OK);
    CK_OBJECT_HANDLE h = 0;
    ASSERT_EQ(create(destroying, {entry(CKA_CLASS, dataClass)}, &h), CKR_OK);
    ASSERT_EQ(p11()->C_DestroyObject(destroying, h), CKR_OK);

    CK_OBJECT_HANDLE found = 0;
    CK_ULONG n = 0;
    EXPECT_EQ(p11()->C_FindObjects(searching, &found, 1, &n), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(p11()->C_FindObjects(soft, &found, 1, &n), CKR_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(p11()->C_FindObjectsFinal(soft), CKR_OK);
}

TEST_F(ObjectFunctions, RemovalsOnOneSlotLeaveSearchesOfAnotherThreadAlone)
{
    const CK_SESSION_HANDLE soft = open(0);
    const CK_SESSION_HANDLE card = open(1);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread searcher([&] {
        while (!done) {
            ++rounds;
            ASSERT_EQ(p11()->C_FindObjectsInit(soft, nullptr, 0), CKR_OK);
            CK_OBJECT_HANDLE found[4];
            CK_ULONG n = 0;
            for (int step = 0; step < 3; ++step) {
                EXPECT_EQ(p11()->C_FindObjects(soft, found, 4, &n), CKR_OK);
                EXPECT_EQ(n, 4u);
            }
            EXPECT_EQ(p11()->C_FindObjectsFinal(soft), CKR_OK);
        }
    });
    // Removals until the searcher has run its rounds beside them.
    while (rounds < 300) {
        CK_OBJECT_HANDLE h = 0;
        EXPECT_EQ(create(card, {entry(CKA_CLASS, dataClass)}, &h), CKR_OK);
        EXPECT_EQ(p11()->C_DestroyObject(card, h), CKR_OK);
    }
    done = true;
    searcher.join();
}

// Card objects the module cannot read: data files with malformed blobs and a key pair whose key
// information contradicts its public key.
class UnreadableCardObjects : public ObjectFunctions
{
protected:
    void provision(vcard::VizizoProfile& p) const override
    {
        p.keyContainers.push_back(0x0A);
        p.files.push_back({0xC00A, keyInfo(blob({{CKA_VERIFY, FALSE_BYTE}}))});
        // A data file whose blob claims the class of a private key, numbered like container 00 0A.
        for (auto& file : p.files) {
            if (file.fid == 0xD102) {
                file = {0xD102, blob({{CKA_CLASS, ulong8(CKO_PRIVATE_KEY)}, {CKA_LABEL, text("not a key")}})};
            }
        }
        for (const auto& [fid, b] : malformed()) {
            p.files.push_back({fid, b});
        }
    }
    static std::vector<std::pair<uint16_t, Bytes>> malformed()
    {
        return {
            {0xD110, blob({{CKA_LABEL, text("a")}, {CKA_ID, text("bc"), 3}})},  // second length past the end
            {0xD111, blob({{CKA_CLASS, {0x00, 0x00}}})},                         // a number in 2 bytes
            {0xD112, blob({{CKA_LABEL, text("abcd"), 0xFFFFFFFF}})},             // a length of all ones
            {0xD113, blob({{0x13, text("x")}})},                                 // a type outside the index
        };
    }
};

TEST_F(UnreadableCardObjects, PlaceholdersSizedAsWhatWasRead)
{
    const CK_SESSION_HANDLE s = open(1);
    ASSERT_EQ(login(s, CKU_USER, USER_PIN), CKR_OK);
    const auto listed = tokenObjects(find(s));
    for (const auto& [fid, b] : malformed()) {
        SCOPED_TRACE(fid);
        const CK_OBJECT_HANDLE h = dataHandle(fid & 0xFF);
        ASSERT_TRUE(listed.count(h));
        EXPECT_EQ(attr(s, h, CKA_CLASS), ulongBytes(CKO_HW_FEATURE));
        EXPECT_EQ(attr(s, h, CKA_TOKEN), TRUE_BYTE);
        EXPECT_EQ(attr(s, h, CKA_OBJECT_ID), ulongBytes(fid & 0xFF));
        EXPECT_EQ(size(s, h), b.size());
    }
    // The public key contradicts its key information: a placeholder of the information's size,
    // which cannot be destroyed; the private key reads.
    EXPECT_EQ(attr(s, publicHandle(2), CKA_CLASS), ulongBytes(CKO_HW_FEATURE));
    EXPECT_EQ(size(s, publicHandle(2)), 255u);
    EXPECT_EQ(attr(s, privateHandle(2), CKA_CLASS), ulongBytes(CKO_PRIVATE_KEY));
    EXPECT_EQ(p11()->C_DestroyObject(s, publicHandle(2)), CKR_FUNCTION_REJECTED);
    EXPECT_TRUE(fs->containerActive(0x0A));
    EXPECT_TRUE(tokenObjects(find(s)).count(publicHandle(2)));

    // A data file is never taken for a key pair: destroying one that claims a private key's class
    // is refused and deactivates nothing.
    EXPECT_EQ(attr(s, dataHandle(2), CKA_CLASS), ulongBytes(CKO_PRIVATE_KEY));
    EXPECT_EQ(p11()->C_DestroyObject(s, dataHandle(2)), CKR_FUNCTION_REJECTED);
    EXPECT_TRUE(fs->containerActive(0x0A));
    EXPECT_TRUE(fs->appFile(0xD102).has_value());

    // A data-file placeholder is destroyed with its file.
    ASSERT_EQ(p11()->C_DestroyObject(s, dataHandle(0x10)), CKR_OK);
    EXPECT_FALSE(fs->appFile(0xD110).has_value());
}

} // namespace

} // namespace p11_object_functions_bench_test
