// Stand-in PKCS#11 module: slots and tokens configured by the test, objects kept in memory for the
// life of the process, mechanisms from one table, injected return values and a record of what the
// caller passed. Every entry point takes one lock. GOST keys whose parameter set the shared test
// core knows carry real key material and sign, verify and digest for real; other key objects answer
// placeholders.

#include <openssl/evp.h>
#include <p11-kit-1/p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "P11StubControl.h"
#include "gost_testcore.h"

// Gives the PKCS#11 entry points and test controls C linkage and default visibility, so dlsym and
// the function list find them under their plain names.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;
using Attributes = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

// Stored in Slot::loggedIn while nobody is logged in; CKU_SO and CKU_USER are small values, so a
// value with every bit set cannot be mistaken for either.
constexpr CK_USER_TYPE NOBODY = ~0UL;

// A token as C_GetTokenInfo reports it and as C_Login and C_SetPIN check it; these defaults are
// what p11stub_reset restores for slot 1.
struct Token
{
    std::string label = "stub";
    std::string model = "stub token";
    // Copied blank-padded into the fixed 16-byte serialNumber field, so a longer serial is cut.
    std::string serial = "0001";
    // PINs are compared byte for byte with the length the caller passes, so a trailing NUL or
    // space makes a different PIN.
    std::string pin = "1234";
    std::string soPin = "87654321";
    // Only C_SetPIN checks these limits, and only on the new PIN; C_Login accepts any length that
    // matches.
    CK_ULONG minPin = 4;
    CK_ULONG maxPin = 32;
    // Reported as is in CK_TOKEN_INFO.flags; the "flags" field of p11stub_configure replaces the
    // whole set.
    CK_FLAGS flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
};

// A reader slot. The login is kept here rather than in a session, so every session on the slot
// shares it, and closing the slot's last session ends it.
struct Slot
{
    std::string description = "stub reader";
    // When false, C_GetSlotList leaves the slot out if tokenPresent is set, and C_GetTokenInfo and
    // C_OpenSession answer CKR_TOKEN_NOT_PRESENT.
    bool present = true;
    Token token;
    // NOBODY, CKU_USER or CKU_SO; set by C_Login and cleared by C_Logout, by closeSession and by
    // reset.
    CK_USER_TYPE loggedIn = NOBODY;
};

// An object kept in State::objects under its handle; visibleObject decides which sessions may
// reach it.
struct Object
{
    CK_SLOT_ID slot = 0;
    // Session objects are erased by closeSession. Session handles are never reused, so no later
    // session can inherit them.
    CK_SESSION_HANDLE owner = 0; // 0 for token objects
    Attributes attributes;
    // A GOST private key's scalar, big-endian; never readable as an attribute.
    Bytes secret;
};

// A single-part operation begun by an Init call. A session has separate sign, verify and digest
// operations, so one of each may run at the same time.
struct Operation
{
    // Cleared when the operation ends, and also on failures and injected errors in the operation
    // call.
    bool active = false;
    CK_MECHANISM_TYPE mechanism = 0;
    // The key object's handle for signing and verifying; always 0 for digests.
    CK_OBJECT_HANDLE key = 0;
};

// Per-session state, kept under its handle in State::sessions; that handle is also the owner of
// the session's objects.
struct Session
{
    CK_SLOT_ID slot = 0;
    // As passed to C_OpenSession; CKF_RW_SESSION decides whether token objects may be created and
    // which state C_GetSessionInfo reports.
    CK_FLAGS flags = 0;
    Operation sign;
    Operation verify;
    // Set between C_FindObjectsInit and C_FindObjectsFinal; found holds the matching handles that
    // C_FindObjects has not yet handed out.
    bool finding = false;
    std::vector<CK_OBJECT_HANDLE> found;
    Operation digest;
    int digestId = 0; // gtc_digest_id, or the negated EVP row of a SHA mechanism
    // Filled by C_DigestUpdate, or replaced by the data of C_Digest; it is hashed only when the
    // digest is finished.
    std::vector<unsigned char> digestInput;
};

// A return value the test forces on a function through p11stub_inject; enter tries these entries
// in the order they were added.
struct Injection
{
    std::string function;
    CK_RV rv;
    // Calls still to answer. enter counts down only a positive value, so P11STUB_ALWAYS, or any
    // value of 0 or below, keeps matching.
    long times;
    // P11STUB_ANY_ATTRIBUTE, or an attribute type that the call's template must hold for this
    // entry to apply.
    CK_ATTRIBUTE_TYPE attribute;
};

// The record kept for one function name: the number of calls since the last reset and what the
// most recent call passed.
struct Call
{
    unsigned long count = 0;
    // Byte inputs of the latest call only, read back by p11stub_last_input; each call replaces
    // them, with an empty list when the function records none.
    std::vector<Bytes> inputs;
    // Template of the latest call. The two C_GenerateKeyPair pseudo names are written here
    // directly, so their count stays 0.
    Attributes attributes;
};

// Mechanism rows. Signing answers a placeholder whose bytes count up from 0, and verification
// accepts exactly that; rows with real arithmetic replace these functions.
struct Mechanism
{
    CK_MECHANISM_TYPE type;
    CK_ULONG size;       // signature, public-key or digest bytes
    bool generatesPair;  // a key-pair generation row
    CK_KEY_TYPE keyType; // of the generated pair
    int digestId = 0;    // a digest row: gtc_digest_id, or -1..-5 for SHA-1, -224, -256, -384, -512
};

// Vendor-defined mechanism numbers that the table pairs with GTC_STREEBOG_256 and
// GTC_STREEBOG_512.
constexpr CK_MECHANISM_TYPE CKM_GOSTR3411_12_256 = 0xD4321012UL;
constexpr CK_MECHANISM_TYPE CKM_GOSTR3411_12_512 = 0xD4321013UL;

// clang-format off
constexpr Mechanism MECHANISMS[] = {
    {CKM_GOSTR3410_KEY_PAIR_GEN, 64, true, CKK_GOSTR3410},
    {0xD4321005UL, 128, true, 0xD4321003UL},
    {CKM_GOSTR3410, 64, false, 0},
    {0xD4321006UL, 128, false, 0},
    {CKM_GOSTR3411, 32, false, 0, GTC_GOST94_CRYPTOPRO},
    {CKM_GOSTR3411_12_256, 32, false, 0, GTC_STREEBOG_256},
    {CKM_GOSTR3411_12_512, 64, false, 0, GTC_STREEBOG_512},
    {CKM_SHA_1, 20, false, 0, -1},
    {CKM_SHA224, 28, false, 0, -2},
    {CKM_SHA256, 32, false, 0, -3},
    {CKM_SHA384, 48, false, 0, -4},
    {CKM_SHA512, 64, false, 0, -5},
};
// clang-format on

const Mechanism* findMechanism(CK_MECHANISM_TYPE type)
{
    // Linear search of the table; the first row of that type wins.
    for (const auto& row : MECHANISMS) {
        if (row.type == type) {
            return &row;
        }
    }
    // An unknown type answers null; every caller that takes a type from the application turns this
    // into CKR_MECHANISM_INVALID.
    return nullptr;
}

// size bytes counting up from first and wrapping at 256. For example, placeholder(4, 0x40) gives
// 40 41 42 43, and a 64-byte signature placeholder runs from 00 to 3F.
Bytes placeholder(CK_ULONG size, unsigned char first)
{
    Bytes bytes(size);
    for (CK_ULONG i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(first + i);
    }
    return bytes;
}

// All module state. reset leaves initialized, nextObject and nextSession alone, so handles keep
// growing and never repeat within the process.
struct State
{
    // Set by C_Initialize and cleared by C_Finalize. Every PKCS#11 entry point except C_Initialize
    // and C_GetFunctionList checks it.
    bool initialized = false;
    std::map<CK_SLOT_ID, Slot> slots;
    std::map<CK_OBJECT_HANDLE, Object> objects;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_OBJECT_HANDLE nextObject = 1;
    CK_SESSION_HANDLE nextSession = 1;
    std::vector<Injection> injections;
    std::map<std::string, Call> calls;
    // Bytes added to the length that C_Sign reports for a null signature buffer; a later buffer is
    // checked against the true length only.
    CK_ULONG signSlack = 0;
    // C_GetSlotList calls still to answer with no slot at all.
    unsigned long hiddenListings = 0;

    // Slot 1 comes back with the Slot and Token defaults, and any other configured slot is gone.
    // Sessions and objects are dropped without the cleanup of closeSession.
    void reset()
    {
        hiddenListings = 0;
        slots.clear();
        slots[1] = Slot{};
        objects.clear();
        sessions.clear();
        injections.clear();
        calls.clear();
        signSlack = 0;
    }
};

// One recursive mutex for the whole module. GUARD takes it at the start of each entry point and
// test control, and a thread that already holds it may take it again.
std::recursive_mutex g_mutex;

// A function-local static, so the state is built on first use, with slot 1 created by reset.
State& state()
{
    static State value = [] {
        State s;
        s.reset();
        return s;
    }();
    return value;
}

// A null pointer gives an empty vector whatever size says, so the recorded input for a null
// argument is empty.
Bytes bytesOf(const void* data, CK_ULONG size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return p == nullptr ? Bytes{} : Bytes(p, p + size);
}

// A null template or a count of 0 gives an empty map; a type listed twice keeps the value of its
// last occurrence.
Attributes attributesOf(const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    Attributes attributes;
    for (CK_ULONG i = 0; templ != nullptr && i < count; ++i) {
        attributes[templ[i].type] = bytesOf(templ[i].pValue, templ[i].ulValueLen);
    }
    return attributes;
}

// Records the call and answers an injected value when one applies (CKR_OK otherwise).
CK_RV enter(const char* function, std::vector<Bytes> inputs = {}, const Attributes& attributes = {})
{
    State& s = state();
    // operator[] creates the record on the first call, so p11stub_calls counts every call that
    // reaches enter, including calls later rejected for a bad session or argument.
    Call& call = s.calls[function];
    ++call.count;
    call.inputs = std::move(inputs);
    call.attributes = attributes;
    // Entries are tried in the order added. The first one for this function whose attribute filter
    // passes decides the answer, and later matching entries wait until it is used up.
    for (auto it = s.injections.begin(); it != s.injections.end(); ++it) {
        if (it->function != function ||
            (it->attribute != P11STUB_ANY_ATTRIBUTE && attributes.count(it->attribute) == 0)) {
            continue;
        }
        const CK_RV rv = it->rv;
        // Example: times 2 answers the next two calls and is erased on the second. The erase
        // happens just before the return, so the erased iterator is never used again.
        if (it->times > 0 && --it->times == 0) {
            s.injections.erase(it);
        }
        return rv;
    }
    return CKR_OK;
}

// True only when the attribute is present and its first byte is nonzero; an empty value counts as
// false, and otherwise is the answer for a missing attribute.
bool isTrue(const Attributes& attributes, CK_ATTRIBUTE_TYPE type, bool otherwise)
{
    const auto found = attributes.find(type);
    return found == attributes.end() ? otherwise : (!found->second.empty() && found->second[0] != 0);
}

// Native byte order and width of CK_ULONG, so a CKA_CLASS in a template matches only when it is
// given as a full CK_ULONG.
Bytes ulongBytes(CK_ULONG value)
{
    return bytesOf(&value, sizeof(value));
}

// PKCS#11 text fields are padded with blanks and have no terminator; text longer than the field is
// cut at the field's size.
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

// Only CKU_USER counts: an SO login neither opens private objects nor allows key generation.
bool loggedInUser(const Session& session)
{
    return state().slots[session.slot].loggedIn == CKU_USER;
}

// Objects of the session's token that the session may see.
Object* visibleObject(const Session& session, CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    auto& objects = state().objects;
    const auto found = objects.find(object);
    // An object of another slot, or a session object of another session, is invisible even though
    // its handle exists.
    if (found == objects.end() || found->second.slot != session.slot ||
        (found->second.owner != 0 && found->second.owner != handle)) {
        return nullptr;
    }
    // A private object (CKA_PRIVATE true; false when absent) needs a user login on the session's
    // slot. Callers then answer an invalid handle, just as for a missing object.
    if (isTrue(found->second.attributes, CKA_PRIVATE, false) && !loggedInUser(session)) {
        return nullptr;
    }
    return &found->second;
}

CK_OBJECT_HANDLE addObject(CK_SESSION_HANDLE handle, const Session& session, Attributes attributes)
{
    State& s = state();
    // Takes the next handle. CKA_TOKEN true makes a token object with owner 0 that outlives the
    // session; anything else becomes a session object owned by handle.
    const CK_OBJECT_HANDLE object = s.nextObject++;
    const bool token = isTrue(attributes, CKA_TOKEN, false);
    // The secret starts empty; C_CreateObject, through takeSecret, and C_GenerateKeyPair fill it.
    s.objects[object] = Object{session.slot, token ? 0 : handle, std::move(attributes), {}};
    return object;
}

void closeSession(CK_SESSION_HANDLE handle)
{
    State& s = state();
    const auto found = s.sessions.find(handle);
    // A handle that is not open is ignored.
    if (found == s.sessions.end()) {
        return;
    }
    const CK_SLOT_ID slot = found->second.slot;
    s.sessions.erase(found);
    // erase returns the next iterator, so the loop moves on without touching the erased entry.
    for (auto it = s.objects.begin(); it != s.objects.end();) {
        it = it->second.owner == handle ? s.objects.erase(it) : std::next(it);
    }
    const bool slotInUse = std::any_of(s.sessions.begin(), s.sessions.end(),
                                       [slot](const auto& entry) { return entry.second.slot == slot; });
    // The slot's login ends only when no other session of that slot is left.
    if (!slotInUse) {
        s.slots[slot].loggedIn = NOBODY;
    }
}

// ---- GOST key material -------------------------------------------------------------------------

Bytes reversed(Bytes bytes)
{
    // Reverses a by-value copy. It converts between the little-endian bytes of attributes and the
    // big-endian integers of the test core.
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The curve of a DER OBJECT IDENTIFIER the test core knows, or null.
const gtc_curve* curveOf(const Bytes& der)
{
    // Accepts only an OID tag (0x06) with a one-byte short-form length that covers exactly the
    // rest of the buffer.
    if (der.size() < 3 || der[0] != 0x06 || der[1] != der.size() - 2 || der[1] > 0x7F) {
        return nullptr;
    }
    // The first content byte holds the first two arcs as 40*a+b.
    std::string dotted = std::to_string(der[2] / 40) + "." + std::to_string(der[2] % 40);
    unsigned long arc = 0;
    for (size_t i = 3; i < der.size(); ++i) {
        // Rejects an arc before the next shift by 7 could push set bits out of an unsigned long.
        if (arc > (~0UL >> 8)) {
            return nullptr;
        }
        // Arcs are base 128, and a set high bit means more bytes follow. For example, 06 03 2B 81
        // 01: 0x2B gives "1.3", 0x81 leaves arc 1, then 0x01 makes (1<<7)|1 = 129, giving
        // "1.3.129".
        arc = (arc << 7) | (der[i] & 0x7FU);
        if ((der[i] & 0x80U) == 0) {
            dotted += "." + std::to_string(arc);
            arc = 0;
        } else if (i + 1 == der.size()) {
            return nullptr;
        }
    }
    // Only an OID that the test core maps to a curve gives a result; any other key is handled as a
    // placeholder.
    return gtc_curve_by_oid(dotted.c_str());
}

const gtc_curve* curveOf(const Attributes& attributes)
{
    const auto params = attributes.find(CKA_GOSTR3410_PARAMS);
    // Missing parameters give null, so such a key never gets real key material.
    return params == attributes.end() ? nullptr : curveOf(params->second);
}

// X||Y big-endian as the little-endian halves of CKA_VALUE, and back (the same swap).
Bytes swapHalfOrder(const Bytes& value)
{
    // Each half is reversed in place, not moved: 01 02 03 04 becomes 02 01 04 03, and applying the
    // function again restores the input.
    const size_t half = value.size() / 2;
    Bytes out = reversed(Bytes(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(half)));
    const Bytes second = reversed(Bytes(value.begin() + static_cast<std::ptrdiff_t>(half), value.end()));
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// Moves the halves without reversing them: 01 02 03 04 becomes 03 04 01 02.
Bytes exchangeHalves(const Bytes& value)
{
    const auto middle = value.begin() + static_cast<std::ptrdiff_t>(value.size() / 2);
    Bytes out(middle, value.end());
    out.insert(out.end(), value.begin(), middle);
    return out;
}

// The digest handed to C_Sign in its usual byte order, read little-endian as GOST R 34.10 asks;
// the test core takes the integer big-endian.
Bytes digestInteger(const Bytes& digest)
{
    // Example: digest bytes 01 02 … 1F 20 become 20 1F … 02 01.
    return reversed(digest);
}

// s||r big-endian, as PKCS#11 returns GOST signatures. The nonce is derived from the key and the
// digest, so a repeated call answers the same signature.
bool gostSign(const Object& key, const Bytes& digest, Bytes& signature)
{
    const gtc_curve* curve = curveOf(key.attributes);
    // The curve comes from the key's CKA_GOSTR3410_PARAMS. Its size sets the lengths of r and s
    // and the nonce hash: SHA-256 for 32-byte curves, SHA-512 otherwise.
    const size_t size = gtc_curve_size(curve);
    const Bytes e = digestInteger(digest);
    const EVP_MD* md = size == 32 ? EVP_sha256() : EVP_sha512();
    Bytes rs(2 * size);
    // Up to 64 attempts, each hashing secret || e || counter into a nonce. The first nonce the
    // test core accepts wins, so the same key and digest always give the same signature; after 64
    // refusals the result is false.
    for (unsigned char counter = 0; counter < 64; ++counter) {
        Bytes seed = key.secret;
        seed.insert(seed.end(), e.begin(), e.end());
        seed.push_back(counter);
        Bytes nonce(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_Digest(seed.data(), seed.size(), nonce.data(), &length, md, nullptr) != 1) {
            return false;
        }
        if (gtc_sign_with_nonce(curve, key.secret.data(), e.data(), e.size(), nonce.data(), rs.data()) ==
            GTC_OK) {
            // The halves that the test core writes into rs are swapped to give the order this
            // function returns.
            signature = exchangeHalves(rs);
            return true;
        }
    }
    return false;
}

// CKR_OK, CKR_SIGNATURE_INVALID, or CKR_GENERAL_ERROR when the object holds no point of a known
// curve (the caller then answers as for a placeholder key).
CK_RV gostVerify(const Object& key, const Bytes& digest, const Bytes& signature)
{
    const gtc_curve* curve = curveOf(key.attributes);
    const auto value = key.attributes.find(CKA_VALUE);
    // Only an object whose CKA_VALUE holds a point of exactly twice the curve size qualifies.
    // Private keys, whose value was moved to the secret, fall through to the placeholder check.
    if (curve == nullptr || value == key.attributes.end() ||
        value->second.size() != 2 * gtc_curve_size(curve)) {
        return CKR_GENERAL_ERROR;
    }
    // A real key answers a length error here instead of falling back, so a placeholder signature
    // of another size is rejected.
    if (signature.size() != value->second.size()) {
        return CKR_SIGNATURE_LEN_RANGE;
    }
    // The byte orders of CKA_VALUE, the digest and the signature are undone before the test core
    // sees big-endian X||Y, e and the swapped signature halves.
    const Bytes xy = swapHalfOrder(value->second);
    const Bytes e = digestInteger(digest);
    const Bytes rs = exchangeHalves(signature);
    switch (gtc_verify(curve, xy.data(), e.data(), e.size(), rs.data())) {
    case GTC_OK:
        return CKR_OK;
    case GTC_ERR_INVALID:
        return CKR_SIGNATURE_INVALID;
    default:
        return CKR_GENERAL_ERROR;
    }
}

// A private key written with its value keeps it as its secret, out of the attributes.
void takeSecret(Object& object)
{
    const auto value = object.attributes.find(CKA_VALUE);
    const gtc_curve* curve = curveOf(object.attributes);
    const auto cls = object.attributes.find(CKA_CLASS);
    // Only a private key (CKA_CLASS given as a CK_ULONG) whose value is exactly one curve size
    // long qualifies, such as a 32-byte CKA_VALUE on a 32-byte curve. Any other object keeps
    // CKA_VALUE as an ordinary attribute.
    if (cls == object.attributes.end() || cls->second != ulongBytes(CKO_PRIVATE_KEY) ||
        value == object.attributes.end() || curve == nullptr ||
        value->second.size() != gtc_curve_size(curve)) {
        return;
    }
    // The little-endian CKA_VALUE becomes a big-endian scalar, and erasing it keeps
    // C_GetAttributeValue from ever returning the value.
    object.secret = reversed(value->second);
    object.attributes.erase(value);
}

bool digestBytes(int id, const Bytes& data, Bytes& out)
{
    // Positive ids name a test-core digest, and negative ids pick an SHA row: -3 picks mds[2],
    // SHA-256. Callers pass only nonzero ids, because C_DigestInit rejects rows whose digestId is
    // 0.
    if (id > 0) {
        out.resize(gtc_digest_size(static_cast<gtc_digest_id>(id)));
        return gtc_digest_once(static_cast<gtc_digest_id>(id), data.data(), data.size(), out.data()) ==
               GTC_OK;
    }
    const EVP_MD* mds[] = {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()};
    const EVP_MD* md = mds[-id - 1];
    // out is sized by the OpenSSL digest, so its length matches the row size.
    out.resize(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    return EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) == 1;
}

// Held for the whole entry point, covering every use of state().
#define GUARD() const std::lock_guard<std::recursive_mutex> lock(g_mutex)
// Each entry point checks this before enter, so a call made while the module is not initialised is
// neither counted nor subject to injection.
#define CHECK_INITIALIZED()                                                                                  \
    if (!state().initialized) {                                                                              \
        return CKR_CRYPTOKI_NOT_INITIALIZED;                                                                 \
    }
// Evaluates the expression once in a C++17 if-initialiser and returns any value other than CKR_OK.
#define RETURN_IF_FAILED(expression)                                                                         \
    if (const CK_RV rv_ = (expression); rv_ != CKR_OK) {                                                     \
        return rv_;                                                                                          \
    }
// Declares the named Session pointer for the rest of the function; it stays valid while GUARD is
// held and the session is not closed.
#define SESSION_OR_FAIL(name, handle)                                                                        \
    Session* name = findSession(handle);                                                                     \
    if (name == nullptr) {                                                                                   \
        return CKR_SESSION_HANDLE_INVALID;                                                                   \
    }

} // namespace

// ---- Test controls -------------------------------------------------------------------------------

STUB_EXPORT void p11stub_reset(void)
{
    GUARD();
    // Drops every session and object without the cleanup of closeSession; whether the module is
    // initialised is kept.
    state().reset();
}

STUB_EXPORT int p11stub_configure(CK_SLOT_ID slotId, const char* field, const char* value)
{
    GUARD();
    // operator[] creates the slot before the field name is checked, so even an unknown field
    // leaves a new default slot behind.
    Slot& slot = state().slots[slotId];
    const std::string_view name(field);
    const std::string text(value);
    // strtoul with base 0 reads C notation: "0x10" gives 16, "010" gives 8, and text that is not a
    // number gives 0.
    const auto number = [&text] { return std::strtoul(text.c_str(), nullptr, 0); };
    if (name == "description") {
        slot.description = text;
    } else if (name == "present") {
        // Any nonzero number makes the token present; "0", or text that is not a number, removes
        // it.
        slot.present = number() != 0;
    } else if (name == "label") {
        slot.token.label = text;
    } else if (name == "model") {
        slot.token.model = text;
    } else if (name == "serial") {
        slot.token.serial = text;
    } else if (name == "pin") {
        slot.token.pin = text;
    } else if (name == "so_pin") {
        slot.token.soPin = text;
    } else if (name == "min_pin") {
        slot.token.minPin = number();
    } else if (name == "max_pin") {
        slot.token.maxPin = number();
    } else if (name == "flags") {
        slot.token.flags = number();
    } else {
        return -1;
    }
    return 0;
}

STUB_EXPORT void p11stub_inject(const char* function, CK_RV rv, long times, CK_ATTRIBUTE_TYPE attribute)
{
    GUARD();
    // Added after the existing entries, so an earlier matching entry for the same function is used
    // first.
    state().injections.push_back(Injection{function, rv, times, attribute});
}

STUB_EXPORT unsigned long p11stub_calls(const char* function)
{
    GUARD();
    const auto& calls = state().calls;
    const auto found = calls.find(function);
    // A function not called since the last reset answers 0.
    return found == calls.end() ? 0 : found->second.count;
}

namespace {
// Copies at most size bytes but always returns the full length, so a caller can first pass a null
// buffer or size 0 to learn how much room to give.
long copyOut(const Bytes& value, unsigned char* buffer, unsigned long size)
{
    if (buffer != nullptr) {
        std::memcpy(buffer, value.data(), std::min<size_t>(size, value.size()));
    }
    return static_cast<long>(value.size());
}
} // namespace

STUB_EXPORT long p11stub_last_input(const char* function, unsigned long index, unsigned char* buffer,
                                    unsigned long size)
{
    GUARD();
    const auto& calls = state().calls;
    const auto found = calls.find(function);
    // -1 when the function has not been called since reset or its last call recorded fewer inputs;
    // an empty input, as for a null pointer, answers 0.
    if (found == calls.end() || index >= found->second.inputs.size()) {
        return -1;
    }
    return copyOut(found->second.inputs[index], buffer, size);
}

STUB_EXPORT long p11stub_last_attribute(const char* function, CK_ATTRIBUTE_TYPE type, unsigned char* buffer,
                                        unsigned long size)
{
    GUARD();
    const auto& calls = state().calls;
    const auto found = calls.find(function);
    // Only the latest template is kept, so an attribute given in an earlier call but not in the
    // last one answers -1.
    if (found == calls.end()) {
        return -1;
    }
    const auto attribute = found->second.attributes.find(type);
    return attribute == found->second.attributes.end() ? -1 : copyOut(attribute->second, buffer, size);
}

STUB_EXPORT void p11stub_sign_slack(unsigned long extra)
{
    GUARD();
    // Replaces any earlier value; reset sets it back to 0.
    state().signSlack = extra;
}

STUB_EXPORT unsigned long p11stub_sessions(int loggedIn)
{
    GUARD();
    unsigned long count = 0;
    for (const auto& [handle, session] : state().sessions) {
        // With loggedIn nonzero, a session counts when its slot has any login, user or SO, since
        // logins belong to slots.
        if (loggedIn == 0 || state().slots[session.slot].loggedIn != NOBODY) {
            ++count;
        }
    }
    return count;
}

STUB_EXPORT unsigned long p11stub_objects(void)
{
    GUARD();
    return state().objects.size();
}

STUB_EXPORT void p11stub_hide_slots(unsigned long calls)
{
    GUARD();
    // Each C_GetSlotList call uses one, including the length query of the usual two-call pattern:
    // hiding 1 hides only the first call of such a pair.
    state().hiddenListings = calls;
}

// ---- General purpose -----------------------------------------------------------------------------

STUB_EXPORT CK_RV C_Initialize(void* initArgs)
{
    GUARD();
    const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs);
    // enter runs before the already-initialised check, so an injected value takes precedence and
    // even a second initialisation is counted. Input 0 is args->flags as a CK_ULONG, empty for a
    // null argument.
    RETURN_IF_FAILED(enter("C_Initialize", {args == nullptr ? Bytes{} : ulongBytes(args->flags)}));
    if (state().initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    state().initialized = true;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_Finalize(void* reserved)
{
    GUARD();
    // Checked before the initialised test, so a non-null argument fails even on a module that is
    // not initialised.
    if (reserved != nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_Finalize"));
    State& s = state();
    // closeSession removes each session's objects and the slots' logins; token objects stay for
    // the next C_Initialize.
    while (!s.sessions.empty()) {
        closeSession(s.sessions.begin()->first);
    }
    s.initialized = false;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetInfo(CK_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetInfo"));
    *info = CK_INFO{};
    info->cryptokiVersion = {2, 40};
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    copyPadded(info->libraryDescription, sizeof(info->libraryDescription), "stand-in module");
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list);

// ---- Slots and tokens ----------------------------------------------------------------------------

STUB_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetSlotList"));
    std::vector<CK_SLOT_ID> ids;
    // One hidden listing is used per call, whether or not list is null.
    const bool hidden = state().hiddenListings > 0;
    if (hidden) {
        --state().hiddenListings;
    }
    for (const auto& [id, slot] : state().slots) {
        // tokenPresent leaves out absent slots; a hidden call lists nothing either way.
        if (!hidden && (!tokenPresent || slot.present)) {
            ids.push_back(id);
        }
    }
    if (list != nullptr) {
        // *count is read only when a buffer is given. If the buffer is too short, *count is set to
        // the size needed and nothing is copied.
        if (*count < ids.size()) {
            *count = ids.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        std::copy(ids.begin(), ids.end(), list);
    }
    *count = ids.size();
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetSlotInfo"));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    *info = CK_SLOT_INFO{};
    copyPadded(info->slotDescription, sizeof(info->slotDescription), found->second.description);
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    // Every slot reports removable hardware; only present decides CKF_TOKEN_PRESENT.
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (found->second.present ? CKF_TOKEN_PRESENT : 0);
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info)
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
    const Token& token = found->second.token;
    *info = CK_TOKEN_INFO{};
    copyPadded(info->label, sizeof(info->label), token.label);
    copyPadded(info->manufacturerID, sizeof(info->manufacturerID), "testbed");
    copyPadded(info->model, sizeof(info->model), token.model);
    copyPadded(info->serialNumber, sizeof(info->serialNumber), token.serial);
    info->flags = token.flags;
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMinPinLen = token.minPin;
    info->ulMaxPinLen = token.maxPin;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetMechanismList"));
    if (state().slots.count(id) == 0) {
        return CKR_SLOT_ID_INVALID;
    }
    // The whole table is listed for every known slot, whether or not its token is present.
    const CK_ULONG total = sizeof(MECHANISMS) / sizeof(MECHANISMS[0]);
    if (list != nullptr) {
        if (*count < total) {
            *count = total;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < total; ++i) {
            list[i] = MECHANISMS[i].type;
        }
    }
    *count = total;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetMechanismInfo"));
    if (state().slots.count(id) == 0) {
        return CKR_SLOT_ID_INVALID;
    }
    const Mechanism* row = findMechanism(type);
    if (row == nullptr) {
        return CKR_MECHANISM_INVALID;
    }
    // Each row serves one purpose: key-pair generation, digest, or sign and verify.
    const CK_FLAGS flags = row->generatesPair   ? CKF_GENERATE_KEY_PAIR
                           : row->digestId != 0 ? CKF_DIGEST
                                                : CKF_SIGN | CKF_VERIFY;
    *info = CK_MECHANISM_INFO{row->size * 4, row->size * 4, flags};
    return CKR_OK;
}

// ---- Sessions and login --------------------------------------------------------------------------

STUB_EXPORT CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE* session)
{
    GUARD();
    CHECK_INITIALIZED();
    // Inputs: 0 is the slot id and 1 the flags, each as a CK_ULONG.
    RETURN_IF_FAILED(enter("C_OpenSession", {ulongBytes(id), ulongBytes(flags)}));
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    if (!found->second.present) {
        return CKR_TOKEN_NOT_PRESENT;
    }
    // Only serial sessions can be opened; CKF_RW_SESSION is optional.
    if ((flags & CKF_SERIAL_SESSION) == 0) {
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    }
    *session = state().nextSession++;
    // Every operation starts inactive, with no search pending.
    state().sessions[*session] = Session{id, flags, {}, {}, false, {}, {}, 0, {}};
    return CKR_OK;
}

STUB_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE handle)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_CloseSession"));
    SESSION_OR_FAIL(session, handle);
    closeSession(handle);
    return CKR_OK;
}

STUB_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID id)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_CloseAllSessions", {ulongBytes(id)}));
    std::vector<CK_SESSION_HANDLE> handles;
    // Handles are gathered first because closeSession erases entries from the map being walked.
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

STUB_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetSessionInfo"));
    SESSION_OR_FAIL(session, handle);
    const bool rw = (session->flags & CKF_RW_SESSION) != 0;
    const CK_USER_TYPE user = state().slots[session->slot].loggedIn;
    *info = CK_SESSION_INFO{};
    info->slotID = session->slot;
    info->flags = session->flags;
    // An SO login always reports RW SO functions, whatever the session's flags.
    info->state = user == CKU_SO     ? CKS_RW_SO_FUNCTIONS
                  : user == CKU_USER ? (rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS)
                                     : (rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
    return CKR_OK;
}

STUB_EXPORT CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, unsigned char* pin, CK_ULONG pinLen)
{
    GUARD();
    CHECK_INITIALIZED();
    // The PIN is recorded before the session and user type are checked, so p11stub_last_input sees
    // it even for a failed login.
    RETURN_IF_FAILED(enter("C_Login", {bytesOf(pin, pinLen)}));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    if (user != CKU_USER && user != CKU_SO) {
        return CKR_USER_TYPE_INVALID;
    }
    // The login belongs to the slot: a login through a second session of the same slot gets
    // CKR_USER_ALREADY_LOGGED_IN, and a user login while the SO is logged in gets
    // CKR_USER_ANOTHER_ALREADY_LOGGED_IN.
    if (slot.loggedIn == user) {
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    if (slot.loggedIn != NOBODY) {
        return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    }
    const std::string& expected = user == CKU_SO ? slot.token.soPin : slot.token.pin;
    // Compares exactly pinLen bytes with the token's PIN; the token's minimum and maximum lengths
    // are not applied here.
    if (std::string(reinterpret_cast<const char*>(pin), pinLen) != expected) {
        return CKR_PIN_INCORRECT;
    }
    slot.loggedIn = user;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE handle)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_Logout"));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    // A logout through any session of the slot ends the login for all of its sessions.
    if (slot.loggedIn == NOBODY) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    slot.loggedIn = NOBODY;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE handle, unsigned char* oldPin, CK_ULONG oldLen,
                           unsigned char* newPin, CK_ULONG newLen)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_SetPIN", {bytesOf(oldPin, oldLen), bytesOf(newPin, newLen)}));
    SESSION_OR_FAIL(session, handle);
    Slot& slot = state().slots[session->slot];
    // The SO PIN changes when the SO is logged in, and the user PIN in every other case, including
    // when nobody is logged in.
    std::string& current = slot.loggedIn == CKU_SO ? slot.token.soPin : slot.token.pin;
    if (std::string(reinterpret_cast<const char*>(oldPin), oldLen) != current) {
        return CKR_PIN_INCORRECT;
    }
    // Only the new PIN's length is checked. With the default 4..32, a 3-byte PIN answers
    // CKR_PIN_LEN_RANGE and the old PIN stays.
    if (newLen < slot.token.minPin || newLen > slot.token.maxPin) {
        return CKR_PIN_LEN_RANGE;
    }
    current.assign(reinterpret_cast<const char*>(newPin), newLen);
    return CKR_OK;
}

// ---- Objects -------------------------------------------------------------------------------------

STUB_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count,
                                 CK_OBJECT_HANDLE* object)
{
    GUARD();
    CHECK_INITIALIZED();
    // Parsed before enter, so the template is recorded and an injection can be keyed on one of its
    // attributes.
    Attributes attributes = attributesOf(templ, count);
    RETURN_IF_FAILED(enter("C_CreateObject", {}, attributes));
    SESSION_OR_FAIL(session, handle);
    if (attributes.count(CKA_CLASS) == 0) {
        return CKR_TEMPLATE_INCOMPLETE;
    }
    // A token object needs a read-write session, and a private one needs a user login on the slot.
    if (isTrue(attributes, CKA_TOKEN, false) && (session->flags & CKF_RW_SESSION) == 0) {
        return CKR_SESSION_READ_ONLY;
    }
    if (isTrue(attributes, CKA_PRIVATE, false) && !loggedInUser(*session)) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    *object = addObject(handle, *session, std::move(attributes));
    // Runs once the object exists. For a GOST private key whose value has the curve's size, it
    // moves CKA_VALUE into the secret.
    takeSecret(state().objects[*object]);
    return CKR_OK;
}

STUB_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_DestroyObject", {ulongBytes(object)}));
    SESSION_OR_FAIL(session, handle);
    // An object the session cannot see answers an invalid handle, so a private object cannot be
    // destroyed without a user login.
    if (visibleObject(*session, handle, object) == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    // Token and session objects are erased alike, and any secret goes with the object.
    state().objects.erase(object);
    return CKR_OK;
}

STUB_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ,
                                      CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_GetAttributeValue", {}, attributesOf(templ, count)));
    SESSION_OR_FAIL(session, handle);
    const Object* found = visibleObject(*session, handle, object);
    if (found == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    CK_RV rv = CKR_OK;
    // Every entry is handled even after an error, and rv keeps the error of the last failing
    // entry.
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto value = found->attributes.find(templ[i].type);
        if (value == found->attributes.end()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (templ[i].pValue == nullptr) {
            templ[i].ulValueLen = value->second.size();
        } else if (templ[i].ulValueLen < value->second.size()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(templ[i].pValue, value->second.data(), value->second.size());
            templ[i].ulValueLen = value->second.size();
        }
    }
    return rv;
}

STUB_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ,
                                      CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    Attributes attributes = attributesOf(templ, count);
    RETURN_IF_FAILED(enter("C_SetAttributeValue", {}, attributes));
    SESSION_OR_FAIL(session, handle);
    Object* found = visibleObject(*session, handle, object);
    if (found == nullptr) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    // Values are added or overwritten as given. The stored secret is left alone, so writing
    // CKA_VALUE does not change what a key signs with.
    for (auto& [type, value] : attributes) {
        found->attributes[type] = std::move(value);
    }
    return CKR_OK;
}

STUB_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    GUARD();
    CHECK_INITIALIZED();
    const Attributes wanted = attributesOf(templ, count);
    RETURN_IF_FAILED(enter("C_FindObjectsInit", {}, wanted));
    SESSION_OR_FAIL(session, handle);
    // A second init without a final answers CKR_OPERATION_ACTIVE.
    if (session->finding) {
        return CKR_OPERATION_ACTIVE;
    }
    session->finding = true;
    session->found.clear();
    // The matches are fixed here, in handle order; objects created or destroyed later do not
    // change the list.
    for (const auto& item : state().objects) {
        const CK_OBJECT_HANDLE id = item.first;
        const auto& object = item.second;
        if (visibleObject(*session, handle, id) == nullptr) {
            continue;
        }
        // An attribute matches only with the same length and bytes; an empty template matches
        // every visible object.
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&object](const auto& entry) {
            const auto value = object.attributes.find(entry.first);
            return value != object.attributes.end() && value->second == entry.second;
        });
        if (matches) {
            session->found.push_back(id);
        }
    }
    return CKR_OK;
}

STUB_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG max,
                                CK_ULONG* count)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_FindObjects"));
    SESSION_OR_FAIL(session, handle);
    if (!session->finding) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    // Hands out up to max handles and drops them from the list; once the list is empty, each call
    // answers a count of 0 with CKR_OK.
    const CK_ULONG n = std::min<CK_ULONG>(max, session->found.size());
    std::copy_n(session->found.begin(), n, objects);
    session->found.erase(session->found.begin(), session->found.begin() + static_cast<std::ptrdiff_t>(n));
    *count = n;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle)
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

// ---- Keys, signing and verification --------------------------------------------------------------

STUB_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism,
                                    CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                    CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                                    CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey)
{
    GUARD();
    CHECK_INITIALIZED();
    Attributes publicAttributes = attributesOf(publicTemplate, publicCount);
    Attributes privateAttributes = attributesOf(privateTemplate, privateCount);
    // Written before enter and not counted, so the templates can be read under the ".public" and
    // ".private" names even when an injection fails the call. Input 0 of C_GenerateKeyPair is the
    // mechanism type.
    state().calls["C_GenerateKeyPair.public"].attributes = publicAttributes;
    state().calls["C_GenerateKeyPair.private"].attributes = privateAttributes;
    RETURN_IF_FAILED(enter("C_GenerateKeyPair", {ulongBytes(mechanism->mechanism)}));
    SESSION_OR_FAIL(session, handle);
    const Mechanism* row = findMechanism(mechanism->mechanism);
    // Only rows marked generatesPair produce keys, such as CKM_GOSTR3410_KEY_PAIR_GEN.
    if (row == nullptr || !row->generatesPair) {
        return CKR_MECHANISM_INVALID;
    }
    if (!loggedInUser(*session)) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    // The key type always comes from the row and overrides any value in the templates.
    publicAttributes[CKA_KEY_TYPE] = ulongBytes(row->keyType);
    privateAttributes[CKA_KEY_TYPE] = ulongBytes(row->keyType);
    // Storage objects have a label, empty unless the template gives one.
    publicAttributes.emplace(CKA_LABEL, Bytes{});
    privateAttributes.emplace(CKA_LABEL, Bytes{});
    const gtc_curve* curve = curveOf(publicAttributes);
    Bytes secret;
    // Real key material is made only when the public template names a curve whose point fills the
    // row: a 32-byte curve with the 64-byte row gives a 32-byte secret and a 64-byte X||Y. Any
    // other pair gets the placeholder point 40 41 … and an empty secret.
    if (curve != nullptr && 2 * gtc_curve_size(curve) == row->size) {
        secret.resize(gtc_curve_size(curve));
        Bytes xy(row->size);
        if (gtc_keygen(curve, secret.data(), xy.data()) != GTC_OK) {
            return CKR_FUNCTION_FAILED;
        }
        // The test core's big-endian X||Y is stored with each half reversed, the little-endian
        // form that CKA_VALUE holds.
        publicAttributes[CKA_VALUE] = swapHalfOrder(xy);
        // emplace keeps a parameter set the private template already gave; otherwise the private
        // key takes the public one, and C_Sign reads it there to find the curve.
        privateAttributes.emplace(CKA_GOSTR3410_PARAMS, publicAttributes[CKA_GOSTR3410_PARAMS]);
    } else {
        publicAttributes[CKA_VALUE] = placeholder(row->size, 0x40);
    }
    *publicKey = addObject(handle, *session, std::move(publicAttributes));
    *privateKey = addObject(handle, *session, std::move(privateAttributes));
    // An empty secret makes the private key sign placeholders.
    state().objects[*privateKey].secret = std::move(secret);
    return CKR_OK;
}

namespace {
CK_RV startOperation(Operation& operation, CK_SESSION_HANDLE handle, const Session& session,
                     const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    // Each session allows one operation of each kind; a started operation must end before another
    // of its kind can start.
    if (operation.active) {
        return CKR_OPERATION_ACTIVE;
    }
    const Mechanism* row = findMechanism(mechanism->mechanism);
    // Digest and key-pair rows cannot sign or verify. The key's type is not compared with the
    // mechanism.
    if (row == nullptr || row->generatesPair || row->digestId != 0) {
        return CKR_MECHANISM_INVALID;
    }
    // A key the session cannot see, such as a private key without a user login, answers
    // CKR_KEY_HANDLE_INVALID.
    if (visibleObject(session, handle, key) == nullptr) {
        return CKR_KEY_HANDLE_INVALID;
    }
    operation = Operation{true, mechanism->mechanism, key};
    return CKR_OK;
}
} // namespace

STUB_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    GUARD();
    CHECK_INITIALIZED();
    // Inputs: 0 is the mechanism type and 1 the key handle.
    RETURN_IF_FAILED(enter("C_SignInit", {ulongBytes(mechanism->mechanism), ulongBytes(key)}));
    SESSION_OR_FAIL(session, handle);
    return startOperation(session->sign, handle, *session, mechanism, key);
}

STUB_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen,
                         unsigned char* signature, CK_ULONG* signatureLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    // Checked before enter, so a C_Sign without C_SignInit is neither counted nor subject to
    // injection.
    if (!session->sign.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (const CK_RV rv = enter("C_Sign", {bytesOf(data, dataLen)}); rv != CKR_OK) {
        // An injected failure ends the operation, as any failing single-part C_Sign does here.
        session->sign.active = false;
        return rv;
    }
    // Starts as the row's placeholder, 00 01 … up to the row size, and stays so for a key without
    // a secret.
    Bytes value = placeholder(findMechanism(session->sign.mechanism)->size, 0);
    const Object& key = state().objects[session->sign.key];
    if (!key.secret.empty()) {
        // A real key must fill the row: a 32-byte secret fits the 64-byte CKM_GOSTR3410 row, but
        // with the 128-byte row it answers CKR_KEY_TYPE_INCONSISTENT.
        if (2 * key.secret.size() != value.size()) {
            session->sign.active = false;
            return CKR_KEY_TYPE_INCONSISTENT;
        }
        // data is taken as the digest itself; nothing is hashed here.
        if (!gostSign(key, bytesOf(data, dataLen), value)) {
            session->sign.active = false;
            return CKR_FUNCTION_FAILED;
        }
    }
    // A null buffer only asks for the length and leaves the operation active; with a slack of 8, a
    // 64-byte signature is reported as 72.
    if (signature == nullptr) {
        *signatureLen = value.size() + state().signSlack;
        return CKR_OK;
    }
    // A short buffer also leaves the operation active so the call can be repeated. The signature
    // is computed again then and, because its nonce is derived, comes out the same.
    if (*signatureLen < value.size()) {
        *signatureLen = value.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(signature, value.data(), value.size());
    *signatureLen = value.size();
    session->sign.active = false;
    return CKR_OK;
}

STUB_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    GUARD();
    CHECK_INITIALIZED();
    RETURN_IF_FAILED(enter("C_VerifyInit", {ulongBytes(mechanism->mechanism), ulongBytes(key)}));
    SESSION_OR_FAIL(session, handle);
    return startOperation(session->verify, handle, *session, mechanism, key);
}

STUB_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen,
                           unsigned char* signature, CK_ULONG signatureLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->verify.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    // Cleared before anything else, so every outcome, injected ones included, ends the
    // verification.
    session->verify.active = false;
    // Inputs: 0 is the data and 1 the signature.
    RETURN_IF_FAILED(enter("C_Verify", {bytesOf(data, dataLen), bytesOf(signature, signatureLen)}));
    const auto key = state().objects.find(session->verify.key);
    if (key != state().objects.end()) {
        const CK_RV rv = gostVerify(key->second, bytesOf(data, dataLen), bytesOf(signature, signatureLen));
        // CKR_GENERAL_ERROR from gostVerify means the key holds no usable point, so the
        // placeholder rule decides instead.
        if (rv != CKR_GENERAL_ERROR) {
            return rv;
        }
    }
    // A placeholder key accepts exactly 00 01 … of the row size and nothing else, whatever the
    // data.
    const Bytes expected = placeholder(findMechanism(session->verify.mechanism)->size, 0);
    return bytesOf(signature, signatureLen) == expected ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// ---- Digests -------------------------------------------------------------------------------------

STUB_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism)
{
    GUARD();
    CHECK_INITIALIZED();
    // Inputs: 0 is the mechanism type and 1 its parameter bytes, empty when there are none.
    RETURN_IF_FAILED(enter("C_DigestInit", {ulongBytes(mechanism->mechanism),
                                            bytesOf(mechanism->pParameter, mechanism->ulParameterLen)}));
    SESSION_OR_FAIL(session, handle);
    if (session->digest.active) {
        return CKR_OPERATION_ACTIVE;
    }
    const Mechanism* row = findMechanism(mechanism->mechanism);
    if (row == nullptr || row->digestId == 0) {
        return CKR_MECHANISM_INVALID;
    }
    int id = row->digestId;
    // Only GOST R 34.11-94 reads the parameter, and other digest rows ignore it; without a
    // parameter the row's CryptoPro set is used.
    if (id == GTC_GOST94_CRYPTOPRO && mechanism->ulParameterLen != 0) {
        // The parameter set of GOST R 34.11-94 as a DER OID: the test set or the CryptoPro one.
        static const Bytes TEST_SET{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x00};
        static const Bytes CRYPTOPRO_SET{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01};
        const Bytes parameter = bytesOf(mechanism->pParameter, mechanism->ulParameterLen);
        // The parameter must equal one of the two encodings exactly; any other bytes answer
        // CKR_MECHANISM_PARAM_INVALID.
        if (parameter == TEST_SET) {
            id = GTC_GOST94_TEST;
        } else if (parameter != CRYPTOPRO_SET) {
            return CKR_MECHANISM_PARAM_INVALID;
        }
    }
    // No key for digests; digestInput starts empty.
    session->digest = Operation{true, mechanism->mechanism, 0};
    session->digestId = id;
    session->digestInput.clear();
    return CKR_OK;
}

namespace {
// Writes the digest of the input gathered so far; a null buffer only asks for the length.
CK_RV finishDigest(Session& session, unsigned char* digest, CK_ULONG* digestLen)
{
    Bytes value;
    // A failure of the hash itself ends the operation.
    if (!digestBytes(session.digestId, session.digestInput, value)) {
        session.digest.active = false;
        return CKR_FUNCTION_FAILED;
    }
    // A null buffer, or a short one, leaves the operation and its gathered input in place for the
    // next call.
    if (digest == nullptr) {
        *digestLen = value.size();
        return CKR_OK;
    }
    if (*digestLen < value.size()) {
        *digestLen = value.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(digest, value.data(), value.size());
    *digestLen = value.size();
    // Only a delivered digest ends the operation and drops the input.
    session.digest.active = false;
    session.digestInput.clear();
    return CKR_OK;
}
} // namespace

STUB_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen,
                           unsigned char* digest, CK_ULONG* digestLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->digest.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (const CK_RV rv = enter("C_Digest", {bytesOf(data, dataLen)}); rv != CKR_OK) {
        session->digest.active = false;
        return rv;
    }
    // Replaces any input gathered by C_DigestUpdate, so a C_Digest after updates hashes only its
    // own data, and a retry after a length query hashes the same data again.
    session->digestInput = bytesOf(data, dataLen);
    return finishDigest(*session, digest, digestLen);
}

STUB_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE handle, unsigned char* data, CK_ULONG dataLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->digest.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    if (const CK_RV rv = enter("C_DigestUpdate", {bytesOf(data, dataLen)}); rv != CKR_OK) {
        session->digest.active = false;
        return rv;
    }
    const Bytes part = bytesOf(data, dataLen);
    // Only appended here; the hash runs when C_DigestFinal finishes the operation.
    session->digestInput.insert(session->digestInput.end(), part.begin(), part.end());
    return CKR_OK;
}

STUB_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE handle, unsigned char* digest, CK_ULONG* digestLen)
{
    GUARD();
    CHECK_INITIALIZED();
    SESSION_OR_FAIL(session, handle);
    if (!session->digest.active) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    // An injected failure ends the operation; the gathered input is cleared at the next
    // C_DigestInit.
    if (const CK_RV rv = enter("C_DigestFinal"); rv != CKR_OK) {
        session->digest.active = false;
        return rv;
    }
    return finishDigest(*session, digest, digestLen);
}

// ---- Functions the stand-in does not offer -------------------------------------------------------

#define UNSUPPORTED(name, params)                                                                            \
    STUB_EXPORT CK_RV name params                                                                            \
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

STUB_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    // Needs no lock and no C_Initialize, since it only hands out a static table.
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    // Interface version 2.40, then every entry point in the member order of CK_FUNCTION_LIST;
    // moving one ENTRY would make callers reach the wrong function.
    static CK_FUNCTION_LIST functions = {
        {2, 40},
#define ENTRY(name) name,
        // The order of the structure's members.
        ENTRY(C_Initialize) ENTRY(C_Finalize) ENTRY(C_GetInfo) ENTRY(C_GetFunctionList) ENTRY(
            C_GetSlotList) ENTRY(C_GetSlotInfo) ENTRY(C_GetTokenInfo) ENTRY(C_GetMechanismList)
            ENTRY(C_GetMechanismInfo) ENTRY(C_InitToken) ENTRY(C_InitPIN) ENTRY(C_SetPIN) ENTRY(
                C_OpenSession) ENTRY(C_CloseSession) ENTRY(C_CloseAllSessions) ENTRY(C_GetSessionInfo)
                ENTRY(C_GetOperationState) ENTRY(C_SetOperationState) ENTRY(C_Login) ENTRY(C_Logout) ENTRY(
                    C_CreateObject) ENTRY(C_CopyObject) ENTRY(C_DestroyObject) ENTRY(C_GetObjectSize)
                    ENTRY(C_GetAttributeValue) ENTRY(C_SetAttributeValue) ENTRY(C_FindObjectsInit) ENTRY(
                        C_FindObjects) ENTRY(C_FindObjectsFinal) ENTRY(C_EncryptInit) ENTRY(C_Encrypt)
                        ENTRY(C_EncryptUpdate) ENTRY(C_EncryptFinal) ENTRY(C_DecryptInit) ENTRY(C_Decrypt)
                            ENTRY(C_DecryptUpdate) ENTRY(C_DecryptFinal) ENTRY(C_DigestInit) ENTRY(C_Digest)
                                ENTRY(C_DigestUpdate) ENTRY(C_DigestKey) ENTRY(C_DigestFinal) ENTRY(
                                    C_SignInit) ENTRY(C_Sign) ENTRY(C_SignUpdate)
                                    ENTRY(C_SignFinal) ENTRY(C_SignRecoverInit)
                                        ENTRY(C_SignRecover) ENTRY(C_VerifyInit) ENTRY(C_Verify) ENTRY(
                                            C_VerifyUpdate) ENTRY(C_VerifyFinal) ENTRY(C_VerifyRecoverInit)
                                            ENTRY(C_VerifyRecover) ENTRY(C_DigestEncryptUpdate)
                                                ENTRY(C_DecryptDigestUpdate) ENTRY(C_SignEncryptUpdate)
                                                    ENTRY(C_DecryptVerifyUpdate) ENTRY(C_GenerateKey)
                                                        ENTRY(C_GenerateKeyPair) ENTRY(C_WrapKey)
                                                            ENTRY(C_UnwrapKey) ENTRY(C_DeriveKey)
                                                                ENTRY(C_SeedRandom) ENTRY(C_GenerateRandom)
                                                                    ENTRY(C_GetFunctionStatus)
                                                                        ENTRY(C_CancelFunction)
                                                                            ENTRY(C_WaitForSlotEvent)
#undef ENTRY
    };
    *list = &functions;
    // Each call hands out a pointer to the same static list.
    return CKR_OK;
}
