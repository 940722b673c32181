#pragma once
// Password ids and the path grammar of MessagePro PSEs: a folder on disk, or a token path that
// begins with one of TOKEN_TYPES ("rutoken:\0001", "pkcs11:\rtpkcs11ecp\00000001.key").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mespro {

inline constexpr std::array<std::string_view, 4> TOKEN_TYPES = {"rutoken", "etoken", "iKey", "pkcs11"};

// Backslashes become "/", runs of "/" one "/", a trailing "/" is dropped; the result in UTF-8.
std::string makePasswordId(std::string path);

// The first (parts - k) parts joined with "/"; all of them when k is not below the count.
std::string makeKeyPath(const std::vector<std::string>& parts, uint8_t k);

// Type, separator ("\" for pkcs11 types, ":\" otherwise) and n as four upper-case hex digits.
std::string makePsePath(std::string_view type, uint16_t number);

// The root "pkcs11:\<name>" of a PKCS#11 PSE path; std::out_of_range for a path shorter than "pkcs11:\".
std::string pkcs11RootPsePath(std::string_view path);

// The key-file path of the Rutoken PKCS#11 root; other paths unchanged.
std::string formPsePath(std::string_view path);

bool isPkcs11Token(std::string_view path);

// True when the path begins with a word of TOKEN_TYPES (case-sensitive).
bool isToken(std::string_view path);

} // namespace mespro
