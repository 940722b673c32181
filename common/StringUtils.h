#pragma once
// Stateless text and byte helpers shared by the whole library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

using Bytes = std::vector<uint8_t>;

// Byte-wise order, a prefix first: the key order of ordered containers of Bytes. (Spelt out rather
// than std::less of the vectors, whose inlined three-way comparison GCC 12 at -O3 takes for a
// memcmp past the largest object.)
struct BytesOrder
{
    bool operator()(const Bytes& a, const Bytes& b) const
    {
        const size_t common = std::min(a.size(), b.size());
        const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
        return order < 0 || (order == 0 && a.size() < b.size());
    }
};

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

// Whitespace is exactly the bytes 1..32: control characters and the space.
bool isspacesymb(int c);
std::string ltrim(std::string_view text);
std::string rtrim(std::string_view text);
std::string trim(std::string_view text);

// Items between separators, read up to the first zero byte; items blank after trimming are skipped.
// trimItems stores the trimmed form; unique keeps only the first of equal items.
std::vector<std::string> splitVector(std::string_view text, char separator, bool trimItems, bool unique);

// Splits at the first separator; false (outputs untouched) for an empty text or one without it.
bool splitKeyValue(std::string_view text, std::string& key, std::string& value, char separator,
                   bool trimParts);

// Lines (cut at '\n', read up to the first zero byte) of key/value pairs; later keys win.
std::map<std::string, std::string> splitMap(std::string_view text, char separator, bool trimParts);

std::string join(const std::vector<std::string>& texts, std::string_view separator);
uint64_t textSize(const std::vector<std::string>& texts);

// Pads with '0' on the left up to length; never shortens.
std::string addLeadingZeros(std::string_view text, uint64_t length);
// Drops leading zero bytes but keeps at least the last byte.
Bytes deleteLeadingZeros(const Bytes& bytes);
// Swaps the two bytes of each 16-bit unit in place; a last odd byte stays.
void changeByteOrder(uint8_t* data, size_t size);

// Non-overlapping occurrences; an empty pattern gives 0.
uint64_t countStringOccurrences(std::string_view text, std::string_view pattern);

// Byte-wise: true when any byte is 0xD0, 0xD1 or 0x80..0xBF, so any non-ASCII UTF-8 text counts.
bool isContainCyrillic(std::string_view text);

// Local time formatted by strftime (format read up to its first zero byte).
std::string currentTime(std::string_view format);

// Name of the effective user; std::runtime_error "get user name error" when it has no entry.
std::string userName();

// Overwrites the bytes with zeros through stores the compiler may not drop, then empties the vector.
void secureZero(Bytes* bytes);
void secureZero(void* data, size_t size);
void secureZero(std::string* text);
void secureZero(std::wstring* text);

// Character i of the text XORed with mask character (i mod mask length); its own inverse.
std::wstring mask(std::wstring_view text, std::wstring_view mask);

} // namespace zs
