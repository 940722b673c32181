#pragma once
// Stateless text and byte helpers shared by the whole library.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

using Bytes = std::vector<uint8_t>;

namespace detail {

inline std::string_view asView(const char* s) { return s ? std::string_view(s) : std::string_view(); }
inline std::string_view asView(char* s) { return asView(static_cast<const char*>(s)); }
inline std::string_view asView(std::string_view s) { return s; }
inline std::string_view asView(const std::string& s) { return s; }

std::string replaceArgs(std::string_view format, const std::string_view* args, size_t count);

} // namespace detail

// Fills "%1", "%2", ... of a message text with the arguments in one left-to-right pass:
// inserted text is never scanned again. A placeholder is '%' and one digit, so "%1" also
// matches the start of "%10"; placeholders without an argument stay as they are.
template <typename... Args>
std::string replace(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return std::string(format);
    } else {
        const std::string_view views[] = {detail::asView(args)...};
        return detail::replaceArgs(format, views, sizeof...(Args));
    }
}

// Overwrites the bytes with zeros through stores the compiler may not drop, then empties the vector.
void secureZero(Bytes* bytes);
void secureZero(void* data, size_t size);
void secureZero(std::string* text);
void secureZero(std::wstring* text);

// Character i of the text XORed with mask character (i mod mask length); its own inverse.
std::wstring mask(std::wstring_view text, std::wstring_view mask);

} // namespace zs
