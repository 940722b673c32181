#pragma once
// Owner of one CryptoAPI provider context, opened on a key container or on none.

#include <memory>
#include <string>
#include <string_view>

#include "common/DynamicLibrary.h"
#include "common/StringUtils.h"
#include "csp/CryptoApiAlgorithms.h"
#include "csp/CryptoApiError.h"

namespace capi {

class Provider
{
public:
    // No context: the handle is 0 and nothing is released.
    Provider() = default;
    // Flags: 0 open, 8 create, 0x10 delete, 0xF0000000 no container. An empty name is passed as
    // null. Creating on a missing or unplugged medium names the medium in the error.
    Provider(std::string_view container, PROV_TYPE type, Dword flags);
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    ProvHandle get() const { return m_handle; }

    // Bytes of a provider parameter, as long as the CSP first reports (zeros at the end kept).
    zs::Bytes param(Dword number, Dword flags) const;
    // The parameter up to its first zero byte.
    std::string stringParam(Dword number, Dword flags) const;
    // First word of the provider's name ("Crypto-Pro").
    std::string vendor() const;
    void setParam(Dword number, const uint8_t* data, Dword flags) const;

private:
    ProvHandle m_handle = 0;
};

// A context of a CSP's provider; a missing CSP library or an undefined provider type throws the
// CSP's own load error Missing instead, other errors pass.
template <typename Missing>
std::shared_ptr<Provider> acquireProvider(std::string_view container, PROV_TYPE type, Dword flags)
{
    try {
        return std::make_shared<Provider>(container, type, flags);
    } catch (const LoadLibraryError&) {
        throw Missing();
    } catch (const ProvTypeNotDef&) {
        throw Missing();
    }
}

// Text of a parameter buffer up to its first zero byte.
std::string textUpToZero(const zs::Bytes& bytes);

} // namespace capi
