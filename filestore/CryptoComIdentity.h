#pragma once
// Identification of the CryptoCom library file and of its entropy library by their GOST R 34.11-94
// digests. This tells which supported build was loaded; it is no protection, since the file was
// found through the search path and its constructors already ran when it is digested.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ccom {

// Version tags of the supported builds, in the order of the expected digests.
inline constexpr std::array<std::string_view, 5> LIBRARY_TAGS = {"ccom35", "ccom34", "ccom33_40_41",
                                                                 "ccom341", "ccom33"};

inline constexpr uint64_t LIBRARY_MIN_SIZE = 0x100000;
inline constexpr uint64_t LIBRARY_MAX_SIZE = 0x500000;

// Upper-case hexadecimal GOST R 34.11-94 digests: one per tag and the entropy library's. The
// build's values come from the build settings MORVANE_CCOM_DIGESTS (five, comma-separated) and
// MORVANE_SCBRNG_DIGEST; an empty value matches no file.
struct ExpectedDigests
{
    std::array<std::string, 5> library;
    std::string entropy;
};

ExpectedDigests expectedDigests();
// Test seam: replaces the build's values until resetExpectedDigests. Safe from any thread.
void setExpectedDigests(const ExpectedDigests& digests);
void resetExpectedDigests();

// Digest of the whole file as 64 upper-case hexadecimal characters. Size bounds as in
// filesys::readFile (0 = none): "ZS-0010" / "ZS-0011" before anything is digested.
std::string fileDigest(std::string_view path, uint64_t minSize, uint64_t maxSize);

// Tag of the library file at the path, read within the size bounds; a digest matching none of
// the expected ones throws CryptoComError 100 naming libraryName.
std::string identifyLibrary(std::string_view path, std::string_view libraryName);

// Whether the entropy library file at the path is the supported build (no size bounds).
bool isExpectedEntropyLibrary(std::string_view path);

} // namespace ccom
