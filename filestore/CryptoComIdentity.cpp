/*
 * Keeps the expected file digests, either built from compile-time settings on each call or taken
 * from a test override, and compares them with the GOST R 34.11-94 digest of a whole file.
 */
#include "filestore/CryptoComIdentity.h"

#include <mutex>
#include <optional>

#include "common/CodedErrors.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "common/StringUtils.h"
#include "pki/Gost3411Hash.h"

#ifndef MORVANE_CCOM_DIGESTS
#define MORVANE_CCOM_DIGESTS ""
#endif
#ifndef MORVANE_SCBRNG_DIGEST
#define MORVANE_SCBRNG_DIGEST ""
#endif

namespace ccom {

namespace {

std::mutex g_mutex;
std::optional<ExpectedDigests> g_override;

ExpectedDigests buildDigests()
{
    ExpectedDigests digests;
    // Values fill the five slots in tag order. Values beyond five are dropped, and slots without a
    // value stay empty, which isDigestText rejects.
    const std::vector<std::string> values = zs::splitVector(MORVANE_CCOM_DIGESTS, ',', true, false);
    for (size_t i = 0; i < values.size() && i < digests.library.size(); ++i) {
        digests.library[i] = values[i];
    }
    digests.entropy = MORVANE_SCBRNG_DIGEST;
    return digests;
}

bool isDigestText(const std::string& text)
{
    // Only the length is checked: a 32-byte digest gives 64 hex characters, and a setting of any
    // other length is treated as absent.
    return text.size() == 64;
}

} // namespace

ExpectedDigests expectedDigests()
{
    const std::lock_guard lock(g_mutex);
    // Returns a copy, so a caller keeps one consistent set even if an override changes meanwhile.
    return g_override ? *g_override : buildDigests();
}

void setExpectedDigests(const ExpectedDigests& digests)
{
    const std::lock_guard lock(g_mutex);
    g_override = digests;
}

void resetExpectedDigests()
{
    const std::lock_guard lock(g_mutex);
    g_override.reset();
}

std::string fileDigest(std::string_view path, uint64_t minSize, uint64_t maxSize)
{
    return conv::bytes_to_hex(gost3411Digest(filesys::readFile(path, minSize, maxSize)));
}

std::string identifyLibrary(std::string_view path, std::string_view libraryName)
{
    const std::string digest = fileDigest(path, LIBRARY_MIN_SIZE, LIBRARY_MAX_SIZE);
    const ExpectedDigests expected = expectedDigests();
    // The first tag in LIBRARY_TAGS whose expected digest matches wins.
    for (size_t i = 0; i < LIBRARY_TAGS.size(); ++i) {
        if (isDigestText(expected.library[i]) && digest == expected.library[i]) {
            return std::string(LIBRARY_TAGS[i]);
        }
    }
    throw CryptoComError(100, cp::localization.getUtf8("CP-007002", libraryName));
}

bool isExpectedEntropyLibrary(std::string_view path)
{
    const std::string expected = expectedDigests().entropy;
    // The expected value is tested first, so with no usable setting the file is never read and the
    // result is false.
    return isDigestText(expected) && fileDigest(path, 0, 0) == expected;
}

} // namespace ccom
