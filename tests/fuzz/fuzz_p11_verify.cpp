// Signature verification on the software-token slot with arbitrary public keys, fed in process:
// a session public-key object from the input (key type, value, parameter attributes or RSA
// exponent), C_VerifyInit with a mechanism chosen by the input, then C_Verify over the input's
// hash and signature. Input: byte 0 the mechanism (mod the table), byte 1 bit 0-2 which parameter
// attributes are present; then the value, the parameter value, the hash and the signature, each a
// length byte (x2 for the value) and that many bytes. Allowed results: C_CreateObject CKR_OK or a
// template refusal; C_VerifyInit CKR_OK or a refusal of the key or mechanism; C_Verify CKR_OK,
// CKR_SIGNATURE_INVALID, CKR_SIGNATURE_LEN_RANGE, CKR_ARGUMENTS_BAD or CKR_DATA_INVALID (an RSA
// signature not below the modulus); the operation has ended;
// the key object is destroyed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/function.h"
#include "tests/fuzz/P11FuzzInput.h"
#include "tests/module/p11/FakePcsc.h"

namespace {

using p11_fuzz::oneOf;
using p11_fuzz::take;

struct Choice
{
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
};

// The mechanisms over a caller's hash: the fuzz binary also links the core's GOST R 34.11-94 file,
// whose digest_init shadows the module library's, so host-digest mechanisms stay out of it.
const Choice choices[] = {
    {CKM_GOSTR3410, CKK_GOSTR3410},
    {0xD4321006, 0xD4321003},
    {CKM_ECDSA, CKK_EC},
    {CKM_RSA_PKCS, CKK_RSA},
};

// The module started once, with a session on the software slot: its start (random generator
// seeding, slot enumeration) is not what is fuzzed.
CK_SESSION_HANDLE softwareSession()
{
    static vardo_test::FakePcsc fake;
    static const CK_SESSION_HANDLE session = p11_fuzz::startWithSoftwareSession();
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2048) {
        return 0;
    }
    const Choice& choice = choices[data[0] % (sizeof(choices) / sizeof(choices[0]))];
    const uint8_t present = data[1];
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;
    std::vector<uint8_t> value = take(at, end, 2);
    std::vector<uint8_t> param = take(at, end);
    std::vector<uint8_t> hash = take(at, end);
    std::vector<uint8_t> signature = take(at, end, 2);

    const CK_SESSION_HANDLE session = softwareSession();
    CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE keyType = choice.keyType;
    std::vector<CK_ATTRIBUTE> templ = {
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
        {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
        {CKA_VALUE, value.data(), value.size()},
    };
    const CK_ATTRIBUTE_TYPE paramTypes[] = {CKA_GOSTR3410_PARAMS, 0xD4321004, CKA_EC_PARAMS};
    for (int i = 0; i < 3; ++i) {
        if ((present >> i) & 1) {
            templ.push_back({paramTypes[i], param.data(), param.size()});
        }
    }
    if (choice.keyType == CKK_RSA) {
        templ.push_back({CKA_PUBLIC_EXPONENT, param.data(), param.size()});
    }
    CK_OBJECT_HANDLE key = 0;
    CK_RV rv = C_CreateObject(session, templ.data(), templ.size(), &key);
    const bool created = rv == CKR_OK;
    if (created) {
        CK_MECHANISM mechanism{choice.mechanism, nullptr, 0};
        rv = C_VerifyInit(session, &mechanism, key);
        if (rv == CKR_OK) {
            rv = C_Verify(session, hash.data(), hash.size(), signature.data(), signature.size());
            if (!oneOf(rv, {CKR_OK, CKR_SIGNATURE_INVALID, CKR_SIGNATURE_LEN_RANGE, CKR_ARGUMENTS_BAD,
                            CKR_DATA_INVALID})) {
                std::abort();
            }
            if (C_Verify(session, hash.data(), hash.size(), signature.data(), signature.size()) !=
                CKR_OPERATION_NOT_INITIALIZED) {
                std::abort();
            }
        } else if (!oneOf(rv, {CKR_KEY_TYPE_INCONSISTENT, CKR_KEY_SIZE_RANGE, CKR_MECHANISM_INVALID,
                               CKR_MECHANISM_PARAM_INVALID, CKR_BUFFER_TOO_SMALL, CKR_ATTRIBUTE_TYPE_INVALID,
                               CKR_ATTRIBUTE_VALUE_INVALID}) &&
                   (rv & CKR_VENDOR_DEFINED) == 0) {
            std::abort();
        }
    } else if (!oneOf(rv, {CKR_TEMPLATE_INCOMPLETE, CKR_ATTRIBUTE_VALUE_INVALID, CKR_TEMPLATE_INCONSISTENT})) {
        std::abort();
    }
    // The session keeps nothing from one input to the next.
    if (created) {
        if (C_DestroyObject(session, key) != CKR_OK) {
            std::abort();
        }
    }
    return 0;
}
