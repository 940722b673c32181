#include "common/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>

#include "common/Encoding.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace zs {

namespace detail {

std::string replaceArgs(std::string_view format, const std::string_view* args, size_t count)
{
    std::string result;
    result.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const size_t index = static_cast<size_t>(format[i + 1] - '1');
            if (index < count) {
                result.append(args[index]);
                ++i;
                continue;
            }
        }
        result.push_back(c);
    }
    return result;
}

} // namespace detail

void secureZero(void* data, size_t size)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

void secureZero(Bytes* bytes)
{
    if (bytes == nullptr) {
        return;
    }
    secureZero(bytes->data(), bytes->size());
    bytes->clear();
}

void secureZero(std::string* text)
{
    if (text == nullptr) {
        return;
    }
    secureZero(text->data(), text->size());
    text->clear();
}

void secureZero(std::wstring* text)
{
    if (text == nullptr) {
        return;
    }
    secureZero(text->data(), text->size() * sizeof(wchar_t));
    text->clear();
}

std::wstring mask(std::wstring_view text, std::wstring_view maskText)
{
    std::wstring result(text);
    if (maskText.empty()) {
        return result;
    }
    for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<wchar_t>(result[i] ^ maskText[i % maskText.size()]);
    }
    return result;
}

} // namespace zs

namespace zs {

namespace {

std::string_view untilZero(std::string_view text)
{
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::string_view trimView(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && isspacesymb(static_cast<uint8_t>(text[begin]))) {
        ++begin;
    }
    size_t end = text.size();
    while (end > begin && isspacesymb(static_cast<uint8_t>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace

bool isspacesymb(int c)
{
    return c >= 1 && c <= 32;
}

std::string ltrim(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && isspacesymb(static_cast<uint8_t>(text[begin]))) {
        ++begin;
    }
    return std::string(text.substr(begin));
}

std::string rtrim(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && isspacesymb(static_cast<uint8_t>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string trim(std::string_view text)
{
    return std::string(trimView(text));
}

std::vector<std::string> splitVector(std::string_view text, char separator, bool trimItems, bool unique)
{
    text = untilZero(text);
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view item = text.substr(start, end - start);
        const std::string_view trimmed = trimView(item);
        if (!trimmed.empty()) {
            std::string stored(trimItems ? trimmed : item);
            if (!unique || std::find(result.begin(), result.end(), stored) == result.end()) {
                result.push_back(std::move(stored));
            }
        }
        start = end + 1;
    }
    return result;
}

bool splitKeyValue(std::string_view text, std::string& key, std::string& value, char separator,
                   bool trimParts)
{
    const size_t pos = text.find(separator);
    if (text.empty() || pos == std::string_view::npos) {
        return false;
    }
    const std::string_view k = text.substr(0, pos);
    const std::string_view v = text.substr(pos + 1);
    key = trimParts ? trim(k) : std::string(k);
    value = trimParts ? trim(v) : std::string(v);
    return true;
}

std::map<std::string, std::string> splitMap(std::string_view text, char separator, bool trimParts)
{
    text = untilZero(text);
    std::map<std::string, std::string> result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string key;
        std::string value;
        if (splitKeyValue(text.substr(start, end - start), key, value, separator, trimParts)) {
            result[std::move(key)] = std::move(value);
        }
        start = end + 1;
    }
    return result;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string result;
    if (texts.empty()) {
        return result;
    }
    result.reserve(textSize(texts) + (texts.size() - 1) * separator.size());
    result.append(texts.front());
    for (size_t i = 1; i < texts.size(); ++i) {
        result.append(separator);
        result.append(texts[i]);
    }
    return result;
}

uint64_t textSize(const std::vector<std::string>& texts)
{
    uint64_t size = 0;
    for (const auto& text : texts) {
        size += text.size();
    }
    return size;
}

std::string addLeadingZeros(std::string_view text, uint64_t length)
{
    if (length <= text.size()) {
        return std::string(text);
    }
    std::string result(static_cast<size_t>(length - text.size()), '0');
    result.append(text);
    return result;
}

Bytes deleteLeadingZeros(const Bytes& bytes)
{
    if (bytes.empty()) {
        return {};
    }
    size_t first = 0;
    while (first + 1 < bytes.size() && bytes[first] == 0) {
        ++first;
    }
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
}

void changeByteOrder(uint8_t* data, size_t size)
{
    if (data == nullptr) {
        return;
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        std::swap(data[i], data[i + 1]);
    }
}

uint64_t countStringOccurrences(std::string_view text, std::string_view pattern)
{
    if (pattern.empty()) {
        return 0;
    }
    uint64_t count = 0;
    size_t pos = text.find(pattern);
    while (pos != std::string_view::npos) {
        ++count;
        pos = text.find(pattern, pos + pattern.size());
    }
    return count;
}

bool isContainCyrillic(std::string_view text)
{
    for (const char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == 0xD0 || b == 0xD1 || (b >= 0x80 && b <= 0xBF)) {
            return true;
        }
    }
    return false;
}

std::string currentTime(std::string_view format)
{
    const std::string fmt(untilZero(format));
    if (fmt.empty()) {
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &now) != 0) {
        return {};
    }
#else
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
#endif
    // strftime gives 0 both for a result that does not fit and for an empty result: retry with a
    // larger buffer a few times before taking the result as empty.
    for (size_t capacity = 256; capacity <= 16384; capacity *= 4) {
        std::string buffer(capacity, '\0');
        const size_t written = std::strftime(buffer.data(), buffer.size(), fmt.c_str(), &local);
        if (written > 0) {
            buffer.resize(written);
            return buffer;
        }
    }
    return {};
}

#if defined(_WIN32)
std::string userName()
{
    // UNLEN + 1.
    std::wstring buffer(257, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!GetUserNameW(buffer.data(), &size)) {
        throw std::runtime_error("get user name error");
    }
    // The size counts the terminating zero.
    buffer.resize(size > 0 ? size - 1 : 0);
    return encoding::utf16_to_utf8(buffer);
}
#else
std::string userName()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    int rc = 0;
    while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) {
        throw std::runtime_error("get user name error");
    }
    return found->pw_name;
}
#endif

} // namespace zs
