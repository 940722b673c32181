// MessagePro paths as the user and the library's password requests give them: password ids, key-id
// candidates and the PKCS#11 root. Only std::out_of_range (a pkcs11 root path shorter than its
// prefix) may come out. An id holds no "\", no "//" and no trailing "/", and is its own id; every
// candidate of an id without blanks or control characters (the split trims those from its parts)
// is a prefix of it without its leading "/".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/StringUtils.h"
#include "csp/MessageProPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);

    const std::string id = mespro::makePasswordId(path);
    if (id.find('\\') != std::string::npos || id.find("//") != std::string::npos ||
        (!id.empty() && id.back() == '/') || mespro::makePasswordId(id) != id) {
        __builtin_trap();
    }
    const auto parts = zs::splitVector(id, '/', false, false);
    const std::string bare = id.starts_with('/') ? id.substr(1) : id;
    const bool plain =
        std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
    for (size_t k = 0; plain && k < parts.size() && k < 256; ++k) {
        if (!bare.starts_with(mespro::makeKeyPath(parts, static_cast<uint8_t>(k))))
            __builtin_trap();
    }

    try {
        const std::string root = mespro::pkcs11RootPsePath(path);
        if (!root.starts_with("pkcs11:\\"))
            __builtin_trap();
    } catch (const std::out_of_range&) {
        if (path.size() >= 8)
            __builtin_trap();
    }
    (void)mespro::formPsePath(path);
    (void)mespro::isToken(path);
    return 0;
}
