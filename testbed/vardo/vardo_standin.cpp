// Stand-in for the token module "vardo": slot 0 is the software token (no card, no login) with
// multi-part digests, session public-key objects and signature verification; the other slots are
// card tokens configured by the test (reader name, serial, flags with the PIN-try counters, PIN),
// holding token objects, logging in with the PIN bytes as given and signing GOST digests.
// Every entry point takes one lock.
//
// Byte orders: GOST public keys in CKA_VALUE are X || Y, each half least significant byte first;
// private keys in CKA_VALUE least significant byte first; signatures s || r, each most significant
// byte first; the digest to sign or verify, in its usual byte order, is read as a little-endian
// integer, as GOST R 34.10 asks. Digests come out in their usual order (as OpenSSL prints them).

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <rhash.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "VardoControl.h"
#include "gost_testcore.h"

#define VARDO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;
using Attributes = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

constexpr CK_USER_TYPE NOBODY = ~0UL;
constexpr CK_KEY_TYPE GOST_512_KEY = 0xD4321003UL;
constexpr CK_MECHANISM_TYPE GOST_512_KEY_PAIR_GEN = 0xD4321005UL;
constexpr CK_MECHANISM_TYPE GOST_512_SIGN = 0xD4321006UL;
constexpr CK_FLAGS USER_TRIES_SHIFT = 12;
constexpr CK_FLAGS SO_TRIES_SHIFT = 28;
constexpr CK_FLAGS TRIES_MASK = 0xF;
constexpr CK_FLAGS MAX_TRIES = 10;
constexpr CK_FLAGS DEFAULT_FLAGS = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED |
                                   (MAX_TRIES << USER_TRIES_SHIFT) | (MAX_TRIES << SO_TRIES_SHIFT);

struct DigestRow
{
    CK_MECHANISM_TYPE mechanism;
    unsigned rhashId;
};

// clang-format off
constexpr DigestRow DIGESTS[] = {
    {CKM_GOSTR3411, RHASH_GOST94_CRYPTOPRO},
    {0xD4321012UL, RHASH_GOST12_256},
    {0xD4321013UL, RHASH_GOST12_512},
    {CKM_SHA_1, RHASH_SHA1},
    {CKM_SHA224, RHASH_SHA224},
    {CKM_SHA256, RHASH_SHA256},
    {CKM_SHA384, RHASH_SHA384},
    {CKM_SHA512, RHASH_SHA512},
};
constexpr CK_MECHANISM_TYPE SOFTWARE_MECHANISMS[] = {
    CKM_GOSTR3411, 0xD4321012UL, 0xD4321013UL, CKM_SHA_1, CKM_SHA224, CKM_SHA256, CKM_SHA384, CKM_SHA512,
    CKM_RSA_PKCS, CKM_GOSTR3410, GOST_512_SIGN,
};
constexpr CK_MECHANISM_TYPE CARD_MECHANISMS[] = {
    CKM_GOSTR3410_KEY_PAIR_GEN, GOST_512_KEY_PAIR_GEN, CKM_GOSTR3410, GOST_512_SIGN,
};
// clang-format on

const DigestRow* findDigest(CK_MECHANISM_TYPE mechanism)
{
    for (const auto& row : DIGESTS) {
        if (row.mechanism == mechanism) {
            return &row;
        }
    }
    return nullptr;
}

struct Slot
{
    bool software = false;
    std::string description;
    bool present = true;
    std::string serial;
    std::string pin;
    std::string soPin;
    CK_FLAGS flags = DEFAULT_FLAGS;
    CK_USER_TYPE loggedIn = NOBODY;
};

Slot softwareSlot()
{
    Slot slot;
    slot.software = true;
    slot.description = "Vizizo software token";
    slot.serial = "0";
    slot.flags = CKF_TOKEN_INITIALIZED;
    return slot;
}

Slot cardSlot()
{
    Slot slot;
    slot.description = "Vizizo Reader 00";
    slot.serial = "0000012345ab";
    slot.pin = "12345678";
    slot.soPin = "87654321";
    return slot;
}

struct Object
{
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE owner = 0; // 0 for token objects
    Attributes attributes;
};

struct Operation
{
    bool active = false;
    CK_MECHANISM_TYPE mechanism = 0;
    CK_OBJECT_HANDLE key = 0;
};

struct Digest
{
    rhash context = nullptr;
    const DigestRow* row = nullptr;

    void stop()
    {
        if (context != nullptr) {
            rhash_free(context);
        }
        context = nullptr;
        row = nullptr;
    }
};

struct Session
{
    CK_SLOT_ID slot = 0;
    CK_FLAGS flags = 0;
    Operation sign;
    Operation verify;
    Digest digest;
    bool finding = false;
    std::vector<CK_OBJECT_HANDLE> found;
};

struct Injection
{
    std::string function;
    CK_RV rv;
    long times;
};

struct Call
{
    unsigned long count = 0;
    std::vector<Bytes> inputs;
};

struct State
{
    bool initialized = false;
    std::map<CK_SLOT_ID, Slot> slots;
    std::map<CK_OBJECT_HANDLE, Object> objects;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_OBJECT_HANDLE nextObject = 1;
    // Handles are never reused, so a stale one stays invalid.
    CK_SESSION_HANDLE nextSession = 1;
    std::vector<Injection> injections;
    std::map<std::string, Call> calls;

    void closeAll()
    {
        for (auto& entry : sessions) {
            entry.second.digest.stop();
        }
        sessions.clear();
    }

    void reset()
    {
        closeAll();
        slots.clear();
        slots[VARDO_SOFTWARE_SLOT] = softwareSlot();
        slots[VARDO_CARD_SLOT] = cardSlot();
        objects.clear();
        injections.clear();
        calls.clear();
    }
};

std::recursive_mutex g_mutex;

State& state()
{
    static State value = [] {
        rhash_library_init();
        State s;
        s.reset();
        return s;
    }();
    return value;
}

Bytes bytesOf(const void* data, CK_ULONG size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return p == nullptr ? Bytes{} : Bytes(p, p + size);
}

Bytes ulongBytes(CK_ULONG value)
{
    return bytesOf(&value, sizeof(value));
}

CK_ULONG ulongOf(const Bytes& value)
{
    CK_ULONG result = 0;
    std::memcpy(&result, value.data(), std::min(value.size(), sizeof(result)));
    return result;
}

Attributes attributesOf(const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    Attributes attributes;
    for (CK_ULONG i = 0; templ != nullptr && i < count; ++i) {
        attributes[templ[i].type] = bytesOf(templ[i].pValue, templ[i].ulValueLen);
    }
    return attributes;
}

bool isTrue(const Attributes& attributes, CK_ATTRIBUTE_TYPE type, bool otherwise)
{
    const auto found = attributes.find(type);
    return found == attributes.end() ? otherwise : (!found->second.empty() && found->second[0] != 0);
}

const Bytes* attributeOf(const Attributes& attributes, CK_ATTRIBUTE_TYPE type)
{
    const auto found = attributes.find(type);
    return found == attributes.end() ? nullptr : &found->second;
}

// Records the call and answers an injected value when one applies (CKR_OK otherwise).
CK_RV enter(const char* function, std::vector<Bytes> inputs = {})
{
    State& s = state();
    Call& call = s.calls[function];
    ++call.count;
    call.inputs = std::move(inputs);
    for (auto it = s.injections.begin(); it != s.injections.end(); ++it) {
        if (it->function != function) {
            continue;
        }
        const CK_RV rv = it->rv;
        if (it->times > 0 && --it->times == 0) {
            s.injections.erase(it);
        }
        return rv;
    }
    return CKR_OK;
}

void copyPadded(unsigned char* field, size_t size, const std::string& text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

Session* findSession(CK_SESSION_HANDLE handle)
{
    auto& sessions = state().sessions;
    const auto found = sessions.find(handle);
    return found == sessions.end() ? nullptr : &found->second;
}

bool loggedInUser(const Session& session)
{
    return state().slots[session.slot].loggedIn == CKU_USER;
}

Object* visibleObject(const Session& session, CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    auto& objects = state().objects;
    const auto found = objects.find(object);
    if (found == objects.end() || found->second.slot != session.slot ||
        (found->second.owner != 0 && found->second.owner != handle)) {
        return nullptr;
    }
    if (isTrue(found->second.attributes, CKA_PRIVATE, false) && !loggedInUser(session)) {
        return nullptr;
    }
    return &found->second;
}

// Storage objects carry a label and keys an id, empty unless given.
CK_OBJECT_HANDLE addObject(CK_SLOT_ID slot, CK_SESSION_HANDLE owner, Attributes attributes)
{
    attributes.try_emplace(CKA_LABEL);
    const Bytes* objectClass = attributeOf(attributes, CKA_CLASS);
    if (objectClass != nullptr && ulongOf(*objectClass) != CKO_DATA &&
        ulongOf(*objectClass) != CKO_CERTIFICATE) {
        attributes.try_emplace(CKA_ID);
    }
    State& s = state();
    const CK_OBJECT_HANDLE object = s.nextObject++;
    s.objects[object] = Object{slot, owner, std::move(attributes)};
    return object;
}

void closeSession(CK_SESSION_HANDLE handle)
{
    State& s = state();
    const auto found = s.sessions.find(handle);
    if (found == s.sessions.end()) {
        return;
    }
    const CK_SLOT_ID slot = found->second.slot;
    found->second.digest.stop();
    s.sessions.erase(found);
    for (auto it = s.objects.begin(); it != s.objects.end();) {
        it = it->second.owner == handle ? s.objects.erase(it) : std::next(it);
    }
    const bool slotInUse = std::any_of(s.sessions.begin(), s.sessions.end(),
                                       [slot](const auto& entry) { return entry.second.slot == slot; });
    if (!slotInUse) {
        s.slots[slot].loggedIn = NOBODY;
    }
}

CK_FLAGS tries(CK_FLAGS flags, CK_FLAGS shift)
{
    return (flags >> shift) & TRIES_MASK;
}

CK_FLAGS withTries(CK_FLAGS flags, CK_FLAGS shift, CK_FLAGS value)
{
    return (flags & ~(TRIES_MASK << shift)) | ((value & TRIES_MASK) << shift);
}

// ---- GOST keys -----------------------------------------------------------------------------------

Bytes reversed(Bytes value)
{
    std::reverse(value.begin(), value.end());
    return value;
}

// Each half reversed: X || Y between the PKCS#11 order and gost_testcore's.
Bytes halvesReversed(const Bytes& value)
{
    Bytes result(value);
    const auto middle = result.begin() + static_cast<std::ptrdiff_t>(result.size() / 2);
    std::reverse(result.begin(), middle);
    std::reverse(middle, result.end());
    return result;
}

Bytes swappedHalves(const Bytes& value)
{
    const size_t half = value.size() / 2;
    Bytes result(value.begin() + static_cast<std::ptrdiff_t>(half), value.end());
    result.insert(result.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(half));
    return result;
}

// Dotted text of a DER OBJECT IDENTIFIER; empty when malformed.
std::string oidText(const Bytes& der)
{
    if (der.size() < 3 || der[0] != 0x06 || der[1] != der.size() - 2 || der[1] > 0x7F) {
        return {};
    }
    std::string text;
    unsigned long value = 0;
    bool first = true;
    for (size_t i = 2; i < der.size(); ++i) {
        value = (value << 7) | (der[i] & 0x7F);
        if ((der[i] & 0x80) != 0) {
            continue;
        }
        if (first) {
            const unsigned long top = value < 80 ? value / 40 : 2;
            text = std::to_string(top) + "." + std::to_string(value - top * 40);
            first = false;
        } else {
            text += "." + std::to_string(value);
        }
        value = 0;
    }
    return (der.back() & 0x80) != 0 ? std::string{} : text;
}

const gtc_curve* curveOf(const Attributes& key)
{
    const Bytes* params = attributeOf(key, CKA_GOSTR3410_PARAMS);
    return params == nullptr ? nullptr : gtc_curve_by_oid(oidText(*params).c_str());
}

bool isGostKeyType(CK_ULONG keyType)
{
    return keyType == CKK_GOSTR3410 || keyType == GOST_512_KEY;
}

// The 256-bit mechanism for 32-byte curves, the 512-bit one for 64-byte curves.
bool mechanismFitsKey(CK_MECHANISM_TYPE mechanism, const Attributes& key)
{
    const gtc_curve* curve = curveOf(key);
    return curve != nullptr && (gtc_curve_size(curve) == 64) == (mechanism == GOST_512_SIGN);
}

CK_RV verifyGost(const Attributes& key, const Bytes& digest, const Bytes& signature)
{
    const gtc_curve* curve = curveOf(key);
    const Bytes* value = attributeOf(key, CKA_VALUE);
    if (curve == nullptr || value == nullptr) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    const size_t size = gtc_curve_size(curve);
    if (value->size() != 2 * size) {
        return CKR_KEY_SIZE_RANGE;
    }
    if (signature.size() != 2 * size) {
        return CKR_SIGNATURE_LEN_RANGE;
    }
    const Bytes xy = halvesReversed(*value);
    const Bytes rs = swappedHalves(signature);
    const Bytes e = reversed(digest);
    const gtc_status status = gtc_verify(curve, xy.data(), e.data(), e.size(), rs.data());
    return status == GTC_OK ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// ---- RSA over a bare hash -------------------------------------------------------------------------

const EVP_MD* mdByLength(size_t length)
{
    switch (length) {
    case 20:
        return EVP_sha1();
    case 28:
        return EVP_sha224();
    case 32:
        return EVP_sha256();
    case 48:
        return EVP_sha384();
    case 64:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

EVP_PKEY* rsaKey(const Bytes& modulus, const Bytes& exponent)
{
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    EVP_PKEY* key = nullptr;
    if (builder != nullptr && n != nullptr && e != nullptr &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1) {
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        if (params != nullptr && context != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
            EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
        }
        EVP_PKEY_CTX_free(context);
        OSSL_PARAM_free(params);
    }
    BN_free(n);
    BN_free(e);
    OSSL_PARAM_BLD_free(builder);
    return key;
}

CK_RV verifyRsa(const Attributes& key, const Bytes& hash, const Bytes& signature)
{
    const Bytes* modulus = attributeOf(key, CKA_VALUE);
    if (modulus == nullptr) {
        modulus = attributeOf(key, CKA_MODULUS);
    }
    const Bytes* exponent = attributeOf(key, CKA_PUBLIC_EXPONENT);
    const EVP_MD* md = mdByLength(hash.size());
    if (modulus == nullptr || exponent == nullptr) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    if (md == nullptr) {
        return CKR_DATA_LEN_RANGE;
    }
    EVP_PKEY* pkey = rsaKey(*modulus, *exponent);
    if (pkey == nullptr) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(pkey, nullptr);
    int result = -1;
    if (context != nullptr && EVP_PKEY_verify_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, md) == 1) {
        result = EVP_PKEY_verify(context, signature.data(), signature.size(), hash.data(), hash.size());
    }
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(pkey);
    return result == 1 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

#define GUARD() const std::lock_guard<std::recursive_mutex> lock(g_mutex)
#define CHECK_INITIALIZED()                                                                                  \
    if (!state().initialized) {                                                                              \
        return CKR_CRYPTOKI_NOT_INITIALIZED;                                                                 \
    }
#define RETURN_IF_FAILED(expression)                                                                         \
    if (const CK_RV rv_ = (expression); rv_ != CKR_OK) {                                                     \
        return rv_;                                                                                          \
    }
#define SESSION_OR_FAIL(name, handle)                                                                        \
    Session* name = findSession(handle);                                                                     \
    if (name == nullptr) {                                                                                   \
        return CKR_SESSION_HANDLE_INVALID;                                                                   \
    }

long copyOut(const Bytes& value, unsigned char* buffer, unsigned long size)
{
    if (buffer != nullptr) {
        std::memcpy(buffer, value.data(), std::min<size_t>(size, value.size()));
    }
    return static_cast<long>(value.size());
}

} // namespace

// ---- Test controls -------------------------------------------------------------------------------

VARDO_EXPORT void vardo_reset(void)
{
    GUARD();
    state().reset();
}

VARDO_EXPORT int vardo_configure(CK_SLOT_ID id, const char* field, const char* value)
{
    GUARD();
    auto& slots = state().slots;
    if (id == VARDO_SOFTWARE_SLOT) {
        return -1;
    }
    if (slots.count(id) == 0) {
        slots[id] = cardSlot();
    }
    Slot& slot = slots[id];
    const std::string_view name(field);
    const std::string text(value);
    const auto number = [&text] { return std::strtoul(text.c_str(), nullptr, 0); };
    if (name == "description") {
        slot.description = text;
    } else if (name == "present") {
        slot.present = number() != 0;
    } else if (name == "serial") {
        slot.serial = text;
    } else if (name == "pin") {
        slot.pin = text;
    } else if (name == "so_pin") {
        slot.soPin = text;
    } else if (name == "flags") {
        slot.flags = number();
    } else {
        return -1;
    }
    return 0;
}

VARDO_EXPORT CK_OBJECT_HANDLE vardo_add_object(CK_SLOT_ID slot, const CK_ATTRIBUTE* attributes,
                                               CK_ULONG count)
{
    GUARD();
    if (state().slots.count(slot) == 0) {
        return 0;
    }
    return addObject(slot, 0, attributesOf(attributes, count));
}

VARDO_EXPORT long vardo_object_attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                         unsigned char* buffer, unsigned long size)
{
    GUARD();
    const auto& objects = state().objects;
    const auto found = objects.find(object);
    if (found == objects.end()) {
        return -1;
    }
    const Bytes* value = attributeOf(found->second.attributes, type);
    return value == nullptr ? -1 : copyOut(*value, buffer, size);
}

VARDO_EXPORT void vardo_inject(const char* function, CK_RV rv, long times)
{
    GUARD();
    state().injections.push_back(Injection{function, rv, times});
}

VARDO_EXPORT unsigned long vardo_calls(const char* function)
{
    GUARD();
    const auto& calls = state().calls;
    const auto found = calls.find(function);
    return found == calls.end() ? 0 : found->second.count;
}

VARDO_EXPORT long vardo_last_input(const char* function, unsigned long index, unsigned char* buffer,
                                   unsigned long size)
{
    GUARD();
    const auto& calls = state().calls;
    const auto found = calls.find(function);
    if (found == calls.end() || index >= found->second.inputs.size()) {
        return -1;
    }
    return copyOut(found->second.inputs[index], buffer, size);
}

VARDO_EXPORT unsigned long vardo_sessions(CK_SLOT_ID slot)
{
    GUARD();
    const auto& sessions = state().sessions;
    return static_cast<unsigned long>(
        std::count_if(sessions.begin(), sessions.end(),
                      [slot](const auto& entry) { return slot == ~0UL || entry.second.slot == slot; }));
}

// ---- General purpose -----------------------------------------------------------------------------

VARDO_EXPORT CK_RV C_Initialize(void*)
{
    GUARD();
    RETURN_IF_FAILED(enter("C_Initialize"));
    if (state().initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    state().initialized = true;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Finalize(void* reserved)
{
    GUARD();
    if (reserved != nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_Finalize"));
    State& s = state();
    while (!s.sessions.empty()) {
        closeSession(s.sessions.begin()->first);
    }
    s.initialized = false;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetInfo(CK_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *info = CK_INFO{};
    info->cryptokiVersion = {2, 40};
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    copyPadded(info->libraryDescription, sizeof(info->libraryDescription), "vardo stand-in");
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list);

// ---- Slots and tokens ----------------------------------------------------------------------------

VARDO_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetSlotList"));
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    std::vector<CK_SLOT_ID> ids;
    for (const auto& [id, slot] : state().slots) {
        if (!tokenPresent || slot.present) {
            ids.push_back(id);
        }
    }
    if (list != nullptr) {
        if (*count < ids.size()) {
            *count = ids.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        std::copy(ids.begin(), ids.end(), list);
    }
    *count = ids.size();
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetSlotInfo"));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    const Slot& slot = found->second;
    *info = CK_SLOT_INFO{};
    copyPadded(info->slotDescription, sizeof(info->slotDescription), slot.description);
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    info->flags =
        (slot.present ? CKF_TOKEN_PRESENT : 0) | (slot.software ? 0 : CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetTokenInfo"));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    if (!found->second.present) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    const Slot& slot = found->second;
    *info = CK_TOKEN_INFO{};
    copyPadded(info->label, sizeof(info->label), slot.software ? "software" : "Vizizo");
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    copyPadded(info->model, sizeof(info->model), slot.software ? "software token" : "ZOVED_K");
    copyPadded(info->serialNumber, sizeof(info->serialNumber), slot.serial);
    info->flags = slot.flags;
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMinPinLen = slot.software ? 0 : 4;
    info->ulMaxPinLen = slot.software ? 0 : 64;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetMechanismList"));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    const bool software = found->second.software;
    const CK_MECHANISM_TYPE* rows = software ? SOFTWARE_MECHANISMS : CARD_MECHANISMS;
    const CK_ULONG total = software ? std::size(SOFTWARE_MECHANISMS) : std::size(CARD_MECHANISMS);
    if (list != nullptr) {
        if (*count < total) {
            *count = total;
            return CKR_BUFFER_TOO_SMALL;
        }
        std::copy(rows, rows + total, list);
    }
    *count = total;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    if (state().slots.count(id) == 0) {
        return CKR_SLOT_ID_INVALID;
    }
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *info = CK_MECHANISM_INFO{};
    info->flags = findDigest(type) != nullptr ? CKF_DIGEST : CKF_SIGN | CKF_VERIFY;
    return CKR_OK;
}

// ---- Sessions and login --------------------------------------------------------------------------

VARDO_EXPORT CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE* session)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_OpenSession", {ulongBytes(flags)}));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    if (!found->second.present) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    if ((flags & CKF_SERIAL_SESSION) == 0) {
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    }
    if (session == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *session = state().nextSession++;
    Session& created = state().sessions[*session];
    created.slot = id;
    created.flags = flags;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE handle)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_CloseSession"));
    SESSION_OR_FAIL(session, handle);
    closeSession(handle);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID id)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_CloseAllSessions"));
    std::vector<CK_SESSION_HANDLE> handles;
    for (const auto& [handle, session] : state().sessions) {
        if (session.slot == id) {
            handles.push_back(handle);
        }
    }
    for (const CK_SESSION_HANDLE handle : handles) {
        closeSession(handle);
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    const bool rw = (session->flags & CKF_RW_SESSION) != 0;
    const CK_USER_TYPE user = state().slots[session->slot].loggedIn;
    *info = CK_SESSION_INFO{};
    info->slotID = session->slot;
    info->flags = session->flags;
    info->state = user == CKU_SO     ? CKS_RW_SO_FUNCTIONS
                  : user == CKU_USER ? (rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS)
                                     : (rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, unsigned char* pin, CK_ULONG pinLen)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_Login", {bytesOf(pin, pinLen)}));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    if (slot.software) {
        return CKR_USER_TYPE_INVALID;
    }
    if (user != CKU_USER && user != CKU_SO) {
        return CKR_USER_TYPE_INVALID;
    }
    if (slot.loggedIn == user) {
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    if (slot.loggedIn != NOBODY) {
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    }
    const CK_FLAGS shift = user == CKU_SO ? SO_TRIES_SHIFT : USER_TRIES_SHIFT;
    const CK_FLAGS locked = user == CKU_SO ? CKF_SO_PIN_LOCKED : CKF_USER_PIN_LOCKED;
    if ((slot.flags & locked) != 0) {
        return CKR_PIN_LOCKED;
    }
    const std::string& expected = user == CKU_SO ? slot.soPin : slot.pin;
    if (pin == nullptr || std::string(reinterpret_cast<const char*>(pin), pinLen) != expected) {
        const CK_FLAGS left = tries(slot.flags, shift) == 0 ? 0 : tries(slot.flags, shift) - 1;
        slot.flags = withTries(slot.flags, shift, left);
        if (left == 0) {
            slot.flags |= locked;
            return CKR_PIN_LOCKED;
        }
        return CKR_PIN_INCORRECT;
    }
    slot.flags = withTries(slot.flags, shift, MAX_TRIES);
    slot.loggedIn = user;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE handle)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_Logout"));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    if (slot.loggedIn == NOBODY) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    slot.loggedIn = NOBODY;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE handle, unsigned char* oldPin, CK_ULONG oldLen,
                            unsigned char* newPin, CK_ULONG newLen)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_SetPIN", {bytesOf(oldPin, oldLen), bytesOf(newPin, newLen)}));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    if (slot.loggedIn == NOBODY) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    std::string& current = slot.loggedIn == CKU_SO ? slot.soPin : slot.pin;
    if (oldPin == nullptr || std::string(reinterpret_cast<const char*>(oldPin), oldLen) != current) {
        return CKR_PIN_INCORRECT;
    }
    if (newPin == nullptr || newLen < 4 || newLen > 64) {
        return CKR_PIN_LEN_RANGE;
    }
    current.assign(reinterpret_cast<const char*>(newPin), newLen);
    if (slot.loggedIn == CKU_USER) {
        slot.flags &= ~CKF_USER_PIN_TO_BE_CHANGED;
    }
    return CKR_OK;
}

// ---- Objects -------------------------------------------------------------------------------------

VARDO_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count,
                                  CK_OBJECT_HANDLE* object)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_CreateObject"));
    SESSION_OR_FAIL(session, handle);
    if (object == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    Attributes attributes = attributesOf(templ, count);
    if (attributes.count(CKA_CLASS) == 0) {
        return CKR_TEMPLATE_INCOMPLETE;
    }
    const bool token = isTrue(attributes, CKA_TOKEN, false);
    if (token && (session->flags & CKF_RW_SESSION) == 0) {
        return CKR_SESSION_READ_ONLY;
    }
    if (token && !loggedInUser(*session)) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    *object = addObject(session->slot, token ? 0 : handle, std::move(attributes));
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_DestroyObject"));
    SESSION_OR_FAIL(session, handle);
    if (visibleObject(*session, handle, object) == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    state().objects.erase(object);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ,
                                       CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetAttributeValue"));
    SESSION_OR_FAIL(session, handle);
    const Object* found = visibleObject(*session, handle, object);
    if (found == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; templ != nullptr && i < count; ++i) {
        const Bytes* value = attributeOf(found->attributes, templ[i].type);
        const bool secret = templ[i].type == CKA_VALUE && isTrue(found->attributes, CKA_SENSITIVE, false);
        if (value == nullptr || secret) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = secret ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (templ[i].pValue == nullptr) {
            templ[i].ulValueLen = value->size();
        } else if (templ[i].ulValueLen < value->size()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(templ[i].pValue, value->data(), value->size());
            templ[i].ulValueLen = value->size();
        }
    }
    return rv;
}

VARDO_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ,
                                       CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_SetAttributeValue"));
    SESSION_OR_FAIL(session, handle);
    Object* found = visibleObject(*session, handle, object);
    if (found == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    if (found->owner == 0 && (session->flags & CKF_RW_SESSION) == 0) {
        return CKR_SESSION_READ_ONLY;
    }
    for (auto& [type, value] : attributesOf(templ, count)) {
        found->attributes[type] = std::move(value);
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_FindObjectsInit"));
    SESSION_OR_FAIL(session, handle);
    if (session->finding) {
        return CKR_OPERATION_ACTIVE;
    }
    const Attributes wanted = attributesOf(templ, count);
    session->finding = true;
    session->found.clear();
    for (const auto& [id, object] : state().objects) {
        if (visibleObject(*session, handle, id) == nullptr) {
            continue;
        }
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&attributes = object.attributes](const auto& entry) {
            const Bytes* value = attributeOf(attributes, entry.first);
            return value != nullptr && *value == entry.second;
        });
        if (matches) {
            session->found.push_back(id);
        }
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG max,
                                 CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_FindObjects"));
    SESSION_OR_FAIL(session, handle);
    if (!session->finding) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (count == nullptr || (objects == nullptr && max > 0)) {
        return CKR_ARGUMENTS_BAD;
    }
    const CK_ULONG n = std::min<CK_ULONG>(max, session->found.size());
    std::copy_n(session->found.begin(), n, objects);
    session->found.erase(session->found.begin(), session->found.begin() + static_cast<std::ptrdiff_t>(n));
    *count = n;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_FindObjectsFinal"));
    SESSION_OR_FAIL(session, handle);
    if (!session->finding) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    session->finding = false;
    session->found.clear();
    return CKR_OK;
}

// ---- Digests -------------------------------------------------------------------------------------

VARDO_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_DigestInit", {ulongBytes(mechanism == nullptr ? 0 : mechanism->mechanism)}));
    SESSION_OR_FAIL(session, handle);
    if (mechanism == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    if (session->digest.row != nullptr) {
        return CKR_OPERATION_ACTIVE;
    }
    const DigestRow* row = findDigest(mechanism->mechanism);
    if (row == nullptr) {
        return CKR_MECHANISM_INVALID;
    }
    if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0) {
        return CKR_MECHANISM_PARAM_INVALID;
    }
    session->digest.context = rhash_init(row->rhashId);
    if (session->digest.context == nullptr) {
        return CKR_HOST_MEMORY;
    }
    session->digest.row = row;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (session->digest.row == nullptr) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (const CK_RV rv = enter("C_DigestUpdate", {bytesOf(data, dataLen)}); rv != CKR_OK) {
        session->digest.stop();
        return rv;
    }
    if (data == nullptr && dataLen != 0) {
        session->digest.stop();
        return CKR_ARGUMENTS_BAD;
    }
    if (dataLen != 0 && rhash_update(session->digest.context, data, dataLen) != 0) {
        session->digest.stop();
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE handle, unsigned char* digest, CK_ULONG* digestLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (session->digest.row == nullptr) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    RETURN_IF_FAILED(enter("C_DigestFinal"));
    if (digestLen == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    const CK_ULONG size = static_cast<CK_ULONG>(rhash_get_digest_size(session->digest.row->rhashId));
    if (digest == nullptr) {
        *digestLen = size;
        return CKR_OK;
    }
    if (*digestLen < size) {
        *digestLen = size;
        return CKR_BUFFER_TOO_SMALL;
    }
    const int failed = rhash_final(session->digest.context, digest);
    session->digest.stop();
    *digestLen = size;
    return failed == 0 ? CKR_OK : CKR_FUNCTION_FAILED;
}

// ---- Keys, signing and verification --------------------------------------------------------------

VARDO_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism,
                                     CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                     CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                                     CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GenerateKeyPair"));
    SESSION_OR_FAIL(session, handle);
    if (mechanism == nullptr || publicKey == nullptr || privateKey == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    if (state().slots[session->slot].software || (mechanism->mechanism != CKM_GOSTR3410_KEY_PAIR_GEN &&
                                                  mechanism->mechanism != GOST_512_KEY_PAIR_GEN)) {
        return CKR_MECHANISM_INVALID;
    }
    if (!loggedInUser(*session)) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    Attributes publicAttributes = attributesOf(publicTemplate, publicCount);
    Attributes privateAttributes = attributesOf(privateTemplate, privateCount);
    const gtc_curve* curve = curveOf(publicAttributes);
    if (curve == nullptr) {
        curve = curveOf(privateAttributes);
    }
    if (curve == nullptr) {
        return CKR_TEMPLATE_INCOMPLETE;
    }
    const size_t size = gtc_curve_size(curve);
    Bytes d(size);
    Bytes xy(2 * size);
    if (gtc_keygen(curve, d.data(), xy.data()) != GTC_OK) {
        return CKR_FUNCTION_FAILED;
    }
    const CK_KEY_TYPE keyType = size == 64 ? GOST_512_KEY : CKK_GOSTR3410;
    const Bytes params = publicAttributes.count(CKA_GOSTR3410_PARAMS) != 0
                             ? publicAttributes[CKA_GOSTR3410_PARAMS]
                             : privateAttributes[CKA_GOSTR3410_PARAMS];
    publicAttributes[CKA_CLASS] = ulongBytes(CKO_PUBLIC_KEY);
    publicAttributes[CKA_KEY_TYPE] = ulongBytes(keyType);
    publicAttributes[CKA_GOSTR3410_PARAMS] = params;
    publicAttributes[CKA_VALUE] = halvesReversed(xy);
    privateAttributes[CKA_CLASS] = ulongBytes(CKO_PRIVATE_KEY);
    privateAttributes[CKA_KEY_TYPE] = ulongBytes(keyType);
    privateAttributes[CKA_GOSTR3410_PARAMS] = params;
    privateAttributes[CKA_VALUE] = reversed(d);
    privateAttributes[CKA_SENSITIVE] = {1};
    const auto owner = [handle](const Attributes& a) { return isTrue(a, CKA_TOKEN, false) ? 0 : handle; };
    const CK_OBJECT_HANDLE publicOwner = owner(publicAttributes);
    const CK_OBJECT_HANDLE privateOwner = owner(privateAttributes);
    *publicKey = addObject(session->slot, publicOwner, std::move(publicAttributes));
    *privateKey = addObject(session->slot, privateOwner, std::move(privateAttributes));
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_SignInit", {ulongBytes(mechanism == nullptr ? 0 : mechanism->mechanism)}));
    SESSION_OR_FAIL(session, handle);
    if (mechanism == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    if (session->sign.active) {
        return CKR_OPERATION_ACTIVE;
    }
    if (state().slots[session->slot].software ||
        (mechanism->mechanism != CKM_GOSTR3410 && mechanism->mechanism != GOST_512_SIGN)) {
        return CKR_MECHANISM_INVALID;
    }
    const Object* object = visibleObject(*session, handle, key);
    if (object == nullptr) {
        return CKR_KEY_HANDLE_INVALID;
    }
    const Bytes* keyClass = attributeOf(object->attributes, CKA_CLASS);
    if (keyClass == nullptr || ulongOf(*keyClass) != CKO_PRIVATE_KEY ||
        !mechanismFitsKey(mechanism->mechanism, object->attributes)) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    session->sign = Operation{true, mechanism->mechanism, key};
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen,
                          unsigned char* signature, CK_ULONG* signatureLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->sign.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (const CK_RV rv = enter("C_Sign", {bytesOf(data, dataLen)}); rv != CKR_OK) {
        session->sign.active = false;
        return rv;
    }
    const Object* object = visibleObject(*session, handle, session->sign.key);
    const gtc_curve* curve = object == nullptr ? nullptr : curveOf(object->attributes);
    const Bytes* value = object == nullptr ? nullptr : attributeOf(object->attributes, CKA_VALUE);
    if (curve == nullptr || value == nullptr || value->size() != gtc_curve_size(curve) ||
        signatureLen == nullptr || (data == nullptr && dataLen != 0)) {
        session->sign.active = false;
        return curve == nullptr || value == nullptr ? CKR_KEY_HANDLE_INVALID : CKR_ARGUMENTS_BAD;
    }
    const size_t size = 2 * gtc_curve_size(curve);
    if (signature == nullptr) {
        *signatureLen = size;
        return CKR_OK;
    }
    if (*signatureLen < size) {
        *signatureLen = size;
        return CKR_BUFFER_TOO_SMALL;
    }
    session->sign.active = false;
    const Bytes d = reversed(*value);
    const Bytes e = reversed(bytesOf(data, dataLen));
    Bytes rs(size);
    if (gtc_sign(curve, d.data(), e.data(), e.size(), rs.data()) != GTC_OK) {
        return CKR_FUNCTION_FAILED;
    }
    const Bytes sr = swappedHalves(rs);
    std::memcpy(signature, sr.data(), size);
    *signatureLen = size;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_VerifyInit"));
    SESSION_OR_FAIL(session, handle);
    if (mechanism == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    if (session->verify.active) {
        return CKR_OPERATION_ACTIVE;
    }
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    if (type != CKM_RSA_PKCS && type != CKM_GOSTR3410 && type != GOST_512_SIGN) {
        return CKR_MECHANISM_INVALID;
    }
    const Object* object = visibleObject(*session, handle, key);
    if (object == nullptr) {
        return CKR_KEY_HANDLE_INVALID;
    }
    const Bytes* keyType = attributeOf(object->attributes, CKA_KEY_TYPE);
    const bool rsa = keyType != nullptr && ulongOf(*keyType) == CKK_RSA;
    const bool gost = keyType != nullptr && isGostKeyType(ulongOf(*keyType));
    if ((type == CKM_RSA_PKCS && !rsa) ||
        (type != CKM_RSA_PKCS && (!gost || !mechanismFitsKey(type, object->attributes)))) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    session->verify = Operation{true, type, key};
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen,
                            unsigned char* signature, CK_ULONG signatureLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->verify.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    session->verify.active = false;
    RETURN_IF_FAILED(enter("C_Verify", {bytesOf(data, dataLen), bytesOf(signature, signatureLen)}));
    if ((data == nullptr && dataLen != 0) || (signature == nullptr && signatureLen != 0)) {
        return CKR_ARGUMENTS_BAD;
    }
    const Object* object = visibleObject(*session, handle, session->verify.key);
    if (object == nullptr) {
        return CKR_KEY_HANDLE_INVALID;
    }
    const Bytes hash = bytesOf(data, dataLen);
    const Bytes value = bytesOf(signature, signatureLen);
    return session->verify.mechanism == CKM_RSA_PKCS ? verifyRsa(object->attributes, hash, value)
                                                     : verifyGost(object->attributes, hash, value);
}

// ---- Functions the stand-in does not offer -------------------------------------------------------

#define UNSUPPORTED(name, params)                                                                            \
    VARDO_EXPORT CK_RV name params                                                                           \
    {                                                                                                        \
        GUARD();                                                                                             \
        CHECK_INITIALIZED();                                                                                 \
        RETURN_IF_FAILED(enter(#name));                                                                      \
        return CKR_FUNCTION_NOT_SUPPORTED;                                                                   \
    }

// clang-format off
UNSUPPORTED(C_WaitForSlotEvent, (CK_FLAGS, CK_SLOT_ID*, void*))
UNSUPPORTED(C_InitToken, (CK_SLOT_ID, unsigned char*, CK_ULONG, unsigned char*))
UNSUPPORTED(C_InitPIN, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_GetOperationState, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_SetOperationState, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
UNSUPPORTED(C_CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE*, CK_ULONG, CK_OBJECT_HANDLE*))
UNSUPPORTED(C_GetObjectSize, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG*))
UNSUPPORTED(C_EncryptInit, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE))
UNSUPPORTED(C_Encrypt, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_EncryptUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_EncryptFinal, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DecryptInit, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE))
UNSUPPORTED(C_Decrypt, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DecryptUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DecryptFinal, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_Digest, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
UNSUPPORTED(C_SignUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_SignFinal, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE))
UNSUPPORTED(C_SignRecover, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_VerifyUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_VerifyFinal, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE))
UNSUPPORTED(C_VerifyRecover, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DigestEncryptUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DecryptDigestUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_SignEncryptUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_DecryptVerifyUpdate, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_ATTRIBUTE*, CK_ULONG, CK_OBJECT_HANDLE*))
UNSUPPORTED(C_WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, unsigned char*, CK_ULONG*))
UNSUPPORTED(C_UnwrapKey, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE, unsigned char*, CK_ULONG, CK_ATTRIBUTE*, CK_ULONG, CK_OBJECT_HANDLE*))
UNSUPPORTED(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE, CK_ATTRIBUTE*, CK_ULONG, CK_OBJECT_HANDLE*))
UNSUPPORTED(C_SeedRandom, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_GenerateRandom, (CK_SESSION_HANDLE, unsigned char*, CK_ULONG))
UNSUPPORTED(C_GetFunctionStatus, (CK_SESSION_HANDLE))
UNSUPPORTED(C_CancelFunction, (CK_SESSION_HANDLE))
// clang-format on

VARDO_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    // clang-format off
    static CK_FUNCTION_LIST functions = {
        {2, 40},
        C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo,
        C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN, C_OpenSession,
        C_CloseSession, C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState,
        C_Login, C_Logout, C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize,
        C_GetAttributeValue, C_SetAttributeValue, C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal,
        C_EncryptInit, C_Encrypt, C_EncryptUpdate, C_EncryptFinal, C_DecryptInit, C_Decrypt,
        C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey,
        C_DigestFinal, C_SignInit, C_Sign, C_SignUpdate, C_SignFinal, C_SignRecoverInit, C_SignRecover,
        C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal, C_VerifyRecoverInit, C_VerifyRecover,
        C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate, C_DecryptVerifyUpdate,
        C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey, C_DeriveKey, C_SeedRandom,
        C_GenerateRandom, C_GetFunctionStatus, C_CancelFunction, C_WaitForSlotEvent,
    };
    // clang-format on
    *list = &functions;
    return CKR_OK;
}
