// File key store containers. Input starting with '<' is taken as a decrypted body, anything else
// as a whole container file (the MAC keeps random files out of the body, so bodies get their own
// path). A file's first 32 bytes, its salt, are read as the salt of the seed container "golden":
// the key block's cipher is derived from salt and password once (three times 1025 hash passes, the
// bulk of a run otherwise) and the rest of the file is what varies. Allowed errors of a file:
// FileKeyStoreCheckSumError, std::invalid_argument ("CP-009002"), then the body's. Allowed errors of
// a body: XMLParseError, std::invalid_argument (numbers, hexadecimal), std::out_of_range,
// UnsupportedAlgorithm, Gost3410ECParamsUnknown; writing it again: Gost3410ECParamsUnsupported,
// Gost3410ECParamsEmpty. A body that was written again must read back with the same keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "filestore/FileKeyStoreContainer.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Gost3410ECParamsRecord.h"

namespace {

void body(const zs::Bytes& bytes)
{
    FileKeyStoreContent content;
    try {
        content = FileKeyStoreContainer::parse(bytes, "path");
    } catch (const XMLParseError&) {
        return;
    } catch (const std::invalid_argument&) {
        return;
    } catch (const std::out_of_range&) {
        return;
    } catch (const UnsupportedAlgorithm&) {
        return;
    } catch (const Gost3410ECParamsUnknown&) {
        return;
    }
    FileKeyStoreContainer::KeyMap keys;
    for (const auto& record : content.records) {
        keys[record->alias()] = record;
    }
    zs::Bytes again;
    try {
        again = FileKeyStoreContainer::data(keys, content.crc2Rand);
    } catch (const Gost3410ECParamsUnsupported&) {
        return;
    } catch (const Gost3410ECParamsEmpty&) {
        return;
    }
    const FileKeyStoreContent back = FileKeyStoreContainer::parse(again, "path");
    std::set<std::string> aliases;
    for (const auto& record : back.records) {
        aliases.insert(record->alias());
    }
    if (back.crc2Rand != content.crc2Rand || back.records.size() != keys.size() ||
        aliases.size() != keys.size()) {
        std::abort();
    }
}

// The salt of the seed container "golden".
const zs::Bytes SALT = {0x6a, 0x9b, 0x67, 0x5c, 0x9f, 0xbc, 0x2e, 0xe1, 0x5a, 0xe2, 0x14, 0x10, 0x93, 0xfb, 0x68, 0x72,
                        0x13, 0x09, 0x22, 0x6d, 0xe1, 0x9b, 0xae, 0x38, 0xe0, 0x40, 0xa2, 0xdf, 0x73, 0xd7, 0x35, 0xbc};

void file(const zs::Bytes& bytes)
{
    (void)FileKeyStoreContainer::isVersion_1_1(bytes);
    (void)FileKeyStoreContainer::isVersion_2_0_1(bytes);
    (void)FileKeyStoreContainer::isVersion_2_0_6(bytes);
    (void)FileKeyStoreContainer::isVersion_2_0_13(bytes);
    static const FileKeyStoreShielder keyBlock(SALT, FileKeyStoreContainer::DEFAULT_PASS);
    zs::Bytes salted = SALT;
    salted.insert(salted.end(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), SALT.size())),
                  bytes.end());
    zs::Bytes plain;
    try {
        plain = FileKeyStoreContainer::decode(salted, keyBlock);
    } catch (const FileKeyStoreCheckSumError&) {
        return;
    } catch (const std::invalid_argument&) {
        return;
    }
    body(plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes bytes(data, data + size);
    if (!bytes.empty() && bytes[0] == '<') {
        body(bytes);
    } else {
        file(bytes);
    }
    return 0;
}
