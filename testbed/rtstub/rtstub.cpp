// Stand-in of the Rutoken ECP module: the stand-in module with RSA key pairs, CKM_RSA_PKCS signing
// and verification done by libcrypto, and the vendor's extended token information. Everything
// else goes to the base module unchanged.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "RtStubControl.h"

#define RTSTUB_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" CK_RV p11base_GetFunctionList(CK_FUNCTION_LIST** list);

namespace {

using Bytes = std::vector<unsigned char>;

// Private attribute that keeps the DER of a generated RSA private key.
constexpr CK_ATTRIBUTE_TYPE RSA_PRIVATE_DER = CKA_VENDOR_DEFINED | 0x5254;

// Places in the extended record (8-byte CK_ULONG layout).
constexpr size_t FLAGS_AT = 40;
constexpr size_t SERIAL_AT = 112;
constexpr size_t CLASS_AT = 208;

struct Extended
{
    CK_ULONG flags = 0;
    std::array<unsigned char, 8> serial{};
    CK_ULONG tokenClass = 0;
};

struct State
{
    std::map<CK_SLOT_ID, Extended> extended;
    CK_RV extendedRv = CKR_OK;
    unsigned long extendedCalls = 0;
    std::map<CK_SESSION_HANDLE, Bytes> signing;                     // private-key DER
    std::map<CK_SESSION_HANDLE, std::pair<Bytes, Bytes>> verifying; // modulus, exponent
};

std::mutex g_mutex;
State g_state;

CK_FUNCTION_LIST* base()
{
    CK_FUNCTION_LIST* list = nullptr;
    p11base_GetFunctionList(&list);
    return list;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Bytes bnBytes(const EVP_PKEY* key, const char* name)
{
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return {};
    }
    const BnPtr bn(raw, BN_free);
    Bytes out(static_cast<size_t>(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), out.data());
    return out;
}

CK_ULONG ulongOf(const CK_ATTRIBUTE* templ, CK_ULONG count, CK_ATTRIBUTE_TYPE type)
{
    for (CK_ULONG i = 0; i < count; ++i) {
        if (templ[i].type == type && templ[i].ulValueLen == sizeof(CK_ULONG)) {
            CK_ULONG value = 0;
            std::memcpy(&value, templ[i].pValue, sizeof(value));
            return value;
        }
    }
    return 0;
}

// The object's attribute through the base module, so its visibility rules apply.
CK_RV readAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, Bytes& out)
{
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    CK_RV rv = base()->C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK) {
        return rv;
    }
    out.resize(attribute.ulValueLen);
    attribute.pValue = out.data();
    return base()->C_GetAttributeValue(session, object, &attribute, 1);
}

PkeyPtr publicKey(const Bytes& modulus, const Bytes& exponent)
{
    PkeyPtr none(nullptr, EVP_PKEY_free);
    const BnPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr), BN_free);
    const BnPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr), BN_free);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (builder == nullptr || !n || !e) {
        OSSL_PARAM_BLD_free(builder);
        return none;
    }
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    OSSL_PARAM_BLD_free(builder);
    const CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (ctx && params != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1) {
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
    }
    OSSL_PARAM_free(params);
    return PkeyPtr(key, EVP_PKEY_free);
}

CK_RV generateRsa(CK_SESSION_HANDLE session, CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                  CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey,
                  CK_OBJECT_HANDLE* privateKey)
{
    CK_SESSION_INFO info{};
    if (const CK_RV rv = base()->C_GetSessionInfo(session, &info); rv != CKR_OK) {
        return rv;
    }
    if (info.state != CKS_RW_USER_FUNCTIONS) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    const CK_ULONG bits = ulongOf(publicTemplate, publicCount, CKA_MODULUS_BITS);
    if (bits < 512 || bits > 4096) {
        return CKR_KEY_SIZE_RANGE;
    }
    const PkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)), EVP_PKEY_free);
    if (!key) {
        return CKR_DEVICE_ERROR;
    }
    Bytes modulus = bnBytes(key.get(), OSSL_PKEY_PARAM_RSA_N);
    Bytes exponent = bnBytes(key.get(), OSSL_PKEY_PARAM_RSA_E);
    unsigned char* der = nullptr;
    const int derSize = i2d_PrivateKey(key.get(), &der);
    if (derSize <= 0) {
        return CKR_DEVICE_ERROR;
    }
    Bytes privateDer(der, der + derSize);
    OPENSSL_free(der);

    const auto withValues = [&](CK_ATTRIBUTE* templ, CK_ULONG count, bool isPrivate) {
        std::vector<CK_ATTRIBUTE> out(templ, templ + count);
        // Objects get the empty label by default, as on the token.
        if (std::none_of(out.begin(), out.end(), [](const CK_ATTRIBUTE& a) { return a.type == CKA_LABEL; })) {
            out.push_back({CKA_LABEL, nullptr, 0});
        }
        out.push_back({CKA_MODULUS, modulus.data(), modulus.size()});
        out.push_back({CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()});
        if (isPrivate) {
            out.push_back({RSA_PRIVATE_DER, privateDer.data(), privateDer.size()});
        }
        return out;
    };
    auto publicAttributes = withValues(publicTemplate, publicCount, false);
    auto privateAttributes = withValues(privateTemplate, privateCount, true);
    if (const CK_RV rv =
            base()->C_CreateObject(session, publicAttributes.data(), publicAttributes.size(), publicKey);
        rv != CKR_OK) {
        return rv;
    }
    const CK_RV rv =
        base()->C_CreateObject(session, privateAttributes.data(), privateAttributes.size(), privateKey);
    if (rv != CKR_OK) {
        base()->C_DestroyObject(session, *publicKey);
    }
    return rv;
}

// ---- Replacements in the function list -----------------------------------------------------------

CK_RV rtGenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate,
                        CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey)
{
    if (mechanism != nullptr && mechanism->mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN) {
        // The base records the call and answers injected failures; it knows no RSA mechanism.
        const CK_RV rv = base()->C_GenerateKeyPair(session, mechanism, publicTemplate, publicCount,
                                                   privateTemplate, privateCount, publicKey, privateKey);
        if (rv != CKR_MECHANISM_INVALID) {
            return rv;
        }
        return generateRsa(session, publicTemplate, publicCount, privateTemplate, privateCount, publicKey,
                           privateKey);
    }
    return base()->C_GenerateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate,
                                     privateCount, publicKey, privateKey);
}

CK_RV rtSignInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism == nullptr || mechanism->mechanism != CKM_RSA_PKCS) {
        return base()->C_SignInit(session, mechanism, key);
    }
    Bytes der;
    if (readAttribute(session, key, RSA_PRIVATE_DER, der) != CKR_OK) {
        return CKR_KEY_HANDLE_INVALID;
    }
    const std::lock_guard lock(g_mutex);
    g_state.signing[session] = std::move(der);
    return CKR_OK;
}

CK_RV rtSign(CK_SESSION_HANDLE session, unsigned char* data, CK_ULONG dataLen, unsigned char* signature,
             CK_ULONG* signatureLen)
{
    Bytes der;
    {
        const std::lock_guard lock(g_mutex);
        const auto found = g_state.signing.find(session);
        if (found == g_state.signing.end()) {
            return base()->C_Sign(session, data, dataLen, signature, signatureLen);
        }
        der = found->second;
    }
    const unsigned char* p = der.data();
    const PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())), EVP_PKEY_free);
    const CK_ULONG size = key ? static_cast<CK_ULONG>(EVP_PKEY_get_size(key.get())) : 0;
    if (signature == nullptr) {
        *signatureLen = size;
        return CKR_OK;
    }
    const std::lock_guard lock(g_mutex);
    g_state.signing.erase(session);
    if (*signatureLen < size) {
        return CKR_BUFFER_TOO_SMALL;
    }
    const CtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = *signatureLen;
    // Type-1 padding over the data as given: the caller hands over what is to be signed.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), signature, &length, data, dataLen) != 1) {
        return CKR_DATA_LEN_RANGE;
    }
    *signatureLen = length;
    return CKR_OK;
}

CK_RV rtVerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    if (mechanism == nullptr || mechanism->mechanism != CKM_RSA_PKCS) {
        return base()->C_VerifyInit(session, mechanism, key);
    }
    Bytes modulus;
    Bytes exponent;
    if (readAttribute(session, key, CKA_MODULUS, modulus) != CKR_OK ||
        readAttribute(session, key, CKA_PUBLIC_EXPONENT, exponent) != CKR_OK) {
        return CKR_KEY_HANDLE_INVALID;
    }
    const std::lock_guard lock(g_mutex);
    g_state.verifying[session] = {std::move(modulus), std::move(exponent)};
    return CKR_OK;
}

CK_RV rtVerify(CK_SESSION_HANDLE session, unsigned char* data, CK_ULONG dataLen, unsigned char* signature,
               CK_ULONG signatureLen)
{
    std::pair<Bytes, Bytes> values;
    {
        const std::lock_guard lock(g_mutex);
        const auto found = g_state.verifying.find(session);
        if (found == g_state.verifying.end()) {
            return base()->C_Verify(session, data, dataLen, signature, signatureLen);
        }
        values = std::move(found->second);
        g_state.verifying.erase(found);
    }
    const PkeyPtr key = publicKey(values.first, values.second);
    const CtxPtr ctx(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        return CKR_KEY_HANDLE_INVALID;
    }
    return EVP_PKEY_verify(ctx.get(), signature, signatureLen, data, dataLen) == 1 ? CKR_OK
                                                                                   : CKR_SIGNATURE_INVALID;
}

} // namespace

// ---- Test controls -------------------------------------------------------------------------------

RTSTUB_EXPORT void rtstub_extended(CK_SLOT_ID slot, CK_ULONG flags, const unsigned char serial[8],
                                   CK_ULONG tokenClass)
{
    const std::lock_guard lock(g_mutex);
    Extended& entry = g_state.extended[slot];
    entry.flags = flags;
    std::memcpy(entry.serial.data(), serial, entry.serial.size());
    entry.tokenClass = tokenClass;
}

RTSTUB_EXPORT void rtstub_extended_fails(CK_RV rv)
{
    const std::lock_guard lock(g_mutex);
    g_state.extendedRv = rv;
}

RTSTUB_EXPORT void rtstub_reset(void)
{
    const std::lock_guard lock(g_mutex);
    g_state.extended.clear();
    g_state.extendedRv = CKR_OK;
    g_state.extendedCalls = 0;
}

RTSTUB_EXPORT unsigned long rtstub_extended_calls(void)
{
    const std::lock_guard lock(g_mutex);
    return g_state.extendedCalls;
}

// ---- Vendor extension and function list ----------------------------------------------------------

RTSTUB_EXPORT CK_RV C_EX_GetTokenInfoExtended(CK_SLOT_ID slot, void* record)
{
    CK_SLOT_INFO slotInfo{};
    if (const CK_RV rv = base()->C_GetSlotInfo(slot, &slotInfo); rv != CKR_OK) {
        return rv;
    }
    if (record == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    auto* bytes = static_cast<unsigned char*>(record);
    CK_ULONG size = 0;
    std::memcpy(&size, bytes, sizeof(size));
    const std::lock_guard lock(g_mutex);
    ++g_state.extendedCalls;
    if (g_state.extendedRv != CKR_OK) {
        return g_state.extendedRv;
    }
    if (size != RTSTUB_EXTENDED_SIZE) {
        return CKR_ARGUMENTS_BAD;
    }
    const Extended entry = g_state.extended[slot];
    std::memcpy(bytes + FLAGS_AT, &entry.flags, sizeof(entry.flags));
    std::memcpy(bytes + SERIAL_AT, entry.serial.data(), entry.serial.size());
    std::memcpy(bytes + CLASS_AT, &entry.tokenClass, sizeof(entry.tokenClass));
    return CKR_OK;
}

RTSTUB_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    static CK_FUNCTION_LIST functions = [] {
        CK_FUNCTION_LIST copy = *base();
        copy.C_GetFunctionList = C_GetFunctionList;
        copy.C_GenerateKeyPair = rtGenerateKeyPair;
        copy.C_SignInit = rtSignInit;
        copy.C_Sign = rtSign;
        copy.C_VerifyInit = rtVerifyInit;
        copy.C_Verify = rtVerify;
        return copy;
    }();
    *list = &functions;
    return CKR_OK;
}
