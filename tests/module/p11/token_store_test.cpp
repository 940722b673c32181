// What key generation and derivation use of the token-object layer, on the static module with the
// in-process transport and the Vizizo card model: storing a card key pair's private and public
// key objects, and a session public key built from a card key pair.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "module/crypto/wrap_util.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/TokenBench.h"
#include "vcard/VizizoFs.h"

namespace p11_token_store_test {

namespace {

using vardo_test::blob;
using vardo_test::blobValue;
using vardo_test::text;

class TokenStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vcard::VizizoProfile profile;
        profile.pin = vardo_test::secret0(vardo_test::USER_PIN);
        profile.keyContainers = {0x08};
        vardo_test::BlobBytes info = blob({{CKA_LABEL, text("card key")}, {CKA_ID, text("id")}});
        info.resize(255, 0x00);
        profile.files = {{0xC008, info}};
        fs = vcard::VizizoFs::install(card, profile);
        fake.card = [this](const vcard::Bytes& apdu) { return card.answer(apdu); };
        fake.readers = {{"Reader 00 00", vcard::VIZIZO_ATR, {}}};
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG count = 0;
        ASSERT_EQ(C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
        ASSERT_EQ(C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle), CKR_OK);
        session = get_session(handle);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override { EXPECT_EQ(C_Finalize(nullptr), CKR_OK); }

    CK_RV login()
    {
        const std::string& pin = vardo_test::USER_PIN;
        return C_Login(handle, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                       pin.size());
    }

    static std::string bytes(const pkcs11_obj* obj, uint32_t index)
    {
        const CK_ATTRIBUTE* attr = obj_attr(obj, index);
        return attr == nullptr || attr->pValue == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(attr->pValue), attr->ulValueLen);
    }
    static std::string ulong(CK_ULONG v) { return {reinterpret_cast<const char*>(&v), sizeof(v)}; }

    vcard::VizizoCard card;
    vardo_test::FakePcsc fake;
    std::shared_ptr<vcard::VizizoFs> fs;
    CK_SESSION_HANDLE handle = 0;
    pkcs11_session* session = nullptr;
};

TEST_F(TokenStore, SessionPublicKeyOfACardKeyPair)
{
    CK_OBJECT_HANDLE h = 0;
    pkcs11_obj* obj = nullptr;
    EXPECT_EQ(obj_derive_priv_pub(session, 0, &h, &obj), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(), CKR_OK);
    ASSERT_EQ(obj_derive_priv_pub(session, 0, &h, &obj), CKR_OK);
    EXPECT_LT(h, 1ULL << 30);
    EXPECT_EQ(bytes(obj, AI_CLASS), ulong(CKO_PUBLIC_KEY));
    EXPECT_EQ(bytes(obj, AI_TOKEN), std::string(1, '\0'));
    EXPECT_EQ(bytes(obj, AI_PRIVATE), std::string(1, '\1'));
    EXPECT_EQ(bytes(obj, AI_LABEL), "card key");
    EXPECT_EQ(bytes(obj, AI_OBJECT_ID), ulong(0));
    vcard::Bytes xy = fs->publicKey(0x08);
    ASSERT_EQ(xy.size(), 64u);
    std::reverse(xy.begin(), xy.begin() + 32);
    std::reverse(xy.begin() + 32, xy.end());
    EXPECT_EQ(bytes(obj, AI_VALUE), std::string(xy.begin(), xy.end()));
    EXPECT_EQ(obj->size, 255u);
    pkcs11_obj* listed = nullptr;
    ASSERT_EQ(obj_get(session, h, &listed), CKR_OK);
    EXPECT_EQ(listed, obj);
    // A container without a key pair: the card's refusal, nothing listed.
    const uint64_t before = session->objects->count;
    EXPECT_NE(obj_derive_priv_pub(session, 5, &h, &obj), CKR_OK);
    EXPECT_EQ(session->objects->count, before);
}

TEST_F(TokenStore, StoringAKeyPairWritesOnlyTheKeyInformation)
{
    const uint8_t point[64] = {1};
    pkcs11_obj* priv = nullptr;
    ASSERT_EQ(obj_create(&priv), CKR_OK);
    const CK_ATTRIBUTE label{CKA_LABEL, const_cast<char*>("new key"), 7};
    ASSERT_EQ(obj_template(priv, &label, 1), CKR_OK);
    ASSERT_EQ(obj_private_key_set(priv, 1 | OBJ_TAG_PRIVATE_KEY, 2, CK_TRUE, CK_FALSE, CK_TRUE), CKR_OK);
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(obj_put(session, priv, &h), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(), CKR_OK);
    ASSERT_EQ(obj_put(session, priv, &h), CKR_OK);
    EXPECT_EQ(h, 1 | OBJ_TAG_PRIVATE_KEY);
    EXPECT_EQ(bytes(priv, AI_OBJECT_ID), ulong(1));
    const auto info = fs->appFile(0xC009);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size(), 255u);
    EXPECT_EQ(blobValue(*info, CKA_LABEL), text("new key"));
    EXPECT_FALSE(blobValue(*info, CKA_CLASS).has_value());
    EXPECT_FALSE(blobValue(*info, CKA_OBJECT_ID).has_value());

    const auto files = fs->appFiles();
    pkcs11_obj* pub = nullptr;
    ASSERT_EQ(obj_create(&pub), CKR_OK);
    ASSERT_EQ(obj_public_key_set(pub, 1 | OBJ_TAG_PUBLIC_KEY, 2, point, sizeof(point), CK_TRUE, CK_FALSE), CKR_OK);
    ASSERT_EQ(obj_put(session, pub, &h), CKR_OK);
    EXPECT_EQ(h, 1 | OBJ_TAG_PUBLIC_KEY);
    EXPECT_EQ(fs->appFiles(), files);

    // A key object without its tagged reference is not stored.
    pkcs11_obj* untagged = nullptr;
    ASSERT_EQ(obj_create(&untagged), CKR_OK);
    ASSERT_EQ(obj_public_key_set(untagged, 2, 2, point, sizeof(point), CK_TRUE, CK_FALSE), CKR_OK);
    EXPECT_EQ(obj_put(session, untagged, &h), ERR_MISSING);
    obj_destroy(untagged);
}

// Key generation's library keys, read back from the key list: a triple-DES key holds all 24
// bytes of its schedule input while its object says 168 bits.
TEST_F(TokenStore, GeneratedKeysHoldTheirWholeValue)
{
    ASSERT_EQ(login(), CKR_OK);
    const struct
    {
        CK_MECHANISM_TYPE mechanism;
        CK_ULONG bits;
        int32_t bytes;
    } rows[] = {{CKM_DES3_KEY_GEN, 168, 24}, {CKM_AES_KEY_GEN, 128, 16}, {CKM_GOST28147_KEY_GEN, 256, 32}};
    for (const auto& row : rows) {
        CK_MECHANISM m{row.mechanism, nullptr, 0};
        CK_ATTRIBUTE none{};
        CK_OBJECT_HANDLE h = 0;
        ASSERT_EQ(C_GenerateKey(handle, &m, &none, 0, &h), CKR_OK);
        pkcs11_obj* obj = nullptr;
        ASSERT_EQ(obj_get(session, h, &obj), CKR_OK);
        CK_ULONG bits = 0;
        CK_ULONG key = 0;
        ASSERT_TRUE(obj_attr_ulong(obj, AI_VALUE_BITS, &bits));
        ASSERT_TRUE(obj_attr_ulong(obj, AI_OBJECT_ID, &key));
        EXPECT_EQ(bits, row.bits);
        uint8_t value[KEY_VALUE_MAX] = {};
        int32_t length = 0;
        ASSERT_EQ(klist_get_node(static_cast<key_handle>(key), nullptr, value, sizeof(value), &length, nullptr, 0,
                                 nullptr, nullptr, nullptr, nullptr),
                  VESTRA_OK);
        EXPECT_EQ(length, row.bytes);
        // The last bytes are drawn like the others, not left zero.
        EXPECT_NE(std::string(reinterpret_cast<char*>(value) + length - 3, 3), std::string(3, '\0'));
    }
}

} // namespace

} // namespace p11_token_store_test
