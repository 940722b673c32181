// The module through dlopen and its function list, as the core reaches it: the list before
// start-up, the named exports, C_GetInfo, and every entry before start-up and after shut-down.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "tests/module/p11/VardoModule.h"

namespace p11_function_list_test {

using vardo_test::VardoModule;

namespace {

// The 46 Cryptoki functions exported by name (the other 22 only through the list).
const char* const NAMED[] = {
    "C_Initialize",       "C_Finalize",         "C_GetInfo",           "C_GetFunctionList",
    "C_GetSlotList",      "C_GetSlotInfo",      "C_GetTokenInfo",      "C_WaitForSlotEvent",
    "C_GetMechanismList", "C_GetMechanismInfo", "C_InitToken",         "C_InitPIN",
    "C_SetPIN",           "C_OpenSession",      "C_CloseSession",      "C_CloseAllSessions",
    "C_GetSessionInfo",   "C_Login",            "C_Logout",            "C_CreateObject",
    "C_CopyObject",       "C_DestroyObject",    "C_GetObjectSize",     "C_GetAttributeValue",
    "C_SetAttributeValue", "C_FindObjectsInit", "C_FindObjects",       "C_FindObjectsFinal",
    "C_EncryptInit",      "C_Encrypt",          "C_DecryptInit",       "C_Decrypt",
    "C_DigestInit",       "C_Digest",           "C_DigestUpdate",      "C_DigestKey",
    "C_DigestFinal",      "C_SignInit",         "C_Sign",              "C_SignUpdate",
    "C_SignFinal",        "C_VerifyInit",       "C_Verify",            "C_VerifyUpdate",
    "C_VerifyFinal",      "C_GenerateKeyPair",
};

constexpr size_t ENTRIES = 68;
static_assert(sizeof(CK_FUNCTION_LIST) == offsetof(CK_FUNCTION_LIST, C_Initialize) + ENTRIES * sizeof(void*),
              "68 entries after the version");

// The entries as an array, in the order of the standard.
const std::array<void*, ENTRIES>& entries(const CK_FUNCTION_LIST* list)
{
    return *reinterpret_cast<const std::array<void*, ENTRIES>*>(&list->C_Initialize);
}

TEST(ModuleFunctionList, IsCompleteBeforeStartUpAndMatchesTheNamedExports)
{
    VardoModule module;
    const CK_FUNCTION_LIST* list = module.list();
    EXPECT_EQ(list->version.major, 0);
    EXPECT_EQ(list->version.minor, 0);
    for (size_t i = 0; i < ENTRIES; ++i) {
        EXPECT_NE(entries(list)[i], nullptr) << "entry " << i;
    }
    EXPECT_EQ(reinterpret_cast<void*>(list->C_WaitForSlotEvent), entries(list)[ENTRIES - 1]);
    const std::function<void*(const std::string&)> listed = [&](const std::string& name) -> void* {
        // Field offsets of the standard list, looked up by name for the exported ones.
#define FIELD(n)                                                                                    \
    if (name == #n) {                                                                               \
        return reinterpret_cast<void*>(list->n);                                                    \
    }
        FIELD(C_Initialize) FIELD(C_Finalize) FIELD(C_GetInfo) FIELD(C_GetFunctionList) FIELD(C_GetSlotList)
        FIELD(C_GetSlotInfo) FIELD(C_GetTokenInfo) FIELD(C_WaitForSlotEvent) FIELD(C_GetMechanismList)
        FIELD(C_GetMechanismInfo) FIELD(C_InitToken) FIELD(C_InitPIN) FIELD(C_SetPIN) FIELD(C_OpenSession)
        FIELD(C_CloseSession) FIELD(C_CloseAllSessions) FIELD(C_GetSessionInfo) FIELD(C_Login) FIELD(C_Logout)
        FIELD(C_CreateObject) FIELD(C_CopyObject) FIELD(C_DestroyObject) FIELD(C_GetObjectSize)
        FIELD(C_GetAttributeValue) FIELD(C_SetAttributeValue) FIELD(C_FindObjectsInit) FIELD(C_FindObjects)
        FIELD(C_FindObjectsFinal) FIELD(C_EncryptInit) FIELD(C_Encrypt) FIELD(C_DecryptInit) FIELD(C_Decrypt)
        FIELD(C_DigestInit) FIELD(C_Digest) FIELD(C_DigestUpdate) FIELD(C_DigestKey) FIELD(C_DigestFinal)
        FIELD(C_SignInit) FIELD(C_Sign) FIELD(C_SignUpdate) FIELD(C_SignFinal) FIELD(C_VerifyInit)
        FIELD(C_Verify) FIELD(C_VerifyUpdate) FIELD(C_VerifyFinal) FIELD(C_GenerateKeyPair)
#undef FIELD
        return nullptr;
    };
    for (const char* name : NAMED) {
        void* exported = module.symbol(name);
        ASSERT_NE(exported, nullptr) << name;
        EXPECT_EQ(exported, listed(name)) << name;
    }
    for (const char* hidden : {"C_GetFunctionStatus", "C_GenerateRandom", "C_EncryptUpdate", "sc_transmit",
                               "err2ret", "selftest_run"}) {
        EXPECT_EQ(module.symbol(hidden), nullptr) << hidden;
    }
    EXPECT_EQ(module->C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST(ModuleFunctionList, GetInfoReportsTheLibrary)
{
    VardoModule module;
    CK_INFO info;
    EXPECT_EQ(module->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(module->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(module->C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
    std::memset(&info, 0xAA, sizeof(info));
    ASSERT_EQ(module->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(info.cryptokiVersion.major, 2);
    EXPECT_EQ(info.cryptokiVersion.minor, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.manufacturerID), 32), "ZARMO" + std::string(27, ' '));
    EXPECT_EQ(info.flags, 0u);
    const std::string description(reinterpret_cast<const char*>(info.libraryDescription), 32);
    EXPECT_TRUE(std::regex_match(description, std::regex("vestra11, build [0-9a-f]{16}"))) << description;
    EXPECT_EQ(info.libraryVersion.major, 1);
    EXPECT_EQ(info.libraryVersion.minor, 4);
    EXPECT_EQ(module->C_GetFunctionStatus(0), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(module->C_CancelFunction(0), CKR_SESSION_HANDLE_INVALID);
}

} // namespace

} // namespace p11_function_list_test
