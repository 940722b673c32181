#include "csp/CryptoApiProvider.h"

#include <algorithm>
#include <vector>

#include "common/Encoding.h"
#include "common/Messages.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

namespace {

constexpr Dword NTE_KEYSET_ENTRY_BAD = 0x8009001A;
constexpr Dword NTE_BAD_KEYSET_PARAM = 0x8009001F;

// A create that fails on the medium names it: the reader of a fully qualified name
// ("\\.\READER\container"), otherwise the name as given.
[[noreturn]] void throwMediumNotConnected(Dword code, std::string_view container)
{
    const std::vector<std::string> parts = zs::splitVector(container, '\\', false, false);
    const std::string medium = parts.size() >= 3 ? parts[1] : std::string(container);
    throw Error(code, zs::replace(localization.get("CAPI-000023"), medium));
}

} // namespace

Provider::Provider(std::string_view container, PROV_TYPE type, Dword flags)
{
    const std::string name = container.empty() ? std::string() : encoding::utf8_to_cp1251(container);
    const bool acquired =
        Wrapper::instance()->CryptAcquireContextA(&m_handle, container.empty() ? nullptr : name.c_str(),
                                                  nullptr, type, flags) != 0;
    if (!acquired) {
        m_handle = 0;
        if (flags == CRYPT_NEWKEYSET) {
            const Dword code = Wrapper::instance()->GetLastError();
            if (code == NTE_KEYSET_ENTRY_BAD || code == NTE_BAD_KEYSET_PARAM) {
                throwMediumNotConnected(code, container);
            }
            throwError(code);
        }
        handleError();
    }
}

Provider::~Provider()
{
    if (m_handle != 0) {
        try {
            Wrapper::instance()->CryptReleaseContext(m_handle, 0);
        } catch (...) {
        }
    }
}

zs::Bytes Provider::param(Dword number, Dword flags) const
{
    Dword length = 0;
    if (Wrapper::instance()->CryptGetProvParam(m_handle, number, nullptr, &length, flags) == 0) {
        handleError();
    }
    zs::Bytes data(length, 0);
    Dword filled = length;
    if (Wrapper::instance()->CryptGetProvParam(m_handle, number, data.data(), &filled, flags) == 0) {
        handleError();
    }
    return data;
}

std::string textUpToZero(const zs::Bytes& bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

std::string Provider::stringParam(Dword number, Dword flags) const
{
    return textUpToZero(param(number, flags));
}

std::string Provider::vendor() const
{
    const std::string name = stringParam(PP_NAME, 0);
    return name.substr(0, name.find(' '));
}

void Provider::setParam(Dword number, const uint8_t* data, Dword flags) const
{
    if (Wrapper::instance()->CryptSetProvParam(m_handle, number, data, flags) == 0) {
        handleError();
    }
}

} // namespace capi
