// Test stand-in of the CryptoCom library: the 53 entry points the binding binds, PSE handling with
// a random callback or its own entropy, and test controls (ccomtest_*) reached with dlsym.
// Keys, digests, signatures and verification are real GOST R 34.10 / 34.11 (gost_testcore).
// One source gives every version variant; CCOM_STANDIN_TAG names it.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../PerThreadValue.h"
#include "gost_testcore.h"

#ifndef CCOM_STANDIN_TAG
#define CCOM_STANDIN_TAG "ccom34"
#endif

#define CCOM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;
using RandomCallback = int (*)(int, int, int, void*);

constexpr int PART_MAX = 262;
constexpr int PART_SIZE = 32;
constexpr int CALLBACK_REQUESTS = 3;

// Library codes used here.
constexpr int ERR_PARAMETERS = 1;
constexpr int ERR_RNG = 6;
constexpr int ERR_ABORTED = 22;

// Keeps the file of every variant between 1 MiB and 5 MiB, like the builds the binding accepts.
__attribute__((used)) const unsigned char PADDING[0x120000] = {CCOM_STANDIN_TAG[4]};

testbed::PerThreadValue g_lastError;

struct Controls
{
    std::mutex mutex;
    std::map<std::string, int> failNext;
    std::map<std::string, int> calls;
    int openCount = 0;
    int reportedLength = -1;
    bool customVersion = false;
    std::string version;
    bool protectNextRawExport = false;
};

Controls& controls()
{
    // Never destroyed: the binding's instances close the library from static destructors too.
    static Controls* instance = new Controls;
    return *instance;
}

// Counts the call; true (with the last error set) when the test asked this call to fail.
bool failing(const char* name)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    ++c.calls[name];
    const auto found = c.failNext.find(name);
    if (found == c.failNext.end()) {
        return false;
    }
    g_lastError.set(found->second);
    c.failNext.erase(found);
    return true;
}

int fail(int code)
{
    g_lastError.set(code);
    return 0;
}

bool randomBytes(unsigned char* out, size_t size)
{
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    if (urandom == nullptr) {
        return false;
    }
    const bool ok = std::fread(out, 1, size, urandom) == size;
    std::fclose(urandom);
    return ok;
}

struct Pse
{
    Bytes mk, masks, kek, rnd;
    RandomCallback callback = nullptr;
    void* userData = nullptr;
};

int setPart(const char* name, void* pse, Bytes Pse::*part, const unsigned char* data, int length)
{
    if (failing(name)) {
        return 0;
    }
    if (pse == nullptr || data == nullptr || length <= 0 || length > PART_MAX) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<Pse*>(pse)->*part = Bytes(data, data + length);
    return 1;
}

int getPart(const char* name, void* pse, Bytes Pse::*part, unsigned char* buffer, int* length)
{
    if (failing(name)) {
        return 0;
    }
    if (pse == nullptr || buffer == nullptr || length == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    const Bytes& value = static_cast<Pse*>(pse)->*part;
    if (value.size() > static_cast<size_t>(*length)) {
        return fail(ERR_PARAMETERS);
    }
    std::memcpy(buffer, value.data(), value.size());
    *length = static_cast<int>(value.size());
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    if (c.reportedLength >= 0) {
        *length = c.reportedLength;
        c.reportedLength = -1;
    }
    return 1;
}

} // namespace

// Test controls.

// The next call of the named entry point fails with the code.
CCOM_EXPORT void ccomtest_fail_next(const char* name, int code)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.failNext[name] = code;
}

CCOM_EXPORT int ccomtest_calls(const char* name)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    const auto found = c.calls.find(name);
    return found == c.calls.end() ? 0 : found->second;
}

// CCOM_Init calls not yet matched by CCOM_Close.
CCOM_EXPORT int ccomtest_open_count()
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    return c.openCount;
}

// The next PSE part, key, signature or digest read reports this length, whatever the output's size.
CCOM_EXPORT void ccomtest_report_part_length(int length)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.reportedLength = length;
}

// Replaces the version text; null restores the build's own.
CCOM_EXPORT void ccomtest_set_version(const char* text)
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.customVersion = text != nullptr;
    c.version = text != nullptr ? text : "";
}

// The next key export asked for in the raw form gives the protected DER form instead.
CCOM_EXPORT void ccomtest_protect_next_raw_export()
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.protectNextRawExport = true;
}

CCOM_EXPORT void ccomtest_reset()
{
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    c.protectNextRawExport = false;
    c.failNext.clear();
    c.calls.clear();
    c.reportedLength = -1;
    c.customVersion = false;
}

// The library.

CCOM_EXPORT int CCOM_Init()
{
    if (failing("CCOM_Init")) {
        return 0;
    }
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    ++c.openCount;
    return 1;
}

CCOM_EXPORT void CCOM_Close()
{
    failing("CCOM_Close");
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    --c.openCount;
}

CCOM_EXPORT int CCOM_GetLastError()
{
    return static_cast<int>(g_lastError.get());
}

CCOM_EXPORT const char* CCOM_ErrorGetString(int)
{
    return "";
}

CCOM_EXPORT void CCOM_Free(void*) {}

CCOM_EXPORT const char* CCOM_GetVersion()
{
    static const char* const OWN = "CryptoCom stand-in " CCOM_STANDIN_TAG "\nbuilt for tests\n";
    static std::string custom; // under the controls' lock; valid until the version changes
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    if (!c.customVersion) {
        return OWN;
    }
    custom = c.version;
    return custom.c_str();
}

CCOM_EXPORT void* CCOM_PSENew()
{
    return failing("CCOM_PSENew") ? nullptr : new Pse;
}

CCOM_EXPORT void CCOM_PSEFree(void* pse)
{
    failing("CCOM_PSEFree");
    delete static_cast<Pse*>(pse);
}

CCOM_EXPORT int CCOM_PSESetRandCallback(void* pse, RandomCallback callback, void* userData)
{
    if (failing("CCOM_PSESetRandCallback")) {
        return 0;
    }
    if (pse == nullptr || callback == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<Pse*>(pse)->callback = callback;
    static_cast<Pse*>(pse)->userData = userData;
    return 1;
}

// With a callback the user's key presses are mixed into the material; without one the library
// gathers its own entropy.
CCOM_EXPORT int CCOM_PSEGenerate(void* handle)
{
    if (failing("CCOM_PSEGenerate")) {
        return 0;
    }
    if (handle == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Pse& pse = *static_cast<Pse*>(handle);
    unsigned char material[4 * PART_SIZE];
    if (!randomBytes(material, sizeof(material))) {
        return fail(ERR_RNG);
    }
    if (pse.callback != nullptr) {
        for (int request = 0; request < CALLBACK_REQUESTS; ++request) {
            const int key = pse.callback(request + 1, CALLBACK_REQUESTS, 0, pse.userData);
            if (key == -1) {
                return fail(ERR_ABORTED);
            }
            material[request] ^= static_cast<unsigned char>(key);
        }
    }
    pse.mk.assign(material, material + PART_SIZE);
    pse.masks.assign(material + PART_SIZE, material + 2 * PART_SIZE);
    pse.kek.assign(material + 2 * PART_SIZE, material + 3 * PART_SIZE);
    pse.rnd.assign(material + 3 * PART_SIZE, material + 4 * PART_SIZE);
    return 1;
}

CCOM_EXPORT int CCOM_PSESetMkey(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetMkey", pse, &Pse::mk, data, length);
}

CCOM_EXPORT int CCOM_PSESetMasks(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetMasks", pse, &Pse::masks, data, length);
}

CCOM_EXPORT int CCOM_PSESetKEK(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetKEK", pse, &Pse::kek, data, length);
}

CCOM_EXPORT int CCOM_PSESetRand(void* pse, const unsigned char* data, int length)
{
    return setPart("CCOM_PSESetRand", pse, &Pse::rnd, data, length);
}

// Checks the four parts and moves the random state on, as a real reload does.
CCOM_EXPORT int CCOM_PSERead(void* handle)
{
    if (failing("CCOM_PSERead")) {
        return 0;
    }
    if (handle == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Pse& pse = *static_cast<Pse*>(handle);
    for (const Bytes* part : {&pse.mk, &pse.masks, &pse.kek, &pse.rnd}) {
        if (part->empty() || part->size() > PART_MAX) {
            return fail(ERR_PARAMETERS);
        }
    }
    for (unsigned char& byte : pse.rnd) {
        byte = static_cast<unsigned char>(byte * 5 + 1);
    }
    return 1;
}

CCOM_EXPORT int CCOM_PSEGetMkey(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetMkey", pse, &Pse::mk, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetMasks(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetMasks", pse, &Pse::masks, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetKEK(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetKEK", pse, &Pse::kek, buffer, length);
}

CCOM_EXPORT int CCOM_PSEGetRand(void* pse, unsigned char* buffer, int* length)
{
    return getPart("CCOM_PSEGetRand", pse, &Pse::rnd, buffer, length);
}

// Keys, digests, signatures: real GOST R 34.10 / 34.11 through the shared test core.

namespace {

constexpr int ERR_PASSWORD = 3;
constexpr int ERR_UNKNOWN_ALGORITHM = 9;
constexpr int ERR_NOT_CONFIRMED = 7;
constexpr int ERR_PARAMS = 13;
constexpr int SIGN_2001 = 0x40002;
constexpr int SIGN_2012_256 = 0x40003;
constexpr int SIGN_2012_512 = 0x40004;
constexpr int DIGEST_GOST94 = 0x20001;
constexpr int DIGEST_2012_256 = 0x20004;
constexpr int DIGEST_2012_512 = 0x20005;
constexpr int DIGEST_CTRL_TEST_SET = 23;
constexpr int FORMAT_PROTECTED = 0;
constexpr int FORMAT_RAW = 1;
constexpr int FORMAT_PUBLIC = 2;
constexpr size_t SALT_SIZE = 32;
constexpr size_t CHECK_SIZE = 32;

// The curve of the parameter id, when it agrees with the signature id's key size.
const gtc_curve* curveFor(int signatureId, int paramId)
{
    const gtc_curve* curve = gtc_curve_by_id(paramId);
    if (curve == nullptr) {
        return nullptr;
    }
    const size_t size = gtc_curve_size(curve);
    const bool agrees = (signatureId == SIGN_2012_512)                               ? size == 64
                        : (signatureId == SIGN_2001 || signatureId == SIGN_2012_256) ? size == 32
                                                                                     : false;
    return agrees ? curve : nullptr;
}

// Applies the test's length knob to a reported length; true when the output fits.
bool report(size_t size, int* length)
{
    if (length == nullptr || *length < 0 || size > static_cast<size_t>(*length)) {
        return false;
    }
    *length = static_cast<int>(size);
    Controls& c = controls();
    const std::lock_guard lock(c.mutex);
    if (c.reportedLength >= 0) {
        *length = c.reportedLength;
        c.reportedLength = -1;
    }
    return true;
}

Bytes streebog512(std::initializer_list<const Bytes*> parts)
{
    gtc_digest* digest = gtc_digest_new(GTC_STREEBOG_512);
    for (const Bytes* part : parts) {
        gtc_digest_update(digest, part->data(), part->size());
    }
    Bytes out(64);
    gtc_digest_final(digest, out.data());
    gtc_digest_free(digest);
    return out;
}

void xorInto(Bytes& target, const Bytes& mask)
{
    for (size_t i = 0; i < target.size() && i < mask.size(); ++i) {
        target[i] ^= mask[i];
    }
}

// Encoded DER element with a short or two-byte length.
void derAppend(Bytes& out, unsigned char tag, const Bytes& value)
{
    out.push_back(tag);
    if (value.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(value.size() >> 8));
        out.push_back(static_cast<unsigned char>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

// Reads the elements of a DER SEQUENCE of short-form elements; false when malformed.
bool derElements(const Bytes& in, std::vector<std::pair<unsigned char, Bytes>>& out)
{
    size_t at = 0;
    auto length = [&](size_t& result) {
        if (at >= in.size()) {
            return false;
        }
        const unsigned char first = in[at++];
        if (first < 0x80) {
            result = first;
        } else if (first == 0x81 && at < in.size()) {
            result = in[at++];
        } else if (first == 0x82 && at + 1 < in.size()) {
            result = (static_cast<size_t>(in[at]) << 8) | in[at + 1];
            at += 2;
        } else {
            return false;
        }
        return result <= in.size() - at;
    };
    size_t total = 0;
    if (in.empty() || in[at++] != 0x30 || !length(total) || at + total != in.size()) {
        return false;
    }
    while (at < in.size()) {
        const unsigned char tag = in[at++];
        size_t size = 0;
        if (!length(size)) {
            return false;
        }
        out.emplace_back(tag, Bytes(in.begin() + static_cast<std::ptrdiff_t>(at),
                                    in.begin() + static_cast<std::ptrdiff_t>(at + size)));
        at += size;
    }
    return true;
}

struct KeyPair
{
    Bytes kek, masks;
    bool hasPse = false;
    Bytes d;
    int signatureId = 0;
    int paramId = 0;
};

struct PrivateKey
{
    Bytes kek, masks;
    bool hasPse = false;
    Bytes encoded;
    Bytes password;
    Bytes d; // empty until generated or read
    int signatureId = 0;
    int paramId = 0;
};

struct PublicKey
{
    Bytes encoded;
    Bytes xy; // empty until read
    int signatureId = 0;
    int paramId = 0;
};

struct Digest
{
    gtc_digest_id id;
    gtc_digest* state = nullptr;
};

struct Signer
{
    Bytes d;
    int paramId = 0;
};

struct Verifier
{
    Bytes xy;
    int signatureId = 0;
    int paramId = 0;
    gtc_digest* content = nullptr;
};

// Mask of raw keys: bound to the PSE, so a key read under another PSE is another scalar.
Bytes rawMask(const PrivateKey& key)
{
    static const Bytes LABEL{'r', 'a', 'w'};
    return streebog512({&LABEL, &key.masks, &key.kek});
}

Bytes protectedStream(const PrivateKey& key, const Bytes& salt)
{
    static const Bytes LABEL{'e', 'n', 'c'};
    return streebog512({&LABEL, &salt, &key.password, &key.kek});
}

Bytes checkValue(const PrivateKey& key, const Bytes& salt, const Bytes& d)
{
    static const Bytes LABEL{'c', 'h', 'k'};
    Bytes value = streebog512({&LABEL, &salt, &key.password, &key.kek, &d});
    value.resize(CHECK_SIZE);
    return value;
}

Bytes smallInt(int value)
{
    return Bytes{static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                 static_cast<unsigned char>(value)};
}

int readSmallInt(const Bytes& value)
{
    int result = 0;
    for (const unsigned char byte : value) {
        result = (result << 8) | byte;
    }
    return value.size() <= 3 ? result : -1;
}

// Format 0: SEQUENCE { salt, encrypted d, check value, INTEGER signature id, INTEGER param id }.
Bytes protectKey(const PrivateKey& key)
{
    Bytes salt(SALT_SIZE);
    if (!randomBytes(salt.data(), salt.size())) {
        return {};
    }
    Bytes encrypted = key.d;
    xorInto(encrypted, protectedStream(key, salt));
    Bytes body;
    derAppend(body, 0x04, salt);
    derAppend(body, 0x04, encrypted);
    derAppend(body, 0x04, checkValue(key, salt, key.d));
    derAppend(body, 0x02, smallInt(key.signatureId));
    derAppend(body, 0x02, smallInt(key.paramId));
    Bytes out;
    derAppend(out, 0x30, body);
    return out;
}

bool unprotectKey(PrivateKey& key)
{
    std::vector<std::pair<unsigned char, Bytes>> items;
    if (!derElements(key.encoded, items) || items.size() != 5 || items[0].first != 0x04 ||
        items[1].first != 0x04 || items[2].first != 0x04 || items[3].first != 0x02 ||
        items[4].first != 0x02) {
        return false;
    }
    const int signatureId = readSmallInt(items[3].second);
    const int paramId = readSmallInt(items[4].second);
    const gtc_curve* curve = curveFor(signatureId, paramId);
    if (curve == nullptr || items[1].second.size() != gtc_curve_size(curve)) {
        return false;
    }
    Bytes d = items[1].second;
    xorInto(d, protectedStream(key, items[0].second));
    if (checkValue(key, items[0].second, d) != items[2].second) {
        return false;
    }
    key.d = d;
    key.signatureId = signatureId;
    key.paramId = paramId;
    return true;
}

Bytes publicPoint(const Bytes& d, int paramId)
{
    const gtc_curve* curve = gtc_curve_by_id(paramId);
    Bytes xy(2 * d.size());
    if (curve == nullptr || gtc_public_key(curve, d.data(), xy.data()) != GTC_OK) {
        return {};
    }
    return xy;
}

int verifyWith(const Verifier& verifier, const unsigned char* digest, size_t size,
               const unsigned char* signature, size_t length)
{
    const gtc_curve* curve = gtc_curve_by_id(verifier.paramId);
    if (curve == nullptr || verifier.xy.empty() || digest == nullptr || signature == nullptr ||
        length != 2 * gtc_curve_size(curve)) {
        return fail(ERR_NOT_CONFIRMED);
    }
    const gtc_status status = gtc_verify(curve, verifier.xy.data(), digest, size, signature);
    return status == GTC_OK ? 1 : fail(status == GTC_ERR_INVALID ? ERR_NOT_CONFIRMED : ERR_PARAMETERS);
}

} // namespace

CCOM_EXPORT void* CCOM_KeyPairNew()
{
    return failing("CCOM_KeyPairNew") ? nullptr : new KeyPair;
}

CCOM_EXPORT int CCOM_KeyPairSetPSE(void* pair, void* pse)
{
    if (failing("CCOM_KeyPairSetPSE")) {
        return 0;
    }
    if (pair == nullptr || pse == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<KeyPair*>(pair)->kek = static_cast<Pse*>(pse)->kek;
    static_cast<KeyPair*>(pair)->masks = static_cast<Pse*>(pse)->masks;
    static_cast<KeyPair*>(pair)->hasPse = true;
    return 1;
}

CCOM_EXPORT int CCOM_KeyPairGenerate(void* handle, int signatureId, int paramId)
{
    if (failing("CCOM_KeyPairGenerate")) {
        return 0;
    }
    if (handle == nullptr || !static_cast<KeyPair*>(handle)->hasPse) {
        return fail(ERR_PARAMETERS);
    }
    if (signatureId != SIGN_2001 && signatureId != SIGN_2012_256 && signatureId != SIGN_2012_512) {
        return fail(ERR_UNKNOWN_ALGORITHM);
    }
    const gtc_curve* curve = curveFor(signatureId, paramId);
    if (curve == nullptr) {
        return fail(ERR_PARAMS);
    }
    KeyPair& pair = *static_cast<KeyPair*>(handle);
    Bytes d(gtc_curve_size(curve));
    Bytes xy(2 * d.size());
    if (gtc_keygen(curve, d.data(), xy.data()) != GTC_OK) {
        return fail(ERR_RNG);
    }
    pair.d = d;
    pair.signatureId = signatureId;
    pair.paramId = paramId;
    return 1;
}

CCOM_EXPORT void* CCOM_KeyPairGetPrivateKey(void* handle)
{
    if (failing("CCOM_KeyPairGetPrivateKey")) {
        return nullptr;
    }
    if (handle == nullptr || static_cast<KeyPair*>(handle)->d.empty()) {
        fail(ERR_PARAMETERS);
        return nullptr;
    }
    const KeyPair& pair = *static_cast<KeyPair*>(handle);
    auto* key = new PrivateKey;
    key->kek = pair.kek;
    key->masks = pair.masks;
    key->hasPse = true;
    key->d = pair.d;
    key->signatureId = pair.signatureId;
    key->paramId = pair.paramId;
    return key;
}

CCOM_EXPORT void CCOM_KeyPairFree(void* pair)
{
    failing("CCOM_KeyPairFree");
    delete static_cast<KeyPair*>(pair);
}

CCOM_EXPORT void* CCOM_PrivateKeyNew()
{
    return failing("CCOM_PrivateKeyNew") ? nullptr : new PrivateKey;
}

CCOM_EXPORT int CCOM_PrivateKeySetPSE(void* key, void* pse)
{
    if (failing("CCOM_PrivateKeySetPSE")) {
        return 0;
    }
    if (key == nullptr || pse == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<PrivateKey*>(key)->kek = static_cast<Pse*>(pse)->kek;
    static_cast<PrivateKey*>(key)->masks = static_cast<Pse*>(pse)->masks;
    static_cast<PrivateKey*>(key)->hasPse = true;
    return 1;
}

CCOM_EXPORT int CCOM_PrivateKeySetEncoded(void* key, const unsigned char* data, size_t size)
{
    if (failing("CCOM_PrivateKeySetEncoded")) {
        return 0;
    }
    if (key == nullptr || data == nullptr || size == 0) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<PrivateKey*>(key)->encoded.assign(data, data + size);
    return 1;
}

CCOM_EXPORT int CCOM_PrivateKeySetPassword(void* key, const char* password, int length)
{
    if (failing("CCOM_PrivateKeySetPassword")) {
        return 0;
    }
    if (key == nullptr || length < 0 || (length > 0 && password == nullptr)) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<PrivateKey*>(key)->password.assign(password, password + length);
    return 1;
}

// A raw key is accepted whatever it holds, as long as it is a scalar of the curve.
CCOM_EXPORT int CCOM_PrivateKeyReadRaw(void* handle, int signatureId, int paramId)
{
    if (failing("CCOM_PrivateKeyReadRaw")) {
        return 0;
    }
    if (handle == nullptr || !static_cast<PrivateKey*>(handle)->hasPse) {
        return fail(ERR_PARAMETERS);
    }
    PrivateKey& key = *static_cast<PrivateKey*>(handle);
    const gtc_curve* curve = curveFor(signatureId, paramId);
    if (curve == nullptr || key.encoded.size() != gtc_curve_size(curve)) {
        return fail(ERR_PASSWORD);
    }
    Bytes d = key.encoded;
    xorInto(d, rawMask(key));
    if (publicPoint(d, paramId).empty()) {
        return fail(ERR_PASSWORD);
    }
    key.d = d;
    key.signatureId = signatureId;
    key.paramId = paramId;
    return 1;
}

CCOM_EXPORT int CCOM_PrivateKeyRead(void* handle)
{
    if (failing("CCOM_PrivateKeyRead")) {
        return 0;
    }
    if (handle == nullptr || !static_cast<PrivateKey*>(handle)->hasPse) {
        return fail(ERR_PARAMETERS);
    }
    return unprotectKey(*static_cast<PrivateKey*>(handle)) ? 1 : fail(ERR_PASSWORD);
}

CCOM_EXPORT int CCOM_PrivateKeyGetEncoded(void* handle, unsigned char* buffer, int* length, int format)
{
    if (failing("CCOM_PrivateKeyGetEncoded")) {
        return 0;
    }
    if (handle == nullptr || buffer == nullptr || static_cast<PrivateKey*>(handle)->d.empty()) {
        return fail(ERR_PARAMETERS);
    }
    const PrivateKey& key = *static_cast<PrivateKey*>(handle);
    if (format == FORMAT_RAW) {
        Controls& c = controls();
        const std::lock_guard lock(c.mutex);
        if (c.protectNextRawExport) {
            c.protectNextRawExport = false;
            format = FORMAT_PROTECTED;
        }
    }
    Bytes out;
    if (format == FORMAT_PROTECTED) {
        out = protectKey(key);
    } else if (format == FORMAT_RAW) {
        out = key.d;
        xorInto(out, rawMask(key));
    }
    if (out.empty()) {
        return fail(ERR_PARAMETERS);
    }
    const size_t size = out.size();
    if (!report(size, length)) {
        return fail(ERR_PARAMETERS);
    }
    std::memcpy(buffer, out.data(), size);
    return 1;
}

CCOM_EXPORT void* CCOM_PrivateKeyGetPublicKey(void* handle)
{
    if (failing("CCOM_PrivateKeyGetPublicKey")) {
        return nullptr;
    }
    if (handle == nullptr || static_cast<PrivateKey*>(handle)->d.empty()) {
        fail(ERR_PARAMETERS);
        return nullptr;
    }
    const PrivateKey& key = *static_cast<PrivateKey*>(handle);
    auto* result = new PublicKey;
    result->xy = publicPoint(key.d, key.paramId);
    result->signatureId = key.signatureId;
    result->paramId = key.paramId;
    return result;
}

CCOM_EXPORT void CCOM_PrivateKeyFree(void* key)
{
    failing("CCOM_PrivateKeyFree");
    delete static_cast<PrivateKey*>(key);
}

CCOM_EXPORT void* CCOM_PublicKeyNew()
{
    return failing("CCOM_PublicKeyNew") ? nullptr : new PublicKey;
}

CCOM_EXPORT int CCOM_PublicKeySetEncoded(void* key, const unsigned char* data, size_t size)
{
    if (failing("CCOM_PublicKeySetEncoded")) {
        return 0;
    }
    if (key == nullptr || data == nullptr || size == 0) {
        return fail(ERR_PARAMETERS);
    }
    static_cast<PublicKey*>(key)->encoded.assign(data, data + size);
    return 1;
}

// Encoded form: 0x04, then X and Y.
CCOM_EXPORT int CCOM_PublicKeyReadRaw(void* handle, int signatureId, int paramId)
{
    if (failing("CCOM_PublicKeyReadRaw")) {
        return 0;
    }
    if (handle == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    PublicKey& key = *static_cast<PublicKey*>(handle);
    const gtc_curve* curve = curveFor(signatureId, paramId);
    if (curve == nullptr) {
        return fail(ERR_PARAMS);
    }
    if (key.encoded.size() != 1 + 2 * gtc_curve_size(curve) || key.encoded[0] != 0x04) {
        return fail(ERR_PARAMETERS);
    }
    key.xy.assign(key.encoded.begin() + 1, key.encoded.end());
    key.signatureId = signatureId;
    key.paramId = paramId;
    return 1;
}

CCOM_EXPORT int CCOM_PublicKeyGetEncoded(void* handle, unsigned char* buffer, int* length, int format)
{
    if (failing("CCOM_PublicKeyGetEncoded")) {
        return 0;
    }
    if (handle == nullptr || buffer == nullptr || format != FORMAT_PUBLIC ||
        static_cast<PublicKey*>(handle)->xy.empty()) {
        return fail(ERR_PARAMETERS);
    }
    const Bytes& xy = static_cast<PublicKey*>(handle)->xy;
    if (!report(1 + xy.size(), length)) {
        return fail(ERR_PARAMETERS);
    }
    buffer[0] = 0x04;
    std::memcpy(buffer + 1, xy.data(), xy.size());
    return 1;
}

CCOM_EXPORT void CCOM_PublicKeyFree(void* key)
{
    failing("CCOM_PublicKeyFree");
    delete static_cast<PublicKey*>(key);
}

CCOM_EXPORT void* CCOM_DigestNew(int id)
{
    if (failing("CCOM_DigestNew")) {
        return nullptr;
    }
    switch (id) {
    case DIGEST_GOST94:
        return new Digest{GTC_GOST94_CRYPTOPRO};
    case DIGEST_2012_256:
        return new Digest{GTC_STREEBOG_256};
    case DIGEST_2012_512:
        return new Digest{GTC_STREEBOG_512};
    default:
        fail(ERR_UNKNOWN_ALGORITHM);
        return nullptr;
    }
}

CCOM_EXPORT int CCOM_DigestCtrl(void* handle, int, int command, void*)
{
    if (failing("CCOM_DigestCtrl")) {
        return 0;
    }
    auto* digest = static_cast<Digest*>(handle);
    if (digest == nullptr || command != DIGEST_CTRL_TEST_SET || digest->id != GTC_GOST94_CRYPTOPRO) {
        return fail(ERR_PARAMETERS);
    }
    digest->id = GTC_GOST94_TEST;
    return 1;
}

CCOM_EXPORT int CCOM_DigestInit(void* handle)
{
    if (failing("CCOM_DigestInit")) {
        return 0;
    }
    auto* digest = static_cast<Digest*>(handle);
    if (digest == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    gtc_digest_free(digest->state);
    digest->state = gtc_digest_new(digest->id);
    return digest->state != nullptr ? 1 : fail(ERR_PARAMETERS);
}

CCOM_EXPORT int CCOM_DigestUpdate(void* handle, const unsigned char* data, size_t size)
{
    if (failing("CCOM_DigestUpdate")) {
        return 0;
    }
    auto* digest = static_cast<Digest*>(handle);
    if (digest == nullptr || digest->state == nullptr || (data == nullptr && size != 0)) {
        return fail(ERR_PARAMETERS);
    }
    return gtc_digest_update(digest->state, data, size) == GTC_OK ? 1 : fail(ERR_PARAMETERS);
}

CCOM_EXPORT int CCOM_DigestFinal(void* handle, unsigned char* buffer, int* length)
{
    if (failing("CCOM_DigestFinal")) {
        return 0;
    }
    auto* digest = static_cast<Digest*>(handle);
    if (digest == nullptr || digest->state == nullptr || buffer == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    const size_t size = gtc_digest_size(digest->id);
    if (!report(size, length)) {
        return fail(ERR_PARAMETERS);
    }
    return gtc_digest_final(digest->state, buffer) == GTC_OK ? 1 : fail(ERR_PARAMETERS);
}

CCOM_EXPORT void CCOM_DigestFree(void* handle)
{
    failing("CCOM_DigestFree");
    auto* digest = static_cast<Digest*>(handle);
    if (digest != nullptr) {
        gtc_digest_free(digest->state);
    }
    delete digest;
}

CCOM_EXPORT void* CCOM_SignNew(void* key)
{
    if (failing("CCOM_SignNew")) {
        return nullptr;
    }
    if (key == nullptr || static_cast<PrivateKey*>(key)->d.empty()) {
        fail(ERR_PARAMETERS);
        return nullptr;
    }
    return new Signer{static_cast<PrivateKey*>(key)->d, static_cast<PrivateKey*>(key)->paramId};
}

// The digest is read as a big-endian integer: the stores hand over the reversed digest.
CCOM_EXPORT int CCOM_SignDigest(void* handle, const unsigned char* digest, size_t size, unsigned char* buffer,
                                int* length)
{
    if (failing("CCOM_SignDigest")) {
        return 0;
    }
    const auto* signer = static_cast<Signer*>(handle);
    const gtc_curve* curve = signer != nullptr ? gtc_curve_by_id(signer->paramId) : nullptr;
    if (curve == nullptr || digest == nullptr || size == 0 || buffer == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Bytes rs(2 * gtc_curve_size(curve));
    if (gtc_sign(curve, signer->d.data(), digest, size, rs.data()) != GTC_OK) {
        return fail(ERR_PARAMETERS);
    }
    if (!report(rs.size(), length)) {
        return fail(ERR_PARAMETERS);
    }
    std::memcpy(buffer, rs.data(), rs.size());
    return 1;
}

CCOM_EXPORT void CCOM_SignFree(void* signer)
{
    failing("CCOM_SignFree");
    delete static_cast<Signer*>(signer);
}

CCOM_EXPORT void* CCOM_VerifyNew(void* key)
{
    if (failing("CCOM_VerifyNew")) {
        return nullptr;
    }
    if (key == nullptr || static_cast<PublicKey*>(key)->xy.empty()) {
        fail(ERR_PARAMETERS);
        return nullptr;
    }
    const PublicKey& publicKey = *static_cast<PublicKey*>(key);
    return new Verifier{publicKey.xy, publicKey.signatureId, publicKey.paramId, nullptr};
}

// Content verification hashes with the key's own digest.
CCOM_EXPORT int CCOM_VerifyInit(void* handle)
{
    if (failing("CCOM_VerifyInit")) {
        return 0;
    }
    auto* verifier = static_cast<Verifier*>(handle);
    if (verifier == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    const gtc_digest_id id = verifier->signatureId == SIGN_2012_512   ? GTC_STREEBOG_512
                             : verifier->signatureId == SIGN_2012_256 ? GTC_STREEBOG_256
                                                                      : GTC_GOST94_CRYPTOPRO;
    gtc_digest_free(verifier->content);
    verifier->content = gtc_digest_new(id);
    return verifier->content != nullptr ? 1 : fail(ERR_PARAMETERS);
}

CCOM_EXPORT int CCOM_VerifyUpdate(void* handle, const unsigned char* data, size_t size)
{
    if (failing("CCOM_VerifyUpdate")) {
        return 0;
    }
    auto* verifier = static_cast<Verifier*>(handle);
    if (verifier == nullptr || verifier->content == nullptr || (data == nullptr && size != 0)) {
        return fail(ERR_PARAMETERS);
    }
    return gtc_digest_update(verifier->content, data, size) == GTC_OK ? 1 : fail(ERR_PARAMETERS);
}

CCOM_EXPORT int CCOM_VerifyFinal(void* handle, const unsigned char* signature, size_t size)
{
    if (failing("CCOM_VerifyFinal")) {
        return 0;
    }
    auto* verifier = static_cast<Verifier*>(handle);
    if (verifier == nullptr || verifier->content == nullptr) {
        return fail(ERR_PARAMETERS);
    }
    Bytes digest(GTC_MAX_SIZE);
    const size_t digestSize = verifier->signatureId == SIGN_2012_512 ? 64 : 32;
    gtc_digest_final(verifier->content, digest.data());
    digest.resize(digestSize);
    // Conventional order read little-endian, as signing does with the reversed digest.
    std::reverse(digest.begin(), digest.end());
    return verifyWith(*verifier, digest.data(), digest.size(), signature, size);
}

CCOM_EXPORT int CCOM_VerifyDigest(void* handle, const unsigned char* digest, size_t size,
                                  const unsigned char* signature, int length)
{
    if (failing("CCOM_VerifyDigest")) {
        return 0;
    }
    const auto* verifier = static_cast<Verifier*>(handle);
    if (verifier == nullptr || length < 0) {
        return fail(ERR_PARAMETERS);
    }
    return verifyWith(*verifier, digest, size, signature, static_cast<size_t>(length));
}

#ifndef CCOM_STANDIN_OMIT_VERIFY_FREE
CCOM_EXPORT void CCOM_VerifyFree(void* handle)
{
    failing("CCOM_VerifyFree");
    auto* verifier = static_cast<Verifier*>(handle);
    if (verifier != nullptr) {
        gtc_digest_free(verifier->content);
    }
    delete verifier;
}
#endif
