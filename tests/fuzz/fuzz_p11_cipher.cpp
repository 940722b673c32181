// Decryption on the software-token slot with arbitrary keys, mechanism parameters and ciphertexts,
// fed in process: a session secret key from the input, C_DecryptInit with a mechanism chosen by the
// input and its parameter (an IV, or for the with-MAC mechanisms a CK_GCM_PARAMS structure with the
// input's IV, additional data and parameter length), then C_Decrypt or C_DecryptUpdate and
// C_DecryptFinal over the input's ciphertext. Input: byte 0 the mechanism (mod the table), byte 1
// flags (bit 0 no parameter, bit 1 in parts, bit 2 key meshing, bit 3 a parameter length other than
// 48, taken from byte 2); then the key value, the IV, the additional data and the ciphertext, each a
// length byte (x4 for the ciphertext) and that many bytes.
// Allowed results: C_DecryptInit CKR_OK, a refusal of the key or parameter, or a library status in
// the vendor range; C_Decrypt and C_DecryptUpdate CKR_OK (all the plaintext, and encrypting it
// again under the same parameter gives the ciphertext back), CKR_DATA_INVALID (a MAC mismatch,
// nothing written), CKR_ENCRYPTED_DATA_LEN_RANGE, CKR_DATA_LEN_RANGE (a block mode's length) or a
// vendor status; C_DecryptUpdate of a with-MAC mechanism CKR_FUNCTION_REJECTED. A one-part call, and
// a failed Update, always end the operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "tests/fuzz/P11FuzzInput.h"
#include "tests/fuzz/SelftestOnce.h"
#include "tests/module/p11/FakePcsc.h"

namespace {

struct Choice
{
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE encryptTwin; // the mechanism that encrypts alike, 0 for none
};

const Choice choices[] = {
    {CKM_GOST28147_CTR, CKK_GOST28147, CKM_GOST28147_CTR},
    {CKM_GOST28147_CFB_DEC, CKK_GOST28147, CKM_GOST28147_CFB},
    {CKM_MAGMA_CBC, CKK_MAGMA, CKM_MAGMA_CBC},
    {CKM_MAGMA_OFB_DEC, CKK_MAGMA, CKM_MAGMA_OFB},
    {CKM_KUZNYECHIK_CFB, CKK_KUZNYECHIK, CKM_KUZNYECHIK_CFB},
    {CKM_KUZNYECHIK_CTR_DEC, CKK_KUZNYECHIK, CKM_KUZNYECHIK_CTR},
    {CKM_AES_CBC, CKK_AES, CKM_AES_CBC},
    {CKM_AES_ECB, CKK_AES, CKM_AES_ECB},
    {CKM_DES3_CBC, CKK_DES3, CKM_DES3_CBC},
    {CKM_MAGMA_CTR_MAC, CKK_MAGMA, 0},
    {CKM_KUZNYECHIK_CTR_MAC_DEC, CKK_KUZNYECHIK, 0},
};

using p11_fuzz::take;

// One of the allowed values, or a status in the vendor range.
bool allowed(CK_RV rv, std::initializer_list<CK_RV> values)
{
    return p11_fuzz::oneOf(rv, values) || (rv & CKR_VENDOR_DEFINED) != 0;
}

void require(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

CK_OBJECT_HANDLE putKey(CK_SESSION_HANDLE session, CK_KEY_TYPE type, std::vector<uint8_t>& value,
                        bool meshing)
{
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL mesh = meshing ? CK_TRUE : CK_FALSE;
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &cls, sizeof(cls)},          {CKA_KEY_TYPE, &type, sizeof(type)},
        {CKA_VALUE, value.data(), value.size()}, {CKA_ENCRYPT, &yes, sizeof(yes)},
        {CKA_DECRYPT, &yes, sizeof(yes)},        {CKA_HAS_RESET, &mesh, sizeof(mesh)},
    };
    pkcs11_obj* obj = nullptr;
    require(obj_create(&obj) == CKR_OK);
    require(obj_template(obj, templ, sizeof(templ) / sizeof(templ[0])) == CKR_OK);
    CK_OBJECT_HANDLE handle = 0;
    require(obj_put(get_session(session), obj, &handle) == CKR_OK);
    return handle;
}

// Decrypts in one part or in parts; on success the plaintext has the length the size query gave.
// Either way the operation has ended afterwards.
void decrypt(CK_SESSION_HANDLE session, bool inParts, bool withMac, std::vector<uint8_t>& in,
             std::vector<uint8_t>& plain, CK_RV& rv)
{
    CK_ULONG length = 0;
    if (inParts) {
        require(C_DecryptUpdate(session, in.data(), in.size(), nullptr, &length) == CKR_OK &&
                length == in.size());
        plain.assign(in.size() + 1, 0);
        length = plain.size();
        rv = C_DecryptUpdate(session, in.data(), in.size(), plain.data(), &length);
        require(allowed(rv, {CKR_OK, CKR_FUNCTION_REJECTED, CKR_DATA_LEN_RANGE}));
        require(rv != CKR_OK || length == in.size());
        require(rv != CKR_FUNCTION_REJECTED || (withMac && length == 0));
        CK_ULONG last = 1;
        require(C_DecryptFinal(session, plain.data(), &last) ==
                (rv == CKR_OK ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED));
        plain.resize(rv == CKR_OK ? length : 0);
        return;
    }
    require(C_Decrypt(session, in.data(), in.size(), nullptr, &length) == CKR_OK);
    const CK_ULONG expected = length;
    plain.assign(expected + 1, 0xEE);
    length = plain.size();
    rv = C_Decrypt(session, in.data(), in.size(), plain.data(), &length);
    require(allowed(rv, {CKR_OK, CKR_DATA_INVALID, CKR_ENCRYPTED_DATA_LEN_RANGE, CKR_DATA_LEN_RANGE}));
    require(rv != CKR_OK || length == expected);
    require(rv != CKR_DATA_INVALID || length == 0);
    require(C_Decrypt(session, in.data(), in.size(), nullptr, &length) == CKR_OPERATION_NOT_INITIALIZED);
    plain.resize(rv == CKR_OK ? expected : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 4096) {
        return 0;
    }
    const Choice& choice = choices[data[0] % (sizeof(choices) / sizeof(choices[0]))];
    const uint8_t flags = data[1];
    const uint8_t* at = data + 3;
    const uint8_t* end = data + size;
    std::vector<uint8_t> value = take(at, end);
    std::vector<uint8_t> iv = take(at, end);
    std::vector<uint8_t> aad = take(at, end);
    std::vector<uint8_t> ciphertext = take(at, end, 4);
    const bool withMac = choice.encryptTwin == 0;

    vardo_test::FakePcsc fake;
    const CK_SESSION_HANDLE session = p11_fuzz::startWithSoftwareSession();
    const CK_OBJECT_HANDLE key = putKey(session, choice.keyType, value, (flags & 4) != 0);

    CK_GCM_PARAMS params{};
    params.pIv = iv.data();
    params.ulIvLen = iv.size();
    params.pAAD = aad.size() > 0 ? aad.data() : nullptr;
    params.ulAADLen = aad.size();
    CK_MECHANISM mechanism{choice.mechanism, nullptr, 0};
    if ((flags & 1) == 0) {
        mechanism.pParameter = withMac ? static_cast<void*>(&params) : iv.data();
        mechanism.ulParameterLen = withMac ? sizeof(params) : iv.size();
        if (withMac && (flags & 8) != 0) {
            mechanism.ulParameterLen = data[2] % (sizeof(params) + 1);
        }
    }
    CK_RV rv = C_DecryptInit(session, &mechanism, key);
    if (rv == CKR_OK) {
        std::vector<uint8_t> plain;
        decrypt(session, (flags & 2) != 0, withMac, ciphertext, plain, rv);
        // Encrypting the plaintext again under the same key and parameter restores the ciphertext.
        if (rv == CKR_OK && !withMac) {
            CK_MECHANISM twin{choice.encryptTwin, mechanism.pParameter, mechanism.ulParameterLen};
            require(C_EncryptInit(session, &twin, key) == CKR_OK);
            std::vector<uint8_t> again(plain.size() + 1);
            CK_ULONG length = again.size();
            plain.reserve(1);
            require(C_Encrypt(session, plain.data(), plain.size(), again.data(), &length) == CKR_OK);
            again.resize(length);
            require(again == ciphertext);
        }
    } else {
        require(allowed(rv, {CKR_KEY_SIZE_RANGE, CKR_KEY_TYPE_INCONSISTENT, CKR_MECHANISM_PARAM_INVALID}));
        CK_ULONG length = 0;
        require(C_Decrypt(session, ciphertext.data(), ciphertext.size(), nullptr, &length) ==
                CKR_OPERATION_NOT_INITIALIZED);
    }
    require(C_Finalize(nullptr) == CKR_OK);
    return 0;
}
