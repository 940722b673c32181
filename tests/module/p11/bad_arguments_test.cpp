// The bad-argument table: every entry of the function list and the two extensions, called with
// null and zero arguments through dlopen, before C_Initialize and after C_Finalize. Each layer
// adds its rows when its functions come (null pointers, unknown handles, short buffers, a session
// of another slot).

#include <gtest/gtest.h>

#include "module/function.h"
#include "tests/module/p11/VardoModule.h"

using vardo_test::VardoModule;

namespace {

constexpr CK_RV NOT_INIT = CKR_CRYPTOKI_NOT_INITIALIZED;
// Functions the module does not offer answer so without any check, also before start-up.
constexpr CK_RV NO_CHECK = CKR_FUNCTION_NOT_SUPPORTED;

struct Row
{
    const char* name;
    CK_RV (*call)(const VardoModule& m);
    CK_RV uninitialised;
};

#define ROW(fn, args, expected) {#fn, [](const VardoModule& m) { return m->fn args; }, expected}
#define EXT(fn, type, args, expected)                                                               \
    {#fn, [](const VardoModule& m) { return reinterpret_cast<decltype(&type)>(m.symbol(#fn)) args; }, expected}

const Row ROWS[] = {
    ROW(C_Finalize, (nullptr), NOT_INIT),
    ROW(C_GetInfo, (nullptr), NOT_INIT),
    ROW(C_GetSlotList, (CK_FALSE, nullptr, nullptr), NOT_INIT),
    ROW(C_GetSlotInfo, (0, nullptr), NOT_INIT),
    ROW(C_GetTokenInfo, (0, nullptr), NOT_INIT),
    ROW(C_GetMechanismList, (0, nullptr, nullptr), NOT_INIT),
    ROW(C_GetMechanismInfo, (0, 0, nullptr), NOT_INIT),
    ROW(C_InitToken, (0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_InitPIN, (0, nullptr, 0), NOT_INIT),
    ROW(C_SetPIN, (0, nullptr, 0, nullptr, 0), NOT_INIT),
    ROW(C_OpenSession, (0, 0, nullptr, nullptr, nullptr), NOT_INIT),
    ROW(C_CloseSession, (0), NOT_INIT),
    ROW(C_CloseAllSessions, (0), NOT_INIT),
    ROW(C_GetSessionInfo, (0, nullptr), NOT_INIT),
    ROW(C_GetOperationState, (0, nullptr, nullptr), NO_CHECK),
    ROW(C_SetOperationState, (0, nullptr, 0, 0, 0), NO_CHECK),
    ROW(C_Login, (0, CKU_USER, nullptr, 0), NOT_INIT),
    ROW(C_Logout, (0), NOT_INIT),
    ROW(C_CreateObject, (0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_CopyObject, (0, 0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_DestroyObject, (0, 0), NOT_INIT),
    ROW(C_GetObjectSize, (0, 0, nullptr), NOT_INIT),
    ROW(C_GetAttributeValue, (0, 0, nullptr, 0), NOT_INIT),
    ROW(C_SetAttributeValue, (0, 0, nullptr, 0), NOT_INIT),
    ROW(C_FindObjectsInit, (0, nullptr, 0), NOT_INIT),
    ROW(C_FindObjects, (0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_FindObjectsFinal, (0), NOT_INIT),
    ROW(C_EncryptInit, (0, nullptr, 0), NOT_INIT),
    ROW(C_Encrypt, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_EncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_EncryptFinal, (0, nullptr, nullptr), NOT_INIT),
    ROW(C_DecryptInit, (0, nullptr, 0), NOT_INIT),
    ROW(C_Decrypt, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_DecryptUpdate, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_DecryptFinal, (0, nullptr, nullptr), NOT_INIT),
    ROW(C_DigestInit, (0, nullptr), NOT_INIT),
    ROW(C_Digest, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_DigestUpdate, (0, nullptr, 0), NOT_INIT),
    ROW(C_DigestKey, (0, 0), NOT_INIT),
    ROW(C_DigestFinal, (0, nullptr, nullptr), NOT_INIT),
    ROW(C_SignInit, (0, nullptr, 0), NOT_INIT),
    ROW(C_Sign, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_SignUpdate, (0, nullptr, 0), NOT_INIT),
    ROW(C_SignFinal, (0, nullptr, nullptr), NOT_INIT),
    ROW(C_SignRecoverInit, (0, nullptr, 0), NO_CHECK),
    ROW(C_SignRecover, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_VerifyInit, (0, nullptr, 0), NOT_INIT),
    ROW(C_Verify, (0, nullptr, 0, nullptr, 0), NOT_INIT),
    ROW(C_VerifyUpdate, (0, nullptr, 0), NOT_INIT),
    ROW(C_VerifyFinal, (0, nullptr, 0), NOT_INIT),
    ROW(C_VerifyRecoverInit, (0, nullptr, 0), NO_CHECK),
    ROW(C_VerifyRecover, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_DigestEncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_DecryptDigestUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_SignEncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_DecryptVerifyUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    ROW(C_GenerateKey, (0, nullptr, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_GenerateKeyPair, (0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_WrapKey, (0, nullptr, 0, 0, nullptr, nullptr), NOT_INIT),
    ROW(C_UnwrapKey, (0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_DeriveKey, (0, nullptr, 0, nullptr, 0, nullptr), NOT_INIT),
    ROW(C_SeedRandom, (0, nullptr, 0), NO_CHECK),
    ROW(C_GenerateRandom, (0, nullptr, 0), NOT_INIT),
    ROW(C_GetFunctionStatus, (0), NOT_INIT),
    ROW(C_CancelFunction, (0), NOT_INIT),
    ROW(C_WaitForSlotEvent, (0, nullptr, nullptr), NOT_INIT),
    EXT(VizizoPKCS11_CreateCSR, VizizoPKCS11_CreateCSR, (0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr),
        NOT_INIT),
    EXT(VizizoPKCS11_VerifyCertificate, VizizoPKCS11_VerifyCertificate,
        (0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr), NOT_INIT),
};

// Every entry but C_Initialize and C_GetFunctionList has its row.
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == 66 + 2);

void expectUninitialised(const VardoModule& module)
{
    for (const Row& row : ROWS) {
        EXPECT_EQ(row.call(module), row.uninitialised) << row.name;
    }
}

TEST(ModuleBadArguments, EveryEntryBeforeStartUpAndAfterShutDown)
{
    VardoModule module;
    expectUninitialised(module);
    ASSERT_EQ(module->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(module->C_Finalize(nullptr), CKR_OK);
    expectUninitialised(module);
}

} // namespace
