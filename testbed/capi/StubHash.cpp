// Hash objects: SHA digests through libcrypto, GOST R 34.11-94 (CryptoPro parameter set unless
// hash parameter 10 selects the test set) and 34.11-2012 through the shared GOST core. Values are
// in their conventional byte order, as rhash and openssl print them. Signatures with a container's
// key and checks against imported public keys.
#include <openssl/evp.h>

#include "StubState.h"
#include "gost_testcore.h"

using namespace stub;

struct stub::Hash
{
    Dword algorithmId = 0;
    EVP_MD_CTX* sha = nullptr;
    gtc_digest* gost = nullptr;
    gtc_digest_id gostId = GTC_GOST94_CRYPTOPRO;
    bool started = false;            // data hashed: the parameter set is fixed
    Bytes value;                     // set once finished, or by HP_HASHVAL
    std::filesystem::path container; // of the context it was made in; empty for none
    ~Hash()
    {
        EVP_MD_CTX_free(sha);
        gtc_digest_free(gost);
    }
};

namespace {

constexpr Dword HP_OID = 10;
const char GOST94_TEST_SET[] = "1.2.643.2.2.30.0";
const char GOST94_CRYPTOPRO_SET[] = "1.2.643.2.2.30.1";

std::optional<gtc_digest_id> gostOf(Dword algorithmId)
{
    switch (algorithmId) {
    case 0x801E:
        return GTC_GOST94_CRYPTOPRO;
    case 0x8021:
        return GTC_STREEBOG_256;
    case 0x8022:
        return GTC_STREEBOG_512;
    default:
        return std::nullopt;
    }
}

Hash* findHash(HashHandle handle)
{
    const auto found = state().hashes.find(handle);
    return found == state().hashes.end() ? nullptr : found->second.get();
}

bool finish(Hash& hash)
{
    if (!hash.value.empty()) {
        return true;
    }
    Bytes value(EVP_MAX_MD_SIZE);
    if (hash.sha != nullptr) {
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(hash.sha, value.data(), &size) != 1) {
            return false;
        }
        value.resize(size);
    } else {
        if (gtc_digest_final(hash.gost, value.data()) != GTC_OK) {
            return false;
        }
        value.resize(gtc_digest_size(hash.gostId));
    }
    hash.value = value;
    return true;
}

} // namespace

const EVP_MD* stub::shaOf(Dword algorithmId)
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

Bool capistub_CryptCreateHash(ProvHandle provider, Dword algorithmId, KeyHandle, Dword, HashHandle* hash)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptCreateHash")) {
        return fail(*failure);
    }
    const auto context = state().contexts.find(provider);
    if (context == state().contexts.end() || hash == nullptr) {
        return fail(NTE_BAD_UID);
    }
    auto object = std::make_shared<Hash>();
    object->algorithmId = algorithmId;
    if (const auto root = home(); root && !context->second.container.empty()) {
        object->container = *root / "containers" / context->second.container;
    }
    if (const EVP_MD* digest = shaOf(algorithmId)) {
        object->sha = EVP_MD_CTX_new();
        if (object->sha == nullptr || EVP_DigestInit_ex(object->sha, digest, nullptr) != 1) {
            return fail(NTE_BAD_ALGID);
        }
    } else if (const auto gost = gostOf(algorithmId); gost && isGostType(context->second.type)) {
        object->gostId = *gost;
        object->gost = gtc_digest_new(*gost);
        if (object->gost == nullptr) {
            return fail(NTE_BAD_ALGID);
        }
    } else {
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
    if (length == 0) {
        return 1;
    }
    if (data == nullptr) {
        return fail(NTE_BAD_DATA);
    }
    const bool hashed = hash->sha != nullptr ? EVP_DigestUpdate(hash->sha, data, length) == 1
                                             : gtc_digest_update(hash->gost, data, length) == GTC_OK;
    if (!hashed) {
        return fail(NTE_BAD_DATA);
    }
    hash->started = true;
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
    if (!finish(*hash)) {
        return fail(NTE_BAD_HASH_STATE);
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
    if (data == nullptr) {
        return fail(NTE_BAD_DATA);
    }
    if (param == HP_OID) {
        // Only GOST R 34.11-94 has parameter sets, and only before any data.
        const std::string oid(reinterpret_cast<const char*>(data));
        state().lastHashParamSet = oid;
        const bool test = oid == GOST94_TEST_SET;
        if (hash->algorithmId != 0x801E || (!test && oid != GOST94_CRYPTOPRO_SET)) {
            return fail(NTE_BAD_DATA);
        }
        if (hash->started || !hash->value.empty()) {
            return fail(NTE_BAD_HASH_STATE);
        }
        hash->gostId = test ? GTC_GOST94_TEST : GTC_GOST94_CRYPTOPRO;
        gtc_digest_free(hash->gost);
        hash->gost = gtc_digest_new(hash->gostId);
        return hash->gost == nullptr ? fail(NTE_BAD_ALGID) : 1;
    }
    if (param != HP_HASHVAL) {
        return fail(NTE_BAD_TYPE);
    }
    const size_t size = hash->sha != nullptr ? static_cast<size_t>(EVP_MD_CTX_get_size(hash->sha))
                                             : gtc_digest_size(hash->gostId);
    hash->value.assign(data, data + size);
    return 1;
}

Bool capistub_CryptSignHashA(HashHandle handle, Dword keySpec, const char*, Dword flags, uint8_t* signature,
                             Dword* length)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptSignHashA")) {
        return fail(*failure);
    }
    Hash* hash = findHash(handle);
    if (hash == nullptr) {
        return fail(NTE_BAD_HASH);
    }
    if (flags != 0 || length == nullptr) {
        return fail(NTE_BAD_FLAGS);
    }
    if (hash->container.empty()) {
        return fail(NTE_NO_KEY);
    }
    if (!finish(*hash)) {
        return fail(NTE_BAD_HASH_STATE);
    }
    // SHA hashes are signed with an RSA key, GOST hashes with a GOST key.
    Bytes made;
    const Dword result = hash->sha != nullptr
                             ? signRsaDigest(hash->container, keySpec, hash->algorithmId, hash->value, made)
                             : signDigest(hash->container, keySpec, hash->value, made);
    if (result != 0) {
        return fail(result);
    }
    return output(made, signature, length);
}

Bool capistub_CryptVerifySignatureA(HashHandle handle, const uint8_t* signature, Dword length, KeyHandle key,
                                    const char*, Dword flags)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CryptVerifySignatureA")) {
        return fail(*failure);
    }
    Hash* hash = findHash(handle);
    if (hash == nullptr) {
        return fail(NTE_BAD_HASH);
    }
    const auto found = state().keys.find(key);
    if (found == state().keys.end()) {
        return fail(NTE_BAD_KEY);
    }
    if (flags != 0) {
        return fail(NTE_BAD_FLAGS);
    }
    if (signature == nullptr || length == 0) {
        return fail(NTE_BAD_SIGNATURE);
    }
    if (!finish(*hash)) {
        return fail(NTE_BAD_HASH_STATE);
    }
    const Dword result = verifyWithBlob(found->second.blob, hash->algorithmId, hash->value,
                                        Bytes(signature, signature + length));
    return result == 0 ? 1 : fail(result);
}
