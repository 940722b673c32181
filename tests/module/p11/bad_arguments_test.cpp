// The bad-argument table: every entry of the function list and the two extensions through dlopen,
// before C_Initialize and after C_Finalize, and on a started module with a logged-in card session
// (slot 1, a key pair in container 00 08) and a software-slot session (slot 0): null pointers,
// unknown session and object handles, a session of the other slot, short buffers with the
// two-call convention. One table, one driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "module/function.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_bad_arguments_test {

namespace {

using vardo_test::VardoModule;

// Short names for the expected return values keep most table rows on one or two lines.
constexpr CK_RV NOT_INIT = CKR_CRYPTOKI_NOT_INITIALIZED;
// Functions the module does not offer answer so without any check, also before start-up.
constexpr CK_RV NO_CHECK = CKR_FUNCTION_NOT_SUPPORTED;
constexpr CK_RV BAD = CKR_ARGUMENTS_BAD;
constexpr CK_RV NO_SESSION_RV = CKR_SESSION_HANDLE_INVALID;
constexpr CK_RV NOT_ACTIVE = CKR_OPERATION_NOT_INITIALIZED;
// Values the module is expected never to issue. The rows rely on 0x7777 matching no live session
// or object, 99 no slot and 0x12345678 no mechanism.
constexpr CK_SESSION_HANDLE NO_SESSION = 0x7777;
constexpr CK_OBJECT_HANDLE NO_OBJECT = 0x7777;
constexpr CK_SLOT_ID NO_SLOT = 99;
constexpr CK_MECHANISM_TYPE NO_MECHANISM = 0x12345678;

// What a row may use: the list, the extensions, the two sessions and their objects.
struct Ctx
{
    // context() fills the list and extension pointers while the module is initialized. They come
    // from the loaded library's symbols, so the Stopped rows can still call them after C_Finalize.
    // Sessions and objects stay CK_INVALID_HANDLE until the test has started the module again.
    CK_FUNCTION_LIST* p = nullptr;
    const VardoModule* module = nullptr;
    decltype(&VizizoPKCS11_CreateCSR) csr = nullptr;
    decltype(&VizizoPKCS11_VerifyCertificate) verifyCertificate = nullptr;
    CK_SESSION_HANDLE card = CK_INVALID_HANDLE; // slot 1, read-write, user logged in
    CK_SESSION_HANDLE soft = CK_INVALID_HANDLE; // slot 0
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;   // the card's private key
    // Session data objects (CKA_TOKEN false) that dataObject() makes in each slot. They serve as
    // "an object of the other slot" and as handles that name no key or certificate.
    CK_OBJECT_HANDLE cardData = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE softData = CK_INVALID_HANDLE;
};

// Chooses the phase in which a row runs; expectRows filters on it, so this decides whether the
// module is initialized when the call is made.
enum class When {
    Stopped, // before C_Initialize and after C_Finalize
    Started,
};

struct Row
{
    const char* name;
    When when;
    // A plain function pointer, so ROWS can be constexpr; each macro's lambda captures nothing and
    // converts to it.
    CK_RV (*call)(const Ctx& c);
    CK_RV expected;
};

// Stringizes the entry name for the trace and calls the entry through the function list with the
// parenthesized argument list.
#define STOPPED(fn, args, expected)                                                                          \
    {                                                                                                        \
#fn, When::Stopped, [](const Ctx& c) { return c.p->fn args; }, expected                              \
    }
// The same as STOPPED, but through the Ctx extension pointer named by fn.
#define STOPPED_EXT(fn, args, expected)                                                                      \
    {                                                                                                        \
#fn, When::Stopped, [](const Ctx& c) { return c.fn args; }, expected                                 \
    }
// The expression is taken as the variadic tail so that commas inside the call pass through the
// macro. Lambdas inside the expression capture the outer lambda's parameter c.
#define ROW(name, expected, ...)                                                                             \
    {                                                                                                        \
        name, When::Started, [](const Ctx& c) -> CK_RV { return __VA_ARGS__; }, expected                     \
    }
// Shared scratch output for the rows. Its size, 4096, is the length len() gives by default.
CK_BYTE g_buffer[4096];
CK_ULONG g_length = 0;
// Rows pass len() instead of &g_length, so each call starts from the length asked for and never
// from one an earlier call stored.
CK_ULONG* len(CK_ULONG value = sizeof(g_buffer))
{
    g_length = value;
    return &g_length;
}
// Out-handles for calls expected to fail; no row reads them back.
CK_OBJECT_HANDLE g_handle = 0;
CK_OBJECT_HANDLE g_handle2 = 0;
// 32 bytes, the first three 1, 2, 3 and the rest zero. Rows use them as data to digest, a hash to
// sign, a signature part and ciphertext.
CK_BYTE HASH[32] = {1, 2, 3};
// All four mechanisms take no parameter.
CK_MECHANISM DIGEST_MECHANISM{CKM_GOSTR3411_12_256, nullptr, 0};
CK_MECHANISM SIGN_MECHANISM{CKM_GOSTR3410, nullptr, 0};
CK_MECHANISM KEY_PAIR_MECHANISM{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
CK_MECHANISM UNKNOWN_MECHANISM{NO_MECHANISM, nullptr, 0};
CK_MECHANISM MAGMA_ECB{CKM_MAGMA_ECB, nullptr, 0};
CK_OBJECT_CLASS DATA_CLASS = CKO_DATA;
CK_BBOOL FALSE_VALUE = CK_FALSE;
// Two entries describing a session data object. Rows that pass it to key generation or unwrapping
// expect an earlier check, on the session or a null handle, to answer first.
CK_ATTRIBUTE DATA_TEMPLATE[] = {{CKA_CLASS, &DATA_CLASS, sizeof(DATA_CLASS)},
                                {CKA_TOKEN, &FALSE_VALUE, sizeof(FALSE_VALUE)}};
// A label attribute with no value buffer, used where the call should fail before reading it.
CK_ATTRIBUTE LABEL{CKA_LABEL, nullptr, 0};
// The array holds 9 bytes including its NUL, so every row passes a length of 8.
CK_UTF8CHAR PIN[] = "12345678";
CK_UTF8CHAR TOKEN_LABEL[32] = {};
char CN[] = "CN";
char NAME[] = "Bad Arguments";
// Alternating attribute names and values; two entries make one pair, so a count of 1 is the odd
// count.
char* SUBJECT[] = {CN, NAME};
// Output structures for rows whose expected failure comes before anything is written.
CK_SLOT_INFO g_slotInfo;
CK_TOKEN_INFO g_tokenInfo;
CK_SESSION_INFO g_sessionInfo;
CK_MECHANISM_INFO g_mechanismInfo;

// The two-call convention on one output: a null buffer gives the length with CKR_OK, a buffer one
// byte short gives CKR_BUFFER_TOO_SMALL with the same length, a buffer of that length CKR_OK.
// prepare() starts what each call needs (an operation the short answer must keep active).
// Returns the short call's answer.
// The length counts elements of T; C_GetSlotList stores what fits before it answers the short buffer.
template <typename T = CK_BYTE, bool storesWhatFits = false, typename Prepare, typename Call>
CK_RV twoCalls(Prepare prepare, Call call)
{
    // needed comes from the size query. A buffer one element short must then answer without
    // writing into it and must set the length back to needed. With needed = 64, the calls pass 63,
    // expect 64 back, then pass 64 and expect CKR_OK.
    CK_ULONG needed = 0;
    EXPECT_EQ(prepare(), CKR_OK);
    EXPECT_EQ(call(nullptr, &needed), CKR_OK) << "size query";
    EXPECT_GT(needed, 0u);
    CK_ULONG shortLength = needed - 1;
    // The cast keeps as many 0xA5 bytes as T holds, a pattern no call is expected to produce.
    const T unwritten = static_cast<T>(0xA5A5A5A5A5A5A5A5ULL);
    // needed + 1 elements: the last one lies past every allowed write, and the check below
    // requires it to stay unwritten.
    std::vector<T> out(needed + 1, unwritten);
    const CK_RV shortAnswer = call(out.data(), &shortLength);
    EXPECT_EQ(shortLength, needed) << "length after the short buffer";
    // Only C_GetSlotList may fill the short buffer, so only its row passes storesWhatFits.
    EXPECT_TRUE(storesWhatFits || out[0] == unwritten) << "the short buffer was written";
    EXPECT_EQ(out[shortLength], unwritten) << "written past the short buffer";
    CK_ULONG length = needed;
    // The call with the right length must succeed within the same operation, so neither the size
    // query nor the short answer may have ended it.
    EXPECT_EQ(call(out.data(), &length), CKR_OK) << "the operation did not stay active";
    EXPECT_EQ(length, needed);
    return shortAnswer;
}

// The prepare step for outputs that need no operation started.
CK_RV ok()
{
    return CKR_OK;
}

// The Stopped rows pass only zeros and nulls, so they require the initialization check to come
// before every argument check. The Started rows run in table order on the same two sessions and
// share the globals. Any operation a row starts must therefore be ended by the time it returns,
// and some rows count on the one before; for example, C_DigestFinal null length runs after
// C_Digest short has finished its digest. A null argument on an unknown session answers
// CKR_SESSION_HANDLE_INVALID, so the session check comes first.
constexpr Row ROWS[] = {
    // Before start-up and after shut-down: every entry but C_Initialize and C_GetFunctionList.
    STOPPED(C_Finalize, (nullptr), NOT_INIT),
    STOPPED(C_GetInfo, (nullptr), NOT_INIT),
    STOPPED(C_GetSlotList, (CK_FALSE, nullptr, nullptr), NOT_INIT),
    STOPPED(C_GetSlotInfo, (0, nullptr), NOT_INIT),
    STOPPED(C_GetTokenInfo, (0, nullptr), NOT_INIT),
    STOPPED(C_GetMechanismList, (0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_GetMechanismInfo, (0, 0, nullptr), NOT_INIT),
    STOPPED(C_InitToken, (0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_InitPIN, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_SetPIN, (0, nullptr, 0, nullptr, 0), NOT_INIT),
    STOPPED(C_OpenSession, (0, 0, nullptr, nullptr, nullptr), NOT_INIT),
    STOPPED(C_CloseSession, (0), NOT_INIT),
    STOPPED(C_CloseAllSessions, (0), NOT_INIT),
    STOPPED(C_GetSessionInfo, (0, nullptr), NOT_INIT),
    STOPPED(C_GetOperationState, (0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_SetOperationState, (0, nullptr, 0, 0, 0), NO_CHECK),
    STOPPED(C_Login, (0, CKU_USER, nullptr, 0), NOT_INIT),
    STOPPED(C_Logout, (0), NOT_INIT),
    STOPPED(C_CreateObject, (0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_CopyObject, (0, 0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_DestroyObject, (0, 0), NOT_INIT),
    STOPPED(C_GetObjectSize, (0, 0, nullptr), NOT_INIT),
    STOPPED(C_GetAttributeValue, (0, 0, nullptr, 0), NOT_INIT),
    STOPPED(C_SetAttributeValue, (0, 0, nullptr, 0), NOT_INIT),
    STOPPED(C_FindObjectsInit, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_FindObjects, (0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_FindObjectsFinal, (0), NOT_INIT),
    STOPPED(C_EncryptInit, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_Encrypt, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_EncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_EncryptFinal, (0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_DecryptInit, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_Decrypt, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_DecryptUpdate, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_DecryptFinal, (0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_DigestInit, (0, nullptr), NOT_INIT),
    STOPPED(C_Digest, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_DigestUpdate, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_DigestKey, (0, 0), NOT_INIT),
    STOPPED(C_DigestFinal, (0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_SignInit, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_Sign, (0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_SignUpdate, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_SignFinal, (0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_SignRecoverInit, (0, nullptr, 0), NO_CHECK),
    STOPPED(C_SignRecover, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_VerifyInit, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_Verify, (0, nullptr, 0, nullptr, 0), NOT_INIT),
    STOPPED(C_VerifyUpdate, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_VerifyFinal, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_VerifyRecoverInit, (0, nullptr, 0), NO_CHECK),
    STOPPED(C_VerifyRecover, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_DigestEncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_DecryptDigestUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_SignEncryptUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_DecryptVerifyUpdate, (0, nullptr, 0, nullptr, nullptr), NO_CHECK),
    STOPPED(C_GenerateKey, (0, nullptr, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_GenerateKeyPair, (0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_WrapKey, (0, nullptr, 0, 0, nullptr, nullptr), NOT_INIT),
    STOPPED(C_UnwrapKey, (0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_DeriveKey, (0, nullptr, 0, nullptr, 0, nullptr), NOT_INIT),
    STOPPED(C_SeedRandom, (0, nullptr, 0), NO_CHECK),
    STOPPED(C_GenerateRandom, (0, nullptr, 0), NOT_INIT),
    STOPPED(C_GetFunctionStatus, (0), NOT_INIT),
    STOPPED(C_CancelFunction, (0), NOT_INIT),
    STOPPED(C_WaitForSlotEvent, (0, nullptr, nullptr), NOT_INIT),
    STOPPED_EXT(csr, (0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), NOT_INIT),
    STOPPED_EXT(verifyCertificate, (0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr), NOT_INIT),

    // Module, slots and tokens.
    ROW("C_Initialize again", CKR_CRYPTOKI_ALREADY_INITIALIZED, c.p->C_Initialize(nullptr)),
    ROW("C_Finalize reserved", BAD, c.p->C_Finalize(&g_length)),
    ROW("C_GetFunctionList null", BAD,
        reinterpret_cast<CK_C_GetFunctionList>(c.module->symbol("C_GetFunctionList"))(nullptr)),
    ROW("C_GetInfo null", BAD, c.p->C_GetInfo(nullptr)),
    ROW("C_GetSlotList null count", BAD, c.p->C_GetSlotList(CK_FALSE, nullptr, nullptr)),
    ROW("C_GetSlotList short", CKR_BUFFER_TOO_SMALL,
        twoCalls<CK_SLOT_ID, true>(
            ok, [&](CK_SLOT_ID* out, CK_ULONG* n) { return c.p->C_GetSlotList(CK_FALSE, out, n); })),
    ROW("C_GetSlotInfo null", BAD, c.p->C_GetSlotInfo(1, nullptr)),
    ROW("C_GetSlotInfo unknown slot", CKR_SLOT_ID_INVALID, c.p->C_GetSlotInfo(NO_SLOT, &g_slotInfo)),
    ROW("C_GetTokenInfo null", BAD, c.p->C_GetTokenInfo(1, nullptr)),
    ROW("C_GetTokenInfo unknown slot", CKR_SLOT_ID_INVALID, c.p->C_GetTokenInfo(NO_SLOT, &g_tokenInfo)),
    ROW("C_GetTokenInfo software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_GetTokenInfo(0, &g_tokenInfo)),
    ROW("C_GetMechanismList null count", BAD, c.p->C_GetMechanismList(0, nullptr, nullptr)),
    ROW("C_GetMechanismList unknown slot", CKR_SLOT_ID_INVALID,
        c.p->C_GetMechanismList(NO_SLOT, nullptr, len())),
    ROW("C_GetMechanismList short", CKR_BUFFER_TOO_SMALL,
        twoCalls<CK_MECHANISM_TYPE>(
            ok, [&](CK_MECHANISM_TYPE* out, CK_ULONG* n) { return c.p->C_GetMechanismList(1, out, n); })),
    ROW("C_GetMechanismInfo null", BAD, c.p->C_GetMechanismInfo(0, CKM_GOSTR3410, nullptr)),
    ROW("C_GetMechanismInfo unknown slot", CKR_SLOT_ID_INVALID,
        c.p->C_GetMechanismInfo(NO_SLOT, CKM_GOSTR3410, &g_mechanismInfo)),
    ROW("C_GetMechanismInfo unknown mechanism", CKR_MECHANISM_INVALID,
        c.p->C_GetMechanismInfo(0, NO_MECHANISM, &g_mechanismInfo)),
    ROW("C_InitToken unknown slot", CKR_SLOT_ID_INVALID, c.p->C_InitToken(NO_SLOT, PIN, 8, TOKEN_LABEL)),
    ROW("C_InitToken software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_InitToken(0, PIN, 8, TOKEN_LABEL)),
    ROW("C_InitToken with a session", CKR_SESSION_EXISTS, c.p->C_InitToken(1, PIN, 8, TOKEN_LABEL)),
    ROW("C_WaitForSlotEvent without blocking", CKR_NO_EVENT,
        c.p->C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr)),

    // Sessions and login.
    ROW("C_OpenSession null handle", BAD,
        c.p->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr)),
    ROW("C_OpenSession unknown slot", CKR_SLOT_ID_INVALID,
        c.p->C_OpenSession(NO_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &g_handle)),
    ROW("C_OpenSession not serial", CKR_SESSION_PARALLEL_NOT_SUPPORTED,
        c.p->C_OpenSession(1, 0, nullptr, nullptr, &g_handle)),
    ROW("C_CloseSession unknown session", NO_SESSION_RV, c.p->C_CloseSession(NO_SESSION)),
    ROW("C_CloseAllSessions unknown slot", CKR_SLOT_ID_INVALID, c.p->C_CloseAllSessions(NO_SLOT)),
    ROW("C_GetSessionInfo unknown session", NO_SESSION_RV, c.p->C_GetSessionInfo(NO_SESSION, &g_sessionInfo)),
    ROW("C_GetSessionInfo unknown session, null", NO_SESSION_RV, c.p->C_GetSessionInfo(NO_SESSION, nullptr)),
    ROW("C_GetSessionInfo null", BAD, c.p->C_GetSessionInfo(c.card, nullptr)),
    ROW("C_GetOperationState", NO_CHECK, c.p->C_GetOperationState(c.card, nullptr, len())),
    ROW("C_SetOperationState", NO_CHECK, c.p->C_SetOperationState(c.card, g_buffer, 8, 0, 0)),
    ROW("C_Login unknown session", NO_SESSION_RV, c.p->C_Login(NO_SESSION, CKU_USER, PIN, 8)),
    ROW("C_Login null PIN", BAD, c.p->C_Login(c.card, CKU_USER, nullptr, 8)),
    ROW("C_Login software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_Login(c.soft, CKU_USER, PIN, 8)),
    ROW("C_Logout unknown session", NO_SESSION_RV, c.p->C_Logout(NO_SESSION)),
    ROW("C_Logout software slot", CKR_USER_NOT_LOGGED_IN, c.p->C_Logout(c.soft)),
    ROW("C_InitPIN unknown session", NO_SESSION_RV, c.p->C_InitPIN(NO_SESSION, PIN, 8)),
    ROW("C_InitPIN null PIN", BAD, c.p->C_InitPIN(c.card, nullptr, 8)),
    ROW("C_InitPIN empty PIN", BAD, c.p->C_InitPIN(c.card, PIN, 0)),
    ROW("C_InitPIN software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_InitPIN(c.soft, PIN, 8)),
    ROW("C_InitPIN as user", CKR_USER_NOT_LOGGED_IN, c.p->C_InitPIN(c.card, PIN, 8)),
    ROW("C_SetPIN unknown session", NO_SESSION_RV, c.p->C_SetPIN(NO_SESSION, PIN, 8, PIN, 8)),
    ROW("C_SetPIN null new PIN", BAD, c.p->C_SetPIN(c.card, PIN, 8, nullptr, 8)),
    ROW("C_SetPIN software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_SetPIN(c.soft, PIN, 8, PIN, 8)),
    ROW("C_GetFunctionStatus unknown session", NO_SESSION_RV, c.p->C_GetFunctionStatus(NO_SESSION)),
    ROW("C_GetFunctionStatus", CKR_FUNCTION_NOT_PARALLEL, c.p->C_GetFunctionStatus(c.card)),
    ROW("C_CancelFunction unknown session", NO_SESSION_RV, c.p->C_CancelFunction(NO_SESSION)),
    ROW("C_CancelFunction", CKR_FUNCTION_NOT_PARALLEL, c.p->C_CancelFunction(c.soft)),

    // Objects: an unknown handle is CKR_ARGUMENTS_BAD except in C_GetObjectSize.
    ROW("C_CreateObject unknown session", NO_SESSION_RV,
        c.p->C_CreateObject(NO_SESSION, DATA_TEMPLATE, 2, &g_handle)),
    ROW("C_CreateObject null template", BAD, c.p->C_CreateObject(c.card, nullptr, 2, &g_handle)),
    ROW("C_CreateObject empty template", BAD, c.p->C_CreateObject(c.card, DATA_TEMPLATE, 0, &g_handle)),
    ROW("C_CreateObject null handle", BAD, c.p->C_CreateObject(c.card, DATA_TEMPLATE, 2, nullptr)),
    ROW("C_CopyObject unknown session", NO_SESSION_RV,
        c.p->C_CopyObject(NO_SESSION, c.cardData, nullptr, 0, &g_handle)),
    ROW("C_CopyObject unknown object", BAD, c.p->C_CopyObject(c.card, NO_OBJECT, nullptr, 0, &g_handle)),
    ROW("C_CopyObject object of the other slot", BAD,
        c.p->C_CopyObject(c.card, c.softData, nullptr, 0, &g_handle)),
    ROW("C_CopyObject null handle", BAD, c.p->C_CopyObject(c.card, c.cardData, nullptr, 0, nullptr)),
    ROW("C_CopyObject template count without template", BAD,
        c.p->C_CopyObject(c.card, c.cardData, nullptr, 1, &g_handle)),
    ROW("C_DestroyObject unknown session", NO_SESSION_RV, c.p->C_DestroyObject(NO_SESSION, c.cardData)),
    ROW("C_DestroyObject unknown object", BAD, c.p->C_DestroyObject(c.card, NO_OBJECT)),
    ROW("C_DestroyObject object of the other slot", BAD, c.p->C_DestroyObject(c.soft, c.cardData)),
    ROW("C_GetObjectSize unknown session", NO_SESSION_RV,
        c.p->C_GetObjectSize(NO_SESSION, c.cardData, len())),
    ROW("C_GetObjectSize unknown object", CKR_OBJECT_HANDLE_INVALID,
        c.p->C_GetObjectSize(c.card, NO_OBJECT, len())),
    ROW("C_GetObjectSize object of the other slot", CKR_OBJECT_HANDLE_INVALID,
        c.p->C_GetObjectSize(c.soft, c.cardData, len())),
    ROW("C_GetObjectSize null", BAD, c.p->C_GetObjectSize(c.card, c.cardData, nullptr)),
    ROW("C_GetAttributeValue unknown session", NO_SESSION_RV,
        c.p->C_GetAttributeValue(NO_SESSION, c.cardData, &LABEL, 1)),
    ROW("C_GetAttributeValue unknown object", BAD, c.p->C_GetAttributeValue(c.card, NO_OBJECT, &LABEL, 1)),
    ROW("C_GetAttributeValue object of the other slot", BAD,
        c.p->C_GetAttributeValue(c.card, c.softData, &LABEL, 1)),
    ROW("C_GetAttributeValue null template", BAD, c.p->C_GetAttributeValue(c.card, c.cardData, nullptr, 1)),
    // A short value buffer: its length becomes CK_UNAVAILABLE_INFORMATION.
    ROW("C_GetAttributeValue short", CKR_BUFFER_TOO_SMALL,
        [&] {
            // The first read passes a null pValue and asks for the length only; for CKA_CLASS that
            // is sizeof(CK_OBJECT_CLASS).
            CK_OBJECT_CLASS value = 0;
            CK_ATTRIBUTE entry{CKA_CLASS, nullptr, 0};
            EXPECT_EQ(c.p->C_GetAttributeValue(c.card, c.key, &entry, 1), CKR_OK);
            EXPECT_EQ(entry.ulValueLen, sizeof(value));
            entry.pValue = &value;
            // One byte short of the class value.
            entry.ulValueLen = sizeof(value) - 1;
            const CK_RV rv = c.p->C_GetAttributeValue(c.card, c.key, &entry, 1);
            EXPECT_EQ(entry.ulValueLen, CK_UNAVAILABLE_INFORMATION);
            // The length is set back, because the short call replaced it with
            // CK_UNAVAILABLE_INFORMATION.
            entry.ulValueLen = sizeof(value);
            EXPECT_EQ(c.p->C_GetAttributeValue(c.card, c.key, &entry, 1), CKR_OK);
            // The read with the full length also confirms that c.key is the private key.
            EXPECT_EQ(value, static_cast<CK_OBJECT_CLASS>(CKO_PRIVATE_KEY));
            return rv;
        }()),
    ROW("C_SetAttributeValue unknown session", NO_SESSION_RV,
        c.p->C_SetAttributeValue(NO_SESSION, c.cardData, &LABEL, 1)),
    ROW("C_SetAttributeValue unknown object", BAD, c.p->C_SetAttributeValue(c.card, NO_OBJECT, &LABEL, 1)),
    ROW("C_SetAttributeValue object of the other slot", BAD,
        c.p->C_SetAttributeValue(c.soft, c.cardData, &LABEL, 1)),
    ROW("C_FindObjectsInit unknown session", NO_SESSION_RV, c.p->C_FindObjectsInit(NO_SESSION, nullptr, 0)),
    ROW("C_FindObjectsInit null template", BAD, c.p->C_FindObjectsInit(c.card, nullptr, 1)),
    ROW("C_FindObjects unknown session", NO_SESSION_RV, c.p->C_FindObjects(NO_SESSION, &g_handle, 1, len())),
    ROW("C_FindObjects no search", NOT_ACTIVE, c.p->C_FindObjects(c.card, &g_handle, 1, len())),
    ROW("C_FindObjects null count", BAD,
        [&] {
            // A search must be active for C_FindObjects to reach its null-count check. It is ended
            // right after, so no search remains on slot 0 for later rows.
            EXPECT_EQ(c.p->C_FindObjectsInit(c.soft, nullptr, 0), CKR_OK);
            const CK_RV rv = c.p->C_FindObjects(c.soft, &g_handle, 1, nullptr);
            EXPECT_EQ(c.p->C_FindObjectsFinal(c.soft), CKR_OK);
            return rv;
        }()),
    ROW("C_FindObjectsFinal unknown session", NO_SESSION_RV, c.p->C_FindObjectsFinal(NO_SESSION)),
    ROW("C_FindObjectsFinal no search", NOT_ACTIVE, c.p->C_FindObjectsFinal(c.card)),

    // Digests on slot 0.
    ROW("C_DigestInit unknown session", NO_SESSION_RV, c.p->C_DigestInit(NO_SESSION, &DIGEST_MECHANISM)),
    ROW("C_DigestInit null mechanism", BAD, c.p->C_DigestInit(c.soft, nullptr)),
    ROW("C_DigestInit unknown mechanism", CKR_MECHANISM_INVALID,
        c.p->C_DigestInit(c.soft, &UNKNOWN_MECHANISM)),
    ROW("C_Digest unknown session", NO_SESSION_RV, c.p->C_Digest(NO_SESSION, HASH, 32, g_buffer, len())),
    ROW("C_Digest no digest", NOT_ACTIVE, c.p->C_Digest(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_Digest null length", BAD,
        [&] {
            // A digest is started so that the null length is tested on a live operation rather
            // than meeting the no-operation answer.
            EXPECT_EQ(c.p->C_DigestInit(c.soft, &DIGEST_MECHANISM), CKR_OK);
            const CK_RV rv = c.p->C_Digest(c.soft, HASH, 32, g_buffer, nullptr);
            // The next call must answer CKR_OPERATION_NOT_INITIALIZED, which shows the null-length
            // error ended the digest and left none active for later rows.
            EXPECT_EQ(c.p->C_Digest(c.soft, HASH, 32, g_buffer, len()), CKR_OPERATION_NOT_INITIALIZED)
                << "the digest goes on";
            return rv;
        }()),
    ROW("C_Digest short", CKR_BUFFER_TOO_SMALL,
        twoCalls([&] { return c.p->C_DigestInit(c.soft, &DIGEST_MECHANISM); },
                 [&](CK_BYTE* out, CK_ULONG* n) { return c.p->C_Digest(c.soft, HASH, 32, out, n); })),
    ROW("C_DigestUpdate unknown session", NO_SESSION_RV, c.p->C_DigestUpdate(NO_SESSION, HASH, 32)),
    ROW("C_DigestUpdate no digest", NOT_ACTIVE, c.p->C_DigestUpdate(c.soft, HASH, 32)),
    ROW("C_DigestKey unknown session", NO_SESSION_RV, c.p->C_DigestKey(NO_SESSION, c.softData)),
    ROW("C_DigestKey no digest", NOT_ACTIVE, c.p->C_DigestKey(c.soft, NO_OBJECT)),
    ROW("C_DigestFinal unknown session", NO_SESSION_RV, c.p->C_DigestFinal(NO_SESSION, g_buffer, len())),
    ROW("C_DigestFinal no digest", NOT_ACTIVE, c.p->C_DigestFinal(c.soft, g_buffer, len())),
    ROW("C_DigestFinal null length", BAD, c.p->C_DigestFinal(c.soft, g_buffer, nullptr)),
    ROW("C_DigestFinal short", CKR_BUFFER_TOO_SMALL,
        [&] {
            // The digest is started here; twoCalls' prepare step then feeds HASH through
            // C_DigestUpdate. Its final call with the full length finishes the digest, so later
            // rows find none active.
            EXPECT_EQ(c.p->C_DigestInit(c.soft, &DIGEST_MECHANISM), CKR_OK);
            return twoCalls([&] { return c.p->C_DigestUpdate(c.soft, HASH, 32); },
                            [&](CK_BYTE* out, CK_ULONG* n) { return c.p->C_DigestFinal(c.soft, out, n); });
        }()),

    // Signing with the card key, verification on slot 0.
    ROW("C_SignInit unknown session", NO_SESSION_RV, c.p->C_SignInit(NO_SESSION, &SIGN_MECHANISM, c.key)),
    ROW("C_SignInit null mechanism", BAD, c.p->C_SignInit(c.card, nullptr, c.key)),
    ROW("C_SignInit unknown mechanism", CKR_MECHANISM_INVALID,
        c.p->C_SignInit(c.card, &UNKNOWN_MECHANISM, c.key)),
    ROW("C_SignInit unknown key", BAD, c.p->C_SignInit(c.card, &SIGN_MECHANISM, NO_OBJECT)),
    ROW("C_SignInit key of the other slot", CKR_TOKEN_NOT_PRESENT,
        c.p->C_SignInit(c.soft, &SIGN_MECHANISM, c.key)),
    ROW("C_Sign unknown session", NO_SESSION_RV, c.p->C_Sign(NO_SESSION, HASH, 32, g_buffer, len())),
    ROW("C_Sign no operation", NOT_ACTIVE, c.p->C_Sign(c.card, HASH, 32, g_buffer, len())),
    ROW("C_Sign null length", BAD, c.p->C_Sign(c.card, HASH, 32, g_buffer, nullptr)),
    ROW("C_Sign short", CKR_BUFFER_TOO_SMALL,
        twoCalls([&] { return c.p->C_SignInit(c.card, &SIGN_MECHANISM, c.key); },
                 [&](CK_BYTE* out, CK_ULONG* n) { return c.p->C_Sign(c.card, HASH, 32, out, n); })),
    ROW("C_SignUpdate unknown session", NO_SESSION_RV, c.p->C_SignUpdate(NO_SESSION, HASH, 32)),
    ROW("C_SignUpdate no operation", NOT_ACTIVE, c.p->C_SignUpdate(c.card, HASH, 32)),
    ROW("C_SignFinal unknown session", NO_SESSION_RV, c.p->C_SignFinal(NO_SESSION, g_buffer, len())),
    ROW("C_SignFinal no operation", NOT_ACTIVE, c.p->C_SignFinal(c.card, g_buffer, len())),
    ROW("C_SignFinal null length", BAD, c.p->C_SignFinal(c.card, g_buffer, nullptr)),
    ROW("C_SignRecoverInit", NO_CHECK, c.p->C_SignRecoverInit(c.card, &SIGN_MECHANISM, c.key)),
    ROW("C_SignRecover", NO_CHECK, c.p->C_SignRecover(c.card, HASH, 32, g_buffer, len())),
    ROW("C_VerifyInit unknown session", NO_SESSION_RV,
        c.p->C_VerifyInit(NO_SESSION, &SIGN_MECHANISM, c.softData)),
    ROW("C_VerifyInit null mechanism", BAD, c.p->C_VerifyInit(c.soft, nullptr, c.softData)),
    ROW("C_VerifyInit unknown mechanism", CKR_MECHANISM_INVALID,
        c.p->C_VerifyInit(c.soft, &UNKNOWN_MECHANISM, c.softData)),
    ROW("C_VerifyInit unknown key", BAD, c.p->C_VerifyInit(c.soft, &SIGN_MECHANISM, NO_OBJECT)),
    ROW("C_Verify unknown session", NO_SESSION_RV, c.p->C_Verify(NO_SESSION, HASH, 32, g_buffer, 64)),
    ROW("C_Verify null data", BAD, c.p->C_Verify(c.soft, nullptr, 32, g_buffer, 64)),
    ROW("C_Verify null signature", BAD, c.p->C_Verify(c.soft, HASH, 32, nullptr, 64)),
    ROW("C_Verify no operation", NOT_ACTIVE, c.p->C_Verify(c.soft, HASH, 32, g_buffer, 64)),
    ROW("C_VerifyUpdate unknown session", NO_SESSION_RV, c.p->C_VerifyUpdate(NO_SESSION, HASH, 32)),
    ROW("C_VerifyUpdate null part", BAD, c.p->C_VerifyUpdate(c.soft, nullptr, 32)),
    ROW("C_VerifyUpdate no operation", NOT_ACTIVE, c.p->C_VerifyUpdate(c.soft, HASH, 32)),
    ROW("C_VerifyFinal unknown session", NO_SESSION_RV, c.p->C_VerifyFinal(NO_SESSION, g_buffer, 64)),
    ROW("C_VerifyFinal null signature", BAD, c.p->C_VerifyFinal(c.soft, nullptr, 64)),
    ROW("C_VerifyFinal no operation", NOT_ACTIVE, c.p->C_VerifyFinal(c.soft, g_buffer, 64)),
    ROW("C_VerifyRecoverInit", NO_CHECK, c.p->C_VerifyRecoverInit(c.soft, &SIGN_MECHANISM, c.softData)),
    ROW("C_VerifyRecover", NO_CHECK, c.p->C_VerifyRecover(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_DigestEncryptUpdate", NO_CHECK, c.p->C_DigestEncryptUpdate(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_DecryptDigestUpdate", NO_CHECK, c.p->C_DecryptDigestUpdate(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_SignEncryptUpdate", NO_CHECK, c.p->C_SignEncryptUpdate(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_DecryptVerifyUpdate", NO_CHECK, c.p->C_DecryptVerifyUpdate(c.soft, HASH, 32, g_buffer, len())),

    // Random bytes from the card.
    ROW("C_SeedRandom", NO_CHECK, c.p->C_SeedRandom(c.card, HASH, 32)),
    ROW("C_GenerateRandom unknown session", NO_SESSION_RV, c.p->C_GenerateRandom(NO_SESSION, g_buffer, 8)),
    ROW("C_GenerateRandom null", BAD, c.p->C_GenerateRandom(c.card, nullptr, 8)),
    ROW("C_GenerateRandom software slot", CKR_TOKEN_NOT_PRESENT, c.p->C_GenerateRandom(c.soft, g_buffer, 8)),

    // Encryption and decryption.
    ROW("C_EncryptInit unknown session", NO_SESSION_RV,
                c.p->C_EncryptInit(NO_SESSION, &MAGMA_ECB, c.softData)),
    ROW("C_EncryptInit null mechanism", BAD, c.p->C_EncryptInit(c.soft, nullptr, c.softData)),
    ROW("C_Encrypt unknown session", NO_SESSION_RV,
                c.p->C_Encrypt(NO_SESSION, HASH, 32, g_buffer, len())),
    ROW("C_Encrypt no operation", NOT_ACTIVE, c.p->C_Encrypt(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_EncryptUpdate null length", BAD,
                c.p->C_EncryptUpdate(c.soft, HASH, 32, g_buffer, nullptr)),
    ROW("C_EncryptFinal length query, no operation", NOT_ACTIVE, c.p->C_EncryptFinal(c.soft, nullptr, len())),
    ROW("C_DecryptInit unknown session", NO_SESSION_RV,
                c.p->C_DecryptInit(NO_SESSION, &MAGMA_ECB, c.softData)),
    ROW("C_DecryptInit null mechanism", BAD, c.p->C_DecryptInit(c.soft, nullptr, c.softData)),
    ROW("C_Decrypt unknown session", NO_SESSION_RV,
                c.p->C_Decrypt(NO_SESSION, HASH, 32, g_buffer, len())),
    ROW("C_Decrypt no operation", NOT_ACTIVE, c.p->C_Decrypt(c.soft, HASH, 32, g_buffer, len())),
    ROW("C_DecryptUpdate unknown session", NO_SESSION_RV,
                c.p->C_DecryptUpdate(NO_SESSION, HASH, 32, g_buffer, len())),
    ROW("C_DecryptFinal unknown session", NO_SESSION_RV,
                c.p->C_DecryptFinal(NO_SESSION, g_buffer, len())),
    // Key generation, wrapping and derivation.
    ROW("C_GenerateKey unknown session", NO_SESSION_RV,
        c.p->C_GenerateKey(NO_SESSION, &MAGMA_ECB, DATA_TEMPLATE, 2, &g_handle)),
    ROW("C_GenerateKey null handle", BAD, c.p->C_GenerateKey(c.card, &MAGMA_ECB, DATA_TEMPLATE, 2, nullptr)),
    ROW("C_GenerateKeyPair unknown session", NO_SESSION_RV,
        c.p->C_GenerateKeyPair(NO_SESSION, &KEY_PAIR_MECHANISM, DATA_TEMPLATE, 2, DATA_TEMPLATE, 2, &g_handle,
                               &g_handle2)),
    ROW("C_GenerateKeyPair null handles", BAD,
        c.p->C_GenerateKeyPair(c.card, &KEY_PAIR_MECHANISM, DATA_TEMPLATE, 2, DATA_TEMPLATE, 2, nullptr,
                               nullptr)),
    ROW("C_WrapKey unknown session", NO_SESSION_RV,
        c.p->C_WrapKey(NO_SESSION, &MAGMA_ECB, c.softData, c.softData, g_buffer, len())),
    ROW("C_WrapKey null length", BAD,
        c.p->C_WrapKey(c.soft, &MAGMA_ECB, c.softData, c.softData, g_buffer, nullptr)),
    ROW("C_UnwrapKey unknown session", NO_SESSION_RV,
        c.p->C_UnwrapKey(NO_SESSION, &MAGMA_ECB, c.softData, g_buffer, 44, DATA_TEMPLATE, 2, &g_handle)),
    ROW("C_UnwrapKey null handle", BAD,
        c.p->C_UnwrapKey(c.soft, &MAGMA_ECB, c.softData, g_buffer, 44, DATA_TEMPLATE, 2, nullptr)),
    ROW("C_DeriveKey unknown session", NO_SESSION_RV,
        c.p->C_DeriveKey(NO_SESSION, &SIGN_MECHANISM, c.key, DATA_TEMPLATE, 2, &g_handle)),
    ROW("C_DeriveKey null mechanism", BAD,
        c.p->C_DeriveKey(c.card, nullptr, c.key, DATA_TEMPLATE, 2, &g_handle)),

    // The certificate-request extension signs on the card.
    ROW("VizizoPKCS11_CreateCSR unknown session", NO_SESSION_RV,
        c.csr(NO_SESSION, c.key, SUBJECT, 2, nullptr, 0, nullptr, 0, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR null subject", BAD,
        c.csr(c.card, c.key, nullptr, 2, nullptr, 0, nullptr, 0, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR odd count", BAD,
        c.csr(c.card, c.key, SUBJECT, 1, nullptr, 0, nullptr, 0, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR null extensions", BAD,
        c.csr(c.card, c.key, SUBJECT, 2, nullptr, 0, nullptr, 2, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR unknown key", CKR_KEY_HANDLE_INVALID,
        c.csr(c.card, NO_OBJECT, SUBJECT, 2, nullptr, 0, nullptr, 0, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR software slot", CKR_TOKEN_NOT_PRESENT,
        c.csr(c.soft, c.key, SUBJECT, 2, nullptr, 0, nullptr, 0, nullptr, len())),
    ROW("VizizoPKCS11_CreateCSR short", CKR_BUFFER_TOO_SMALL,
        twoCalls(ok,
                 [&](CK_BYTE* out, CK_ULONG* n) {
                     // The size query, the short call and the full call each build a request over
                     // SUBJECT with the card key.
                     return c.csr(c.card, c.key, SUBJECT, 2, nullptr, 0, nullptr, 0, out, n);
                 })),
    ROW("VizizoPKCS11_VerifyCertificate unknown session", NO_SESSION_RV,
        [&] {
            // The same one-handle array serves as both the certificate list and the trusted list.
            // The session is unknown, so it is never checked.
            CK_OBJECT_HANDLE handles[] = {c.cardData};
            return c.verifyCertificate(NO_SESSION, handles, 1, handles, 1, nullptr, nullptr, 0, nullptr);
        }()),
    ROW("VizizoPKCS11_VerifyCertificate null list", BAD,
        [&] {
            CK_OBJECT_HANDLE handles[] = {c.cardData};
            return c.verifyCertificate(c.card, nullptr, 1, handles, 1, nullptr, nullptr, 0, nullptr);
        }()),
    ROW("VizizoPKCS11_VerifyCertificate no trusted", BAD,
        [&] {
            CK_OBJECT_HANDLE handles[] = {c.cardData};
            // A trusted count of 0 with a real list answers CKR_ARGUMENTS_BAD.
            return c.verifyCertificate(c.card, handles, 1, handles, 0, nullptr, nullptr, 0, nullptr);
        }()),
    ROW("VizizoPKCS11_VerifyCertificate CRLs without pointers", BAD,
        [&] {
            CK_OBJECT_HANDLE handles[] = {c.cardData};
            // A count of 1 for the CRLs while both of their pointers are null.
            return c.verifyCertificate(c.card, handles, 1, handles, 1, nullptr, nullptr, 1, nullptr);
        }()),
    ROW("VizizoPKCS11_VerifyCertificate unknown object", BAD,
        [&] {
            CK_OBJECT_HANDLE handles[] = {NO_OBJECT};
            // An unknown handle answers CKR_ARGUMENTS_BAD, while an existing object that is not a
            // certificate (the next row) answers CKR_OBJECT_HANDLE_INVALID.
            return c.verifyCertificate(c.card, handles, 1, handles, 1, nullptr, nullptr, 0, nullptr);
        }()),
    ROW("VizizoPKCS11_VerifyCertificate not a certificate", CKR_OBJECT_HANDLE_INVALID,
        [&] {
            CK_OBJECT_HANDLE handles[] = {c.cardData};
            return c.verifyCertificate(c.card, handles, 1, handles, 1, nullptr, nullptr, 0, nullptr);
        }()),
};

// Every entry but C_Initialize and C_GetFunctionList has its row before start-up.
static_assert(std::count_if(std::begin(ROWS), std::end(ROWS),
                            [](const Row& r) { return r.when == When::Stopped; }) == 66 + 2);

// Reuses the bench's started module, slot and session helpers (p11(), open, login, findOne, state,
// tokenInfo) to build the Ctx and run the table.
class ModuleBadArguments : public vardo_test::KeyPairBench
{
protected:
    // Called while the module is still initialized. Both extensions are looked up by name in the
    // loaded library, so the pointers stay callable after C_Finalize.
    Ctx context() const
    {
        Ctx c;
        c.p = p11();
        c.module = module.get();
        c.csr = reinterpret_cast<decltype(&VizizoPKCS11_CreateCSR)>(module->symbol("VizizoPKCS11_CreateCSR"));
        c.verifyCertificate = reinterpret_cast<decltype(&VizizoPKCS11_VerifyCertificate)>(
            module->symbol("VizizoPKCS11_VerifyCertificate"));
        return c;
    }

    // Runs the rows of one phase in table order. EXPECT rather than ASSERT keeps going after a
    // mismatch, so every failing row is reported by name.
    void expectRows(const Ctx& c, When when)
    {
        for (const Row& row : ROWS) {
            if (row.when != when) {
                continue;
            }
            SCOPED_TRACE(row.name);
            const CK_RV rv = row.call(c);
            EXPECT_EQ(rv, row.expected) << row.name;
        }
    }

    // Creates a session data object in the slot of the given session. If creation fails, the
    // EXPECT records it and the handle returned may still be CK_INVALID_HANDLE.
    CK_OBJECT_HANDLE dataObject(CK_SESSION_HANDLE session) const
    {
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_CreateObject(session, DATA_TEMPLATE, 2, &h), CKR_OK);
        return h;
    }
};

TEST_F(ModuleBadArguments, EveryEntryStoppedAndStarted)
{
    // The Ctx is built first, while the module the bench started is still initialized, so the
    // symbol lookups succeed.
    Ctx c = context();
    // Finalizing the bench's module makes this first pass of Stopped rows a test of calls after
    // shut-down as well as before start-up.
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    expectRows(c, When::Stopped);

    ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
    // Only slot 1 reports a token present; slot 0 is the software slot, which the rows expect to
    // answer CKR_TOKEN_NOT_PRESENT for token operations.
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    c.card = open(1);
    // A read-only serial session on the software slot, checked at the end as
    // CKS_RO_PUBLIC_SESSION.
    c.soft = open(0, CKF_SERIAL_SESSION);
    // The user login gives the card session CKS_RW_USER_FUNCTIONS, which the signing and C_InitPIN
    // rows depend on.
    ASSERT_EQ(login(c.card, CKU_USER, vardo_test::USER_PIN), CKR_OK);
    // The card's private key, found by class; the signing and certificate-request rows need it.
    c.key = findOne(c.card, CKO_PRIVATE_KEY);
    ASSERT_NE(c.key, CK_INVALID_HANDLE);
    // One data object per slot, made before the rows, so the other-slot rows have real handles to
    // pass.
    c.cardData = dataObject(c.card);
    c.softData = dataObject(c.soft);
    expectRows(c, When::Started);

    // Nothing the rows did closed a session or logged the card out.
    EXPECT_EQ(state(c.card), static_cast<CK_STATE>(CKS_RW_USER_FUNCTIONS));
    EXPECT_EQ(state(c.soft), static_cast<CK_STATE>(CKS_RO_PUBLIC_SESSION));
    // Only the card session counts on slot 1, so none of the C_OpenSession rows left a session
    // behind.
    EXPECT_EQ(tokenInfo(1).ulSessionCount, 1u);

    // After a second shut-down every Stopped row must again answer as before start-up.
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    expectRows(c, When::Stopped);
}

} // namespace

} // namespace p11_bad_arguments_test
