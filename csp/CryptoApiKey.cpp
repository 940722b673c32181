#include "csp/CryptoApiKey.h"

#include <string>

#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiWrapper.h"
#include "pki/AlgorithmIds.h"

namespace capi {

namespace {

KeyHandle importBlob(ProvHandle provider, const zs::Bytes& blob)
{
    KeyHandle key = 0;
    if (Wrapper::instance()->CryptImportKey(provider, blob.data(), static_cast<Dword>(blob.size()), 0, 0,
                                            &key) == 0) {
        handleError();
    }
    return key;
}

} // namespace

Key::Key(std::string_view container, PROV_TYPE type) : m_provider(container, type, 0)
{
    if (Wrapper::instance()->CryptGetUserKey(m_provider.get(), AT_KEYEXCHANGE, &m_handle) == 0 &&
        Wrapper::instance()->CryptGetUserKey(m_provider.get(), AT_SIGNATURE, &m_handle) == 0) {
        m_handle = 0;
        handleError();
    }
}

Key::Key(ProvHandle provider, const zs::Bytes& blob) : m_handle(importBlob(provider, blob)) {}

Key::Key(PROV_TYPE type, std::string_view container, const zs::Bytes& blob)
    : m_provider(container, type, 0), m_handle(importBlob(m_provider.get(), blob))
{
}

Key::Key(PROV_TYPE type, Dword algorithmId, Dword flags) : m_provider({}, type, CRYPT_VERIFYCONTEXT)
{
    if (Wrapper::instance()->CryptGenKey(m_provider.get(), algorithmId, flags, &m_handle) == 0) {
        m_handle = 0;
        handleError();
    }
}

Key::Key(PROV_TYPE type, std::string_view container, const AlgorithmId& algorithm,
         std::string_view paramSetOid, Dword flags)
    : m_provider(container, type, CRYPT_NEWKEYSET)
{
    if (algorithm.isGost()) {
        const std::string oid(paramSetOid);
        m_provider.setParam(getOidParamByProviderType(type), reinterpret_cast<const uint8_t*>(oid.c_str()),
                            0);
    }
    if (Wrapper::instance()->CryptGenKey(m_provider.get(), AT_KEYEXCHANGE, flags, &m_handle) == 0) {
        m_handle = 0;
        handleError();
    }
}

Key::~Key()
{
    if (m_handle != 0) {
        try {
            Wrapper::instance()->CryptDestroyKey(m_handle);
        } catch (...) {
        }
    }
}

void Key::importKey(ProvHandle provider, const zs::Bytes& blob)
{
    m_handle = importBlob(provider, blob);
}

zs::Bytes Key::exportKey(Dword blobType) const
{
    Dword length = 0;
    if (Wrapper::instance()->CryptExportKey(m_handle, 0, blobType, 0, nullptr, &length) == 0) {
        handleError();
    }
    zs::Bytes blob(length, 0);
    Dword filled = length;
    if (Wrapper::instance()->CryptExportKey(m_handle, 0, blobType, 0, blob.data(), &filled) == 0) {
        handleError();
    }
    return blob;
}

zs::Bytes Key::publicKey() const
{
    return gostPublicKeyFromBlob(exportKey(PUBLICKEYBLOB));
}

RsaPublicKey Key::rsaPublicKey() const
{
    return rsaPublicKeyFromBlob(exportKey(PUBLICKEYBLOB));
}

zs::Bytes Key::param(Dword number, Dword flags) const
{
    Dword length = 0;
    if (Wrapper::instance()->CryptGetKeyParam(m_handle, number, nullptr, &length, flags) == 0) {
        handleError();
    }
    zs::Bytes data(length, 0);
    Dword filled = length;
    if (Wrapper::instance()->CryptGetKeyParam(m_handle, number, data.data(), &filled, flags) == 0) {
        handleError();
    }
    return data;
}

Dword Key::dwordParam(Dword number, Dword flags) const
{
    Dword value = 0;
    Dword length = sizeof(value);
    if (Wrapper::instance()->CryptGetProvParam(m_provider.get(), number, reinterpret_cast<uint8_t*>(&value),
                                               &length, flags) == 0) {
        handleError();
    }
    return value;
}

void Key::setParam(Dword number, const uint8_t* data, Dword flags) const
{
    if (Wrapper::instance()->CryptSetKeyParam(m_handle, number, data, flags) == 0) {
        handleError();
    }
}

AlgorithmId Key::signAlgorithm() const
{
    const std::string oid = textUpToZero(param(KP_HASH_PARAM_OID, 0));
    // Every GOST R 34.11-94 hash parameter set lies under this arc.
    const AlgorithmId digest = oid.find("1.2.643.2.2.30") != std::string::npos
                                   ? GOST_R_3411_1994
                                   : findDigestAlgorithmId(ObjectIdentifier(oid));
    return getSignAlgorithm(digest);
}

} // namespace capi
