// Certificate contexts and the current user's system stores (folders of DER files under
// CAPISTUB_HOME/stores).
#include <algorithm>
#include <cwctype>
#include <system_error>

#include <openssl/sha.h>
#include <openssl/x509.h>

#include "StubState.h"

using namespace stub;
namespace fs = std::filesystem;

constexpr Dword FIND_PUBLIC_KEY = 0x60000;

namespace {

bool isCertificate(const uint8_t* der, Dword length)
{
    const uint8_t* cursor = der;
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(length));
    const bool whole = certificate != nullptr && cursor == der + length;
    X509_free(certificate);
    return whole;
}

const CertContextRecord* newContext(const Bytes& der, StoreHandle store, size_t index)
{
    auto entry = std::make_unique<Certificate>();
    entry->encoded = der;
    entry->index = index;
    entry->record.encodingType = ENCODING_X509_PKCS7;
    entry->record.encoded = entry->encoded.data();
    entry->record.encodedSize = static_cast<Dword>(entry->encoded.size());
    entry->record.store = store;
    const CertContextRecord* record = &entry->record;
    state().certificates[record] = std::move(entry);
    return record;
}

Certificate* findCertificate(const CertContextRecord* context)
{
    const auto found = state().certificates.find(context);
    return found == state().certificates.end() ? nullptr : found->second.get();
}

CertStore* findStore(StoreHandle store)
{
    const auto found = state().stores.find(store);
    return found == state().stores.end() ? nullptr : found->second.get();
}

// The store's certificates in file-name order.
std::vector<Bytes> storeCertificates(const CertStore& store)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(store.folder, error)) {
        if (entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> certificates;
    for (const fs::path& file : files) {
        certificates.push_back(readFile(file));
    }
    return certificates;
}

// The subject public key's BIT STRING content; empty for bytes that are no certificate.
Bytes publicKeyBits(const Bytes& der)
{
    const uint8_t* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    Bytes bits;
    if (certificate != nullptr) {
        const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
        if (key != nullptr) {
            bits.assign(key->data, key->data + key->length);
        }
    }
    X509_free(certificate);
    return bits;
}

std::string fileName(const Bytes& der)
{
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), digest);
    static const char HEX[] = "0123456789abcdef";
    std::string name;
    for (const uint8_t byte : digest) {
        name += HEX[byte >> 4];
        name += HEX[byte & 0x0F];
    }
    return name + ".cer";
}

} // namespace

const CertContextRecord* capistub_CertCreateCertificateContext(Dword encodingType, const uint8_t* encoded,
                                                               Dword length)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertCreateCertificateContext")) {
        fail(*failure);
        return nullptr;
    }
    if (encodingType != ENCODING_X509_PKCS7 || encoded == nullptr) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!isCertificate(encoded, length)) {
        fail(CRYPT_E_ASN1_BADTAG);
        return nullptr;
    }
    return newContext(Bytes(encoded, encoded + length), nullptr, 0);
}

Bool capistub_CertFreeCertificateContext(const CertContextRecord* context)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertFreeCertificateContext")) {
        return fail(*failure);
    }
    if (context != nullptr) {
        state().certificates.erase(context);
    }
    return 1;
}

StoreHandle capistub_CertOpenStore(const char* storeProvider, Dword encodingType, ProvHandle, Dword flags,
                                   const void* para)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertOpenStore")) {
        fail(*failure);
        return nullptr;
    }
    const auto root = home();
    const auto* wideName = static_cast<const WideChar*>(para);
    if (reinterpret_cast<uintptr_t>(storeProvider) != STORE_PROV_SYSTEM_W ||
        encodingType != ENCODING_X509_PKCS7 || flags != STORE_CURRENT_USER || wideName == nullptr ||
        wideName[0] == 0) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name;
    for (const WideChar* c = wideName; *c != 0; ++c) {
        if (*c > 0x7F || !std::iswalnum(static_cast<wint_t>(*c))) {
            fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        name += static_cast<char>(*c);
    }
    if (!root) {
        fail(NTE_PROVIDER_DLL_FAIL);
        return nullptr;
    }
    auto store = std::make_shared<CertStore>();
    store->folder = *root / "stores" / name;
    std::error_code error;
    fs::create_directories(store->folder, error);
    StoreHandle handle = reinterpret_cast<StoreHandle>(state().nextHandle++);
    state().stores[handle] = store;
    return handle;
}

Bool capistub_CertCloseStore(StoreHandle store, Dword)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertCloseStore")) {
        return fail(*failure);
    }
    if (state().stores.erase(store) == 0) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    return 1;
}

Bool capistub_CertAddCertificateContextToStore(StoreHandle handle, const CertContextRecord* context,
                                               Dword disposition, const CertContextRecord** added)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertAddCertificateContextToStore")) {
        return fail(*failure);
    }
    const CertStore* store = findStore(handle);
    const Certificate* certificate = findCertificate(context);
    if (store == nullptr || certificate == nullptr || disposition != ADD_NEW) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::vector<Bytes> existing = storeCertificates(*store);
    if (std::find(existing.begin(), existing.end(), certificate->encoded) != existing.end()) {
        return fail(CRYPT_E_EXISTS);
    }
    writeFile(store->folder / fileName(certificate->encoded), certificate->encoded);
    if (added != nullptr) {
        *added = newContext(certificate->encoded, handle, 0);
    }
    return 1;
}

Bool capistub_CertSetCertificateContextProperty(const CertContextRecord* context, Dword, Dword, const void*)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertSetCertificateContextProperty")) {
        return fail(*failure);
    }
    if (findCertificate(context) == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    return 1;
}

const CertContextRecord* capistub_CertFindCertificateInStore(StoreHandle handle, Dword encodingType, Dword,
                                                             Dword findType, const void* findPara,
                                                             const CertContextRecord* previous)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertFindCertificateInStore")) {
        fail(*failure);
        return nullptr;
    }
    const CertStore* store = findStore(handle);
    if (store == nullptr || encodingType != ENCODING_X509_PKCS7 || findPara == nullptr ||
        (findType != FIND_EXISTING && findType != FIND_PUBLIC_KEY)) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Equal encoding, or equal subject public-key bits.
    Bytes wanted;
    if (findType == FIND_EXISTING) {
        const Certificate* certificate = findCertificate(static_cast<const CertContextRecord*>(findPara));
        if (certificate == nullptr) {
            fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        wanted = certificate->encoded;
    } else {
        const auto* info = static_cast<const PublicKeyInfoRecord*>(findPara);
        if (info->publicKey.data == nullptr && info->publicKey.size != 0) {
            fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        wanted.assign(info->publicKey.data, info->publicKey.data + info->publicKey.size);
    }
    state().certificates.erase(previous);
    const std::vector<Bytes> certificates = storeCertificates(*store);
    const auto found = std::find_if(certificates.begin(), certificates.end(), [&](const Bytes& der) {
        return findType == FIND_EXISTING ? der == wanted : publicKeyBits(der) == wanted;
    });
    if (previous != nullptr || found == certificates.end()) {
        fail(CRYPT_E_NOT_FOUND);
        return nullptr;
    }
    return newContext(*found, handle, static_cast<size_t>(found - certificates.begin()));
}

const CertContextRecord* capistub_CertEnumCertificatesInStore(StoreHandle handle,
                                                              const CertContextRecord* previous)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter("CertEnumCertificatesInStore")) {
        fail(*failure);
        return nullptr;
    }
    const CertStore* store = findStore(handle);
    if (store == nullptr) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t next = 0;
    if (const Certificate* before = findCertificate(previous)) {
        next = before->index + 1;
        state().certificates.erase(previous);
    }
    const std::vector<Bytes> certificates = storeCertificates(*store);
    if (next >= certificates.size()) {
        fail(CRYPT_E_NOT_FOUND);
        return nullptr;
    }
    return newContext(certificates[next], handle, next);
}
