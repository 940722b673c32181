#pragma once
// The module started on a bench whose first reader holds a Vizizo card with its application, and
// the small helpers the slot, session and token tests share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/intermediate.h"
#include "tests/module/p11/VardoModule.h"
#include "vcard/VizizoFs.h"

namespace vardo_test {

inline const std::string USER_PIN = "12345678";
inline const std::string SO_PIN = "87654321";

// Text blank-padded (or cut) to a fixed-size PKCS#11 field.
inline std::string padded(const std::string& text, size_t size)
{
    std::string out = text.substr(0, size);
    out.resize(size, ' ');
    return out;
}

template <size_t N> std::string field(const CK_UTF8CHAR (&value)[N])
{
    return std::string(reinterpret_cast<const char*>(value), N);
}

// The 8 bytes a flags-version-0 card stores for a PIN.
inline vcard::Bytes secret0(const std::string& pin)
{
    vcard::Bytes out(INTER_SECRET_LENGTH);
    EXPECT_EQ(normalize_pwd_version_0(reinterpret_cast<const uint8_t*>(pin.data()), pin.size(), out.data()), 0u);
    return out;
}

class TokenBench : public ModuleBenchTest
{
protected:
    void SetUp() override
    {
        ModuleBenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        fs = vcard::VizizoFs::install(*card, profile());
        ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
    }

    // The card's personalisation: the model's default (flags version 0) with the secrets of
    // USER_PIN and SO_PIN, unless a test needs another.
    virtual vcard::VizizoProfile profile() const
    {
        vcard::VizizoProfile p;
        p.pin = secret0(USER_PIN);
        p.puk = secret0(SO_PIN);
        return p;
    }

    CK_FUNCTION_LIST* p11() const { return module->list(); }

    std::vector<CK_SLOT_ID> slots(bool tokenPresent) const
    {
        CK_ULONG count = 0;
        EXPECT_EQ(p11()->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, nullptr, &count), CKR_OK);
        std::vector<CK_SLOT_ID> ids(count);
        EXPECT_EQ(p11()->C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, ids.data(), &count), CKR_OK);
        ids.resize(count);
        return ids;
    }

    CK_SESSION_HANDLE open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) const
    {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin) const
    {
        return p11()->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                              pin.size());
    }

    // The session's state, or all ones when the call fails.
    CK_STATE state(CK_SESSION_HANDLE session) const
    {
        CK_SESSION_INFO info{};
        return p11()->C_GetSessionInfo(session, &info) == CKR_OK ? info.state : ~CK_STATE{0};
    }

    // The one object of a class (with the label, when given) the session finds; CK_INVALID_HANDLE
    // for none or several.
    CK_OBJECT_HANDLE findOne(CK_SESSION_HANDLE session, CK_OBJECT_CLASS cls, const std::string* label = nullptr) const
    {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &cls, sizeof(cls)},
                                {CKA_LABEL, label == nullptr ? nullptr : const_cast<char*>(label->data()),
                                 label == nullptr ? 0 : label->size()}};
        EXPECT_EQ(p11()->C_FindObjectsInit(session, templ, label == nullptr ? 1 : 2), CKR_OK);
        CK_OBJECT_HANDLE found[2] = {CK_INVALID_HANDLE, CK_INVALID_HANDLE};
        CK_ULONG n = 0;
        EXPECT_EQ(p11()->C_FindObjects(session, found, 2, &n), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
        return n == 1 ? found[0] : CK_INVALID_HANDLE;
    }

    // An attribute's value; empty when C_GetAttributeValue refuses it (*rv, when given, gets the answer).
    std::vector<uint8_t> attributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                        CK_RV* rv = nullptr) const
    {
        CK_ATTRIBUTE a{type, nullptr, 0};
        const CK_RV result = p11()->C_GetAttributeValue(session, object, &a, 1);
        if (rv != nullptr) {
            *rv = result;
        }
        if (result != CKR_OK) {
            return {};
        }
        std::vector<uint8_t> value(a.ulValueLen);
        a.pValue = value.data();
        EXPECT_EQ(p11()->C_GetAttributeValue(session, object, &a, 1), CKR_OK);
        return value;
    }

    CK_TOKEN_INFO tokenInfo(CK_SLOT_ID slot = 1) const
    {
        CK_TOKEN_INFO info{};
        EXPECT_EQ(p11()->C_GetTokenInfo(slot, &info), CKR_OK);
        return info;
    }

    // Pulls the card of the index-th insertion out of its reader and waits until the service sees
    // the reader empty.
    void pullCard(size_t index = 0, int reader = 0)
    {
        insertion(index).remove();
        bench().waitForCard(reader, false);
    }

    std::shared_ptr<vcard::VizizoFs> fs;
};

// The bench with the card in the one reader: slot 1 shows a token before each test starts.
class CardSlotBench : public TokenBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    }
};

// The bench whose card holds a CryptoPro A key pair in container 00 08 (card parameter set 2).
class KeyPairBench : public TokenBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = TokenBench::profile();
        p.keyContainers = {0x08};
        return p;
    }
};

} // namespace vardo_test
