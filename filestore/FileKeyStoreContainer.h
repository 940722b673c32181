#pragma once
// The container file of a file key store: a random salt, the key block (72 bytes of fresh key
// material under keys derived from the salt and a fixed password, with its MAC) and the body (the
// store's XML followed by one zero byte, under that key material, with its MAC). The fixed password
// makes the file readable to anyone who has it: the keys' own passwords protect their private parts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "filestore/FileKeyRecord.h"

// What a container holds: the CRC2_RAND value, carried through unread, and the key records in
// file order.
class FileKeyStoreShielder;

struct FileKeyStoreContent
{
    zs::Bytes crc2Rand;
    std::vector<std::shared_ptr<FileKeyRecord>> records;
};

class FileKeyStoreContainer
{
public:
    using KeyMap = std::map<std::string, std::shared_ptr<KeyRecord>>;

    static constexpr uint64_t MIN_SIZE = 112;
    static constexpr uint64_t MAX_SIZE = 1048576;
    static constexpr size_t SALT_SIZE = 32;
    static constexpr size_t KEY_BLOCK_END = 108; // salt, key material (72) and its MAC (4)
    // The password of every container's key block.
    static constexpr std::wstring_view DEFAULT_PASS = L"305982";

    // Old container versions by their first 8 bytes.
    static bool isVersion_1_1(const zs::Bytes& file);
    static bool isVersion_2_0_1(const zs::Bytes& file);
    static bool isVersion_2_0_6(const zs::Bytes& file);
    static bool isVersion_2_0_13(const zs::Bytes& file);
    // True when the key block decrypts under the password with a correct MAC.
    static bool isVersion_2_0_19(const zs::Bytes& file, std::wstring_view password);
    // OldVersionFileKeyStoreError for an old version, NotFileKeyStoreError for anything but a
    // current container under DEFAULT_PASS.
    static void checkVersion(const zs::Bytes& file);

    // The body plaintext (XML and its zero byte; secret, the caller zeroises it). A MAC mismatch
    // throws FileKeyStoreCheckSumError, a file too short for the layout std::invalid_argument
    // ("CP-009002").
    static zs::Bytes decode(const zs::Bytes& file, std::wstring_view password);
    // The same with the key block's cipher already derived from the file's salt and the password.
    static zs::Bytes decode(const zs::Bytes& file, const FileKeyStoreShielder& keyBlock);
    // The whole file for the body plaintext, with a new salt and new key material.
    static zs::Bytes encode(const zs::Bytes& body, std::wstring_view password);

    // The body plaintext of the records of the map (in map order, so by alias byte-wise) and the
    // CRC2_RAND value (left out when empty).
    static zs::Bytes data(const KeyMap& keys, const zs::Bytes& crc2Rand);
    // Reads a body: XMLParseError for bad XML, the record errors of FileKeyRecord, and
    // std::invalid_argument ("ZS-0005") for a CRC2_RAND that is not hexadecimal.
    static FileKeyStoreContent parse(const zs::Bytes& body, std::string_view path);

    // Reads, checks, decodes and parses the file (bounds MIN_SIZE to MAX_SIZE).
    static FileKeyStoreContent read(std::string_view path);
    // Replaces the file atomically; a new file is readable by its owner only.
    static void write(std::string_view path, const KeyMap& keys, const zs::Bytes& crc2Rand);
};
