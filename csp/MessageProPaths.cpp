#include "csp/MessageProPaths.h"

#include <stdexcept>

#include "common/Encoding.h"

namespace mespro {

namespace {

constexpr std::string_view RUTOKEN_PKCS11_ROOT = "pkcs11:\\rtpkcs11ecp";
constexpr std::string_view RUTOKEN_PKCS11_KEY_FILE = "00000001.key";
constexpr std::string_view PKCS11_PREFIX = "pkcs11:\\";

// Until none is left, so that a replacement that forms another occurrence is replaced too ("///"
// becomes "/"). Each step builds a new string: GCC 12 at -O3 takes the in-place replace for an
// overlapping copy.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
        std::string replaced;
        replaced.reserve(text.size() - from.size() + to.size());
        replaced.append(text, 0, at).append(to).append(text, at + from.size());
        text.swap(replaced);
    }
}

bool isRutokenPkcs11Root(std::string_view path)
{
    return path == RUTOKEN_PKCS11_ROOT || (path.size() == RUTOKEN_PKCS11_ROOT.size() + 1 &&
                                           path.starts_with(RUTOKEN_PKCS11_ROOT) && path.back() == '\\');
}

} // namespace

std::string makePasswordId(std::string path)
{
    replaceAll(path, "\\", "/");
    replaceAll(path, "//", "/");
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return encoding::sys_to_utf8(path);
}

std::string makeKeyPath(const std::vector<std::string>& parts, uint8_t k)
{
    const size_t count = k < parts.size() ? parts.size() - k : parts.size();
    std::string result;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            result += '/';
        result += parts[i];
    }
    return result;
}

std::string makePsePath(std::string_view type, uint16_t number)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string result(type);
    result += type.starts_with("pkcs11") ? "\\" : ":\\";
    for (int shift = 12; shift >= 0; shift -= 4)
        result += HEX[(number >> shift) & 0xF];
    return result;
}

std::string pkcs11RootPsePath(std::string_view path)
{
    if (isRutokenPkcs11Root(path))
        return std::string(path);
    if (path.size() < PKCS11_PREFIX.size())
        throw std::out_of_range("PKCS#11 PSE path too short");
    std::string_view rest = path.substr(PKCS11_PREFIX.size());
    rest = rest.substr(0, rest.find('\\'));
    return std::string(PKCS11_PREFIX) + std::string(rest);
}

std::string formPsePath(std::string_view path)
{
    if (!isRutokenPkcs11Root(path))
        return std::string(path);
    std::string result(path);
    if (result.back() != '\\')
        result += '\\';
    return result + std::string(RUTOKEN_PKCS11_KEY_FILE);
}

bool isPkcs11Token(std::string_view path)
{
    return path.starts_with("pkcs11");
}

bool isToken(std::string_view path)
{
    for (std::string_view type : TOKEN_TYPES)
        if (path.starts_with(type))
            return true;
    return false;
}

} // namespace mespro
