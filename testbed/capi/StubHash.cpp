// Hash objects. SHA digests through libcrypto; the GOST R 34.11 digests are not computed here.
#include <openssl/evp.h>

#include "StubState.h"

using namespace stub;

struct stub::Hash
{
    EVP_MD_CTX* context = nullptr;
    Bytes value; // set once finished, or by HP_HASHVAL
    ~Hash() { EVP_MD_CTX_free(context); }
};

namespace {

const EVP_MD* digestOf(Dword algorithmId)
{
    switch (algorithmId) {
    case 0x8004:
        return EVP_sha1();
    case 0x800C:
        return EVP_sha256();
    case 0x800D:
        return EVP_sha384();
    case 0x800E:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

Hash* findHash(HashHandle handle)
{
    const auto found = state().hashes.find(handle);
    return found == state().hashes.end() ? nullptr : found->second.get();
}

} // namespace

Bool capistub_CryptCreateHash(ProvHandle provider, Dword algorithmId, KeyHandle, Dword, HashHandle* hash)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptCreateHash")) {
        return fail(*failure);
    }
    if (state().contexts.count(provider) == 0 || hash == nullptr) {
        return fail(NTE_BAD_UID);
    }
    const EVP_MD* digest = digestOf(algorithmId);
    if (digest == nullptr) {
        return fail(NTE_BAD_ALGID);
    }
    auto object = std::make_shared<Hash>();
    object->context = EVP_MD_CTX_new();
    if (object->context == nullptr || EVP_DigestInit_ex(object->context, digest, nullptr) != 1) {
        return fail(NTE_BAD_ALGID);
    }
    *hash = state().nextHandle++;
    state().hashes[*hash] = object;
    return 1;
}

Bool capistub_CryptDestroyHash(HashHandle hash)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptDestroyHash")) {
        return fail(*failure);
    }
    if (state().hashes.erase(hash) == 0) {
        return fail(NTE_BAD_HASH);
    }
    return 1;
}

Bool capistub_CryptHashData(HashHandle handle, const uint8_t* data, Dword length, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptHashData")) {
        return fail(*failure);
    }
    Hash* hash = findHash(handle);
    if (hash == nullptr) {
        return fail(NTE_BAD_HASH);
    }
    if (!hash->value.empty()) {
        return fail(NTE_BAD_HASH_STATE);
    }
    if (length != 0 && (data == nullptr || EVP_DigestUpdate(hash->context, data, length) != 1)) {
        return fail(NTE_BAD_DATA);
    }
    return 1;
}

Bool capistub_CryptGetHashParam(HashHandle handle, Dword param, uint8_t* data, Dword* length, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptGetHashParam")) {
        return fail(*failure);
    }
    Hash* hash = findHash(handle);
    if (hash == nullptr) {
        return fail(NTE_BAD_HASH);
    }
    if (param != HP_HASHVAL) {
        return fail(NTE_BAD_TYPE);
    }
    if (hash->value.empty()) {
        Bytes value(EVP_MAX_MD_SIZE);
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(hash->context, value.data(), &size) != 1) {
            return fail(NTE_BAD_HASH_STATE);
        }
        value.resize(size);
        hash->value = value;
    }
    return output(hash->value, data, length);
}

Bool capistub_CryptSetHashParam(HashHandle handle, Dword param, const uint8_t* data, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptSetHashParam")) {
        return fail(*failure);
    }
    Hash* hash = findHash(handle);
    if (hash == nullptr) {
        return fail(NTE_BAD_HASH);
    }
    if (param != HP_HASHVAL || data == nullptr) {
        return fail(NTE_BAD_TYPE);
    }
    const int size = EVP_MD_CTX_get_size(hash->context);
    hash->value.assign(data, data + size);
    return 1;
}

Bool capistub_CryptSignHashA(HashHandle hash, Dword, const char*, Dword, uint8_t*, Dword*)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptSignHashA")) {
        return fail(*failure);
    }
    return fail(findHash(hash) == nullptr ? NTE_BAD_HASH : NTE_NOT_SUPPORTED);
}

Bool capistub_CryptVerifySignatureA(HashHandle hash, const uint8_t*, Dword, KeyHandle, const char*, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptVerifySignatureA")) {
        return fail(*failure);
    }
    return fail(findHash(hash) == nullptr ? NTE_BAD_HASH : NTE_NOT_SUPPORTED);
}
