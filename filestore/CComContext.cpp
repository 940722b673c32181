#include "filestore/CComContext.h"

#include "common/CryptoProviderErrors.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComFunctions.h"

#include "common/Messages.h"
#include "filestore/CComAlgorithms.h"

namespace ccom::ctx {

namespace {

constexpr int PUBLIC_KEY_SIZE = 129;
constexpr int SIGNATURE_SIZE = 128;
constexpr int SIGNATURE_NOT_CONFIRMED = 7;
constexpr int SIGNATURE_CHECK_ERROR = 15;
constexpr uint8_t PUBLIC_KEY_PREFIX = 0x04;

bool verificationResult(RESPONSE response)
{
    if (response == 1) {
        return true;
    }
    const int code = getLastError();
    if (code == SIGNATURE_NOT_CONFIRMED || code == SIGNATURE_CHECK_ERROR) {
        return false;
    }
    throwLibraryError(code);
}

} // namespace

zs::Bytes takeReported(zs::Bytes buffer, int length)
{
    if (length < 0 || static_cast<size_t>(length) > buffer.size()) {
        zs::secureZero(&buffer);
        throw CryptoComError(0, cp::localization.get("CP-000001"));
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

Pse::~Pse()
{
    clear();
}

void* Pse::get() const
{
    if (m_handle == nullptr) {
        throw PseNotInitialized();
    }
    return m_handle;
}

void Pse::set(void* handle)
{
    clear();
    m_handle = handle;
}

void Pse::clear()
{
    if (m_handle != nullptr) {
        pseFree(m_handle);
        m_handle = nullptr;
    }
}

void Pse::reset()
{
    clear();
    void* handle = pseNew();
    check(handle);
    m_handle = handle;
}

void* Pse::release()
{
    void* handle = m_handle;
    m_handle = nullptr;
    return handle;
}

PrivateKey::~PrivateKey()
{
    clear();
}

void PrivateKey::set(std::string_view alias, void* handle)
{
    clear();
    m_alias = alias;
    m_handle = handle;
}

void* PrivateKey::ctx() const
{
    if (m_handle == nullptr) {
        throw KeyNotSelected();
    }
    return m_handle;
}

void PrivateKey::changeAlias(std::string_view alias)
{
    ctx();
    m_alias = alias;
}

void PrivateKey::clear()
{
    if (m_handle != nullptr) {
        privateKeyFree(m_handle);
        m_handle = nullptr;
    }
    m_alias.clear();
}

PublicKey::PublicKey(void* privateKey)
{
    m_handle = privateKeyGetPublic(privateKey);
    check(m_handle);
}

PublicKey::PublicKey(const zs::Bytes& raw, int signatureId, int paramId)
{
    m_handle = getPublicCtx();
    check(m_handle);
    if (raw.empty() || signatureId == 0 || paramId == 0) {
        publicKeyFree(m_handle);
        throw CryptoComError(102, "Некорректные параметры");
    }
    zs::Bytes encoded{PUBLIC_KEY_PREFIX};
    encoded.insert(encoded.end(), raw.begin(), raw.end());
    try {
        checkResponse(setPublic(m_handle, encoded.data(), encoded.size()));
        checkResponse(publicKeyRead(m_handle, signatureId, paramId));
    } catch (...) {
        publicKeyFree(m_handle);
        throw;
    }
}

PublicKey::~PublicKey()
{
    publicKeyFree(m_handle);
}

zs::Bytes PublicKey::get() const
{
    zs::Bytes buffer(PUBLIC_KEY_SIZE, 0);
    int length = PUBLIC_KEY_SIZE;
    checkResponse(getPublicKey(m_handle, buffer.data(), &length, PUBLIC_KEY_FORMAT));
    zs::Bytes encoded = takeReported(std::move(buffer), length);
    if (encoded.empty()) {
        return encoded;
    }
    return zs::Bytes(encoded.begin() + 1, encoded.end());
}

KeyPair::KeyPair(void* pse)
{
    m_handle = keyPairNew();
    check(m_handle);
    try {
        checkResponse(keyPairSetPse(m_handle, pse));
    } catch (...) {
        keyPairFree(m_handle);
        throw;
    }
}

KeyPair::~KeyPair()
{
    keyPairFree(m_handle);
}

void* KeyPair::generate(int signatureId, int paramId)
{
    check(m_handle);
    checkResponse(keyPairGenerate(m_handle, signatureId, paramId));
    void* key = keyPairGetPrivate(m_handle);
    check(key);
    return key;
}

Sign::Sign(void* privateKey)
{
    m_handle = signNew(privateKey);
    check(m_handle);
}

Sign::~Sign()
{
    signFree(m_handle);
}

zs::Bytes Sign::get(const zs::Bytes& digest) const
{
    zs::Bytes buffer(SIGNATURE_SIZE, 0);
    int length = SIGNATURE_SIZE;
    checkResponse(signDigest(m_handle, digest.data(), digest.size(), buffer.data(), &length));
    return takeReported(std::move(buffer), length);
}

Verify::Verify(void* publicKey)
{
    m_handle = verifyNew(publicKey);
    check(m_handle);
}

Verify::~Verify()
{
    verifyFree(m_handle);
}

bool Verify::checkHash(const zs::Bytes& digest, const zs::Bytes& signature) const
{
    return verificationResult(verifyDigest(m_handle, digest.data(), digest.size(), signature.data(),
                                           static_cast<int>(signature.size())));
}

bool Verify::checkContent(const zs::Bytes& content, const zs::Bytes& signature) const
{
    check(m_handle);
    checkResponse(verifyInit(m_handle));
    checkResponse(verifyUpdate(m_handle, content.data(), content.size()));
    return verificationResult(verifyFinal(m_handle, signature.data(), signature.size()));
}

} // namespace ccom::ctx
