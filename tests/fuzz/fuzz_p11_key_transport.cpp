// The key-management inputs from outside, fed in process: a wrapped-key blob for C_UnwrapKey on the
// software-token slot (under a GOST 28147-89 KEK put in place by the test, with a template key type
// and meshing switch from the input), and the VKO and key-transport parameters as C_DeriveKey reads
// them. Input: byte 0 bit 0 the parser (0 unwrap, 1 derive parameters).
// Unwrap: byte 1 the key type (mod the table), bit 7 the meshing switch; the rest is the blob.
// Allowed: CKR_OK (a 44-byte blob whose MAC matched), CKR_WRAPPED_KEY_LEN_RANGE, CKR_WRAPPED_KEY_INVALID.
// Derive parameters: byte 1 bit 0 transport, bits 1-5 null pointers (public data, UKM, wrap OID,
// encrypted key, MAC), bit 6 a short parameter; then the kdf (mod the table or raw), the public
// data, UKM, wrap OID, encrypted key and MAC lengths (one byte each, the first x2, the kind raw) and
// buffers of those lengths. Allowed: CKR_OK, CKR_ARGUMENTS_BAD, CKR_MECHANISM_PARAM_INVALID and the
// module's status for a peer key and UKM too long together; an accepted parameter names buffers of
// the lengths the rules allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/crypto/vestra_api.h"
#include "module/crypto_derive.h"
#include "module/errors.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "tests/fuzz/P11FuzzInput.h"
#include "tests/fuzz/SelftestOnce.h"
#include "tests/module/p11/FakePcsc.h"

namespace {

const CK_KEY_TYPE keyTypes[] = {CKK_GOST28147, 0xA3A00013UL, 0xD4321004UL, CKK_AES, CKK_DES3, CKK_RSA};
const CK_ULONG kdfs[] = {CKD_NULL, 9, 0xD4321026UL, 0xD4321025UL};

bool oneOf(CK_RV rv, std::initializer_list<CK_RV> allowed)
{
    for (CK_RV a : allowed) {
        if (rv == a) {
            return true;
        }
    }
    return false;
}

uint8_t next(const uint8_t*& at, const uint8_t* end)
{
    return at < end ? *at++ : 0;
}

// A buffer of exactly n bytes (its address valid even when empty), filled from the input.
std::vector<uint8_t> buffer(const uint8_t*& at, const uint8_t* end, size_t n)
{
    std::vector<uint8_t> out(n);
    out.reserve(1);
    for (size_t i = 0; i < n && at < end; ++i) {
        out[i] = *at++;
    }
    return out;
}

void unwrap(const uint8_t* data, size_t size)
{
    vardo_test::FakePcsc fake;
    const CK_SESSION_HANDLE handle = p11_fuzz::startWithSoftwareSession();
    pkcs11_session* session = get_session(handle);
    const uint8_t kekValue[32] = {0x4B, 0x45, 0x4B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    key_handle kek = 0;
    pkcs11_obj* obj = nullptr;
    CK_BBOOL yes = CK_TRUE;
    CK_OBJECT_HANDLE kekHandle = 0;
    if (session == nullptr || import_plain(kekValue, 32, LIB_KEY_GOST28147, 0, &kek) != VESTRA_OK ||
        obj_create(&obj) != CKR_OK || obj_session_key_set(obj, CKK_GOST28147, 256, kek, CK_TRUE) != CKR_OK ||
        int_attr_set_value(obj, AI_UNWRAP, &yes, 1) != CKR_OK || obj_put(session, obj, &kekHandle) != CKR_OK) {
        std::abort();
    }
    CK_KEY_TYPE keyType = keyTypes[(data[1] & 0x7F) % (sizeof(keyTypes) / sizeof(keyTypes[0]))];
    CK_BBOOL meshing = (data[1] & 0x80) != 0 ? CK_TRUE : CK_FALSE;
    CK_ATTRIBUTE templ[] = {{CKA_KEY_TYPE, &keyType, sizeof(keyType)}, {CKA_HAS_RESET, &meshing, 1}};
    std::vector<uint8_t> blob(data + 2, data + size);
    blob.reserve(1);
    for (const CK_MECHANISM_TYPE m : {CKM_GOST28147_KEY_WRAP, 0xA3A00071UL}) {
        CK_MECHANISM mechanism{m, nullptr, 0};
        CK_OBJECT_HANDLE key = 0;
        const CK_RV rv = C_UnwrapKey(handle, &mechanism, kekHandle, blob.data(), blob.size(), templ, 2, &key);
        if (!oneOf(rv, {CKR_OK, CKR_WRAPPED_KEY_LEN_RANGE, CKR_WRAPPED_KEY_INVALID})) {
            std::abort();
        }
        if (rv == CKR_OK && blob.size() != 44) {
            std::abort();
        }
    }
    if (C_Finalize(nullptr) != CKR_OK) {
        std::abort();
    }
}

void deriveParameters(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[1];
    const bool transport = (flags & 1) != 0;
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;
    const uint8_t kdfByte = next(at, end);
    const CK_ULONG kdf = kdfByte < 0x80 ? kdfs[kdfByte % 4] : kdfByte;
    const size_t publicLength = next(at, end) * 2u;
    const size_t ukmLength = next(at, end);
    const size_t oidLength = next(at, end);
    const size_t encryptedLength = next(at, end);
    const size_t macLength = next(at, end);
    const CK_ULONG kind = next(at, end);
    std::vector<uint8_t> peer = buffer(at, end, publicLength);
    std::vector<uint8_t> ukm = buffer(at, end, ukmLength);
    std::vector<uint8_t> oid = buffer(at, end, oidLength);
    std::vector<uint8_t> encrypted = buffer(at, end, encryptedLength);
    std::vector<uint8_t> mac = buffer(at, end, macLength);
    auto pointer = [&](int bit, void* p) { return (flags >> bit) & 1 ? CK_ULONG{0} : reinterpret_cast<CK_ULONG>(p); };
    CK_ULONG fields[12] = {kdf,
                           pointer(1, peer.data()),
                           publicLength,
                           pointer(2, ukm.data()),
                           ukmLength,
                           kind,
                           pointer(3, oid.data()),
                           oidLength,
                           pointer(4, encrypted.data()),
                           encryptedLength,
                           pointer(5, mac.data()),
                           macLength};
    CK_ULONG length = (transport ? 12 : 5) * sizeof(CK_ULONG);
    if ((flags & 0x40) != 0) {
        length -= sizeof(CK_ULONG);
    }
    CK_MECHANISM mechanism{transport ? 0xA3A00051UL : 0xD4321007UL, fields, length};
    agreement a{};
    const CK_RV rv = read_agreement(&mechanism, transport, &a);
    if (!oneOf(rv, {CKR_OK, CKR_ARGUMENTS_BAD, CKR_MECHANISM_PARAM_INVALID, err2ret(ERR_MISSING, 0)})) {
        std::abort();
    }
    if (rv != CKR_OK) {
        return;
    }
    // What an accepted parameter lets the derivation read and write.
    const size_t ukmMax = a.public_length == 128 ? 64 : 32;
    if (a.public_data != peer.data() || (a.public_length != 64 && a.public_length != 128) || a.ukm != ukm.data() ||
        a.ukm_length < 8 || a.ukm_length > ukmMax) {
        std::abort();
    }
    if (transport && (a.encrypted_key != encrypted.data() || a.mac != mac.data() || encrypted.size() != 32 ||
                      mac.size() != 4 || a.wrap_oid == nullptr || a.wrap_oid_length == 0)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2048) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        unwrap(data, size);
    } else {
        deriveParameters(data, size);
    }
    return 0;
}
