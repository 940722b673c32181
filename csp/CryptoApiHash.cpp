#include "csp/CryptoApiHash.h"

#include "csp/CryptoApiAlgorithms.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

Hash::Hash(ProvHandle provider, const AlgorithmId& digest)
{
    const Dword algorithmId = getDigestAlgorithmId(digest);
    if (Wrapper::instance()->CryptCreateHash(provider, algorithmId, 0, 0, &m_handle) == 0) {
        m_handle = 0;
        handleError();
    }
}

Hash::~Hash()
{
    if (m_handle != 0) {
        try {
            Wrapper::instance()->CryptDestroyHash(m_handle);
        } catch (...) {
        }
    }
}

void Hash::update(const zs::Bytes& data) const
{
    if (Wrapper::instance()->CryptHashData(m_handle, data.data(), static_cast<Dword>(data.size()), 0) == 0) {
        handleError();
    }
}

zs::Bytes Hash::param(Dword number, Dword flags) const
{
    Dword length = 0;
    if (Wrapper::instance()->CryptGetHashParam(m_handle, number, nullptr, &length, flags) == 0) {
        handleError();
    }
    zs::Bytes data(length, 0);
    Dword filled = length;
    if (Wrapper::instance()->CryptGetHashParam(m_handle, number, data.data(), &filled, flags) == 0) {
        handleError();
    }
    return data;
}

void Hash::setParam(Dword number, const uint8_t* data, Dword flags) const
{
    if (Wrapper::instance()->CryptSetHashParam(m_handle, number, data, flags) == 0) {
        handleError();
    }
}

zs::Bytes Hash::sign() const
{
    Dword length = 0;
    Dword spec = AT_SIGNATURE;
    if (Wrapper::instance()->CryptSignHashA(m_handle, spec, nullptr, 0, nullptr, &length) == 0) {
        spec = AT_KEYEXCHANGE;
    }
    if (Wrapper::instance()->CryptSignHashA(m_handle, spec, nullptr, 0, nullptr, &length) == 0) {
        handleError();
    }
    zs::Bytes signature(length, 0);
    Dword filled = length;
    if (Wrapper::instance()->CryptSignHashA(m_handle, spec, nullptr, 0, signature.data(), &filled) == 0) {
        handleError();
    }
    return signature;
}

} // namespace capi
