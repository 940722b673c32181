#pragma once
// The cipher of the file key store: GOST 28147-89 counter mode with an optional 4-byte GOST 28147-89
// MAC, keyed from raw key material, from a salt and a password, or from a key name and a password.

#include <exception>
#include <string_view>

#include "common/StringUtils.h"

// Each character as one big-endian 16-bit unit (UTF-16BE; the low 16 bits of a wide character).
zs::Bytes getPasswordData(std::wstring_view text);

enum CRYPT_DIRECT { ENCRYPT = 0, DECRYPT = 1 };

// The MAC of decrypted data does not match ("CP-009004", looked up at each what()).
class FileKeyStoreCheckSumError : public std::exception
{
public:
    const char* what() const noexcept override;
};

class FileKeyStoreShielder
{
public:
    // Key from bytes 0-31, IV from 32-39, MAC key from 40 on; fewer than 40 bytes throw
    // std::invalid_argument ("CP-009002").
    explicit FileKeyStoreShielder(const zs::Bytes& keyMaterial);
    // Key, MAC key and IV derived from the salt (at least 32 bytes) and the password.
    FileKeyStoreShielder(const zs::Bytes& salt, std::wstring_view password);
    // Key = GOST R 34.11-94 of name and password (UTF-16BE), IV = RECORD_IV, no MAC.
    FileKeyStoreShielder(std::string_view keyName, std::wstring_view password);
    ~FileKeyStoreShielder();
    FileKeyStoreShielder(const FileKeyStoreShielder&) = delete;
    FileKeyStoreShielder& operator=(const FileKeyStoreShielder&) = delete;

    // Counter mode from the IV anew at every call. With a MAC key, encryption appends the MAC of the
    // plaintext and decryption checks and strips it (FileKeyStoreCheckSumError). Input shorter than
    // 4 bytes throws std::invalid_argument ("CP-009002") in either direction.
    zs::Bytes crypt(const zs::Bytes& data, CRYPT_DIRECT direct) const;

    // 32 bytes from salt, password and tag: one GOST R 34.11-94 pass over the repeated password
    // bytes, the repeated salt and the tag, then 1024 passes over the result. A salt shorter than
    // 32 bytes throws std::invalid_argument ("CP-009003").
    static zs::Bytes produceKeyMaterial(const zs::Bytes& salt, std::wstring_view password,
                                        const zs::Bytes& tag);
    // The bytes repeated and cut at the next multiple of 32 not below their length.
    static zs::Bytes concatenateCopies(const zs::Bytes& data);

    // Format constants: a writer and a reader of a container must agree on them.
    static const zs::Bytes HASH_START_VECTOR;
    static const zs::Bytes RECORD_IV;
    static const zs::Bytes KEY_TAG;
    static const zs::Bytes MAC_KEY_TAG;
    static const zs::Bytes IV_TAG;

private:
    zs::Bytes m_key;
    zs::Bytes m_macKey;
    zs::Bytes m_iv;
};
