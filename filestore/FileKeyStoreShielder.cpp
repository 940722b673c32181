#include "filestore/FileKeyStoreShielder.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "common/Encoding.h"
#include "common/Messages.h"
#include "pki/Gost28147Cipher.h"
#include "pki/Gost3411Hash.h"

namespace {

constexpr size_t BLOCK = 32;
constexpr size_t MAC_SIZE = 4;
constexpr int DERIVATION_ROUNDS = 1024;

zs::Bytes textBytes(std::string_view text)
{
    return zs::Bytes(text.begin(), text.end());
}

zs::Bytes twice(std::string_view text)
{
    zs::Bytes bytes = textBytes(text);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Every primitive here runs on the GOST R 34.11-94 test S-box set.
const Gost28147Params& sboxes()
{
    static const Gost28147Params params(GOST28147_PARAMS_HASH_TEST);
    return params;
}

zs::Bytes macOf(const zs::Bytes& data, const zs::Bytes& key)
{
    if (data.empty()) {
        // What the MAC core gives for an empty message; the wrapper refuses to compute it.
        return zs::Bytes(MAC_SIZE, 0);
    }
    Gost28147MAC mac(sboxes(), key);
    mac.update(data);
    return mac.dofinal();
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t size)
{
    uint8_t diff = 0;
    for (size_t i = 0; i < size; ++i) {
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

const zs::Bytes FileKeyStoreShielder::HASH_START_VECTOR = twice("MorvaneKeyStore!");
const zs::Bytes FileKeyStoreShielder::RECORD_IV = textBytes("KeyRecIV");
const zs::Bytes FileKeyStoreShielder::KEY_TAG = textBytes("Morvane key store: cipher key   ");
const zs::Bytes FileKeyStoreShielder::MAC_KEY_TAG = textBytes("Morvane key store: MAC key      ");
const zs::Bytes FileKeyStoreShielder::IV_TAG = textBytes("Morvane key store: counter IV   ");

zs::Bytes getPasswordData(std::wstring_view text)
{
    zs::Bytes bytes;
    bytes.reserve(text.size() * 2);
    for (const wchar_t c : text) {
        const auto unit = static_cast<uint16_t>(c);
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    return bytes;
}

const char* FileKeyStoreCheckSumError::what() const noexcept
{
    return cp::localization.text("CP-009004");
}

FileKeyStoreShielder::FileKeyStoreShielder(const zs::Bytes& keyMaterial)
{
    if (keyMaterial.size() < BLOCK + 8) {
        throw std::invalid_argument(cp::localization.text("CP-009002"));
    }
    m_key.assign(keyMaterial.begin(), keyMaterial.begin() + BLOCK);
    m_iv.assign(keyMaterial.begin() + BLOCK, keyMaterial.begin() + BLOCK + 8);
    m_macKey.assign(keyMaterial.begin() + BLOCK + 8, keyMaterial.end());
}

FileKeyStoreShielder::FileKeyStoreShielder(const zs::Bytes& salt, std::wstring_view password)
    : m_key(produceKeyMaterial(salt, password, KEY_TAG)),
      m_macKey(produceKeyMaterial(salt, password, MAC_KEY_TAG))
{
    zs::Bytes iv = produceKeyMaterial(salt, password, IV_TAG);
    m_iv.assign(iv.begin(), iv.begin() + 8);
    zs::secureZero(&iv);
}

FileKeyStoreShielder::FileKeyStoreShielder(std::string_view keyName, std::wstring_view password)
    : m_iv(RECORD_IV)
{
    std::wstring name = encoding::utf8_to_utf16(keyName);
    zs::Bytes input = getPasswordData(name);
    zs::Bytes secret = getPasswordData(password);
    input.insert(input.end(), secret.begin(), secret.end());
    m_key = gost3411Digest(input);
    std::reverse(m_key.begin(), m_key.end());
    zs::secureZero(&input);
    zs::secureZero(&secret);
    zs::secureZero(&name);
}

FileKeyStoreShielder::~FileKeyStoreShielder()
{
    zs::secureZero(&m_key);
    zs::secureZero(&m_macKey);
    zs::secureZero(&m_iv);
}

zs::Bytes FileKeyStoreShielder::crypt(const zs::Bytes& data, CRYPT_DIRECT direct) const
{
    if (data.size() < MAC_SIZE) {
        throw std::invalid_argument(cp::localization.text("CP-009002"));
    }
    const bool withMac = !m_macKey.empty();
    Gost28147CTR ctr(sboxes(), m_iv, m_key);
    if (!withMac) {
        return ctr.crypt(data);
    }
    if (direct == ENCRYPT) {
        zs::Bytes out = ctr.crypt(data);
        const zs::Bytes mac = macOf(data, m_macKey);
        out.insert(out.end(), mac.begin(), mac.end());
        return out;
    }
    const zs::Bytes cipher(data.begin(), data.end() - MAC_SIZE);
    zs::Bytes plain = ctr.crypt(cipher);
    const zs::Bytes mac = macOf(plain, m_macKey);
    if (!sameBytes(mac.data(), data.data() + cipher.size(), MAC_SIZE)) {
        zs::secureZero(&plain);
        throw FileKeyStoreCheckSumError();
    }
    return plain;
}

zs::Bytes FileKeyStoreShielder::produceKeyMaterial(const zs::Bytes& salt, std::wstring_view password,
                                                   const zs::Bytes& tag)
{
    if (salt.size() < BLOCK) {
        throw std::invalid_argument(cp::localization.text("CP-009003"));
    }
    zs::Bytes secret = getPasswordData(password);
    zs::Bytes passwordCopies = concatenateCopies(secret);
    zs::secureZero(&secret);
    Gost3411 hash(sboxes(), HASH_START_VECTOR);
    hash.update(passwordCopies);
    zs::secureZero(&passwordCopies);
    hash.update(concatenateCopies(salt));
    hash.update(tag);
    // H as stored, least significant byte first: the BIG form reversed.
    zs::Bytes h = hash.dofinal(Endian::LITTLE);
    for (int round = 0; round < DERIVATION_ROUNDS; ++round) {
        hash.update(h);
        zs::Bytes next = hash.dofinal(Endian::LITTLE);
        zs::secureZero(&h);
        h = std::move(next);
    }
    return h;
}

zs::Bytes FileKeyStoreShielder::concatenateCopies(const zs::Bytes& data)
{
    if (data.empty()) {
        return {};
    }
    const size_t size = (data.size() + BLOCK - 1) / BLOCK * BLOCK;
    zs::Bytes result;
    result.reserve(size);
    while (result.size() < size) {
        const size_t piece = std::min(data.size(), size - result.size());
        result.insert(result.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(piece));
    }
    return result;
}
