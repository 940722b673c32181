#include <algorithm>
#include <string>

#include "common/Encoding.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

namespace {

constexpr Dword PP_ENUMREADERS = 114;
constexpr Dword CRYPT_FIRST = 1;
constexpr Dword CRYPT_NEXT = 0;
constexpr int MAX_READERS = 10000;
constexpr PROV_TYPE READERS_TYPE = 75;

} // namespace

std::string readerNameOfEntry(const zs::Bytes& entry)
{
    const auto first = std::find(entry.begin(), entry.end(), 0);
    if (first == entry.end()) {
        return {};
    }
    const auto second = std::find(first + 1, entry.end(), 0);
    return encoding::cp1251_to_utf8(std::string(first + 1, second));
}

std::vector<std::string> availableReaders() noexcept
{
    std::vector<std::string> readers;
    try {
        const Provider provider({}, READERS_TYPE, CRYPT_VERIFYCONTEXT);
        Dword size = 0;
        if (Wrapper::instance()->CryptGetProvParam(provider.get(), PP_ENUMREADERS, nullptr, &size,
                                                   CRYPT_FIRST) == 0 ||
            size == 0) {
            return readers;
        }
        for (int i = 0; i < MAX_READERS; ++i) {
            zs::Bytes entry(size, 0);
            Dword filled = size;
            if (Wrapper::instance()->CryptGetProvParam(provider.get(), PP_ENUMREADERS, entry.data(), &filled,
                                                       readers.empty() ? CRYPT_FIRST : CRYPT_NEXT) == 0) {
                handleError(); // the normal end: no more entries
            }
            readers.push_back(readerNameOfEntry(entry));
        }
    } catch (...) {
        // Whatever was listed stands; callers never see an error.
    }
    return readers;
}

std::string formatVersion(const zs::Bytes& bytes)
{
    std::string text;
    for (const uint8_t byte : bytes) {
        if (byte == 0 && !text.empty()) {
            continue;
        }
        text = std::to_string(byte) + (text.empty() ? "" : "." + text);
    }
    return text;
}

std::string version(PROV_TYPE type)
{
    zs::Bytes bytes;
    {
        const Provider provider({}, type, CRYPT_VERIFYCONTEXT);
        bytes = provider.param(PP_VERSION, 0);
    }
    return formatVersion(bytes);
}

} // namespace capi
