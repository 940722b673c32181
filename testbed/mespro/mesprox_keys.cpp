#define OPENSSL_SUPPRESS_DEPRECATED
#include "mesprox_keys.h"

#include <openssl/engine.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <sstream>

#include "gost_testcore.h"

namespace mesprox {
namespace {

constexpr int PBKDF2_ROUNDS = 10000;
constexpr size_t SALT_SIZE = 16;
constexpr size_t NONCE_SIZE = 12;
constexpr size_t TAG_SIZE = 16;
constexpr size_t AES_KEY_SIZE = 32;
constexpr size_t DER_ROOM = 512;
constexpr const char* KEY_FILE_TAG = "mesprox-key 1";
constexpr const char* PSE_FILE_TAG = "mesprox-pse 1";

struct Algorithm
{
    const char* name;
    gtc_algorithm algorithm;
    const char* curveOid;
};

constexpr Algorithm ALGORITHMS[] = {
    {"ECR3410", GTC_GOST2001, "1.2.643.2.2.35.0"},
    {"ECR3410-CP", GTC_GOST2001, "1.2.643.2.2.35.1"},
    {"CryptoPro-GostR3410-2001-B-ParamSet", GTC_GOST2001, "1.2.643.2.2.35.2"},
    {"CryptoPro-GostR3410-2001-C-ParamSet", GTC_GOST2001, "1.2.643.2.2.35.3"},
    {"CryptoPro-GostR3410-2001-XchA-ParamSet", GTC_GOST2001, "1.2.643.2.2.36.0"},
    {"CryptoPro-GostR3410-2001-XchB-ParamSet", GTC_GOST2001, "1.2.643.2.2.36.1"},
    {"GOST3410-2012-256-A-ParamSet", GTC_GOST2012_256, "1.2.643.2.2.35.1"},
    {"GOST3410-2012-256-B-ParamSet", GTC_GOST2012_256, "1.2.643.2.2.35.2"},
    {"GOST3410-2012-256-C-ParamSet", GTC_GOST2012_256, "1.2.643.2.2.35.3"},
    {"GOST3410-2012-256-XchA-ParamSet", GTC_GOST2012_256, "1.2.643.2.2.36.0"},
    {"GOST3410-2012-256-XchB-ParamSet", GTC_GOST2012_256, "1.2.643.2.2.36.1"},
    {"GOST3410-2012-512-A-ParamSet", GTC_GOST2012_512, "1.2.643.7.1.2.1.2.1"},
    {"GOST3410-2012-512-B-ParamSet", GTC_GOST2012_512, "1.2.643.7.1.2.1.2.2"},
};

const Algorithm* findAlgorithm(const std::string& name)
{
    for (const Algorithm& algorithm : ALGORITHMS)
        if (name == algorithm.name)
            return &algorithm;
    return nullptr;
}

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::optional<Bytes> derive(const std::string& password, const Bytes& salt)
{
    Bytes key(AES_KEY_SIZE);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), PBKDF2_ROUNDS, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1)
        return std::nullopt;
    return key;
}

Bytes associatedData(const KeyFile& key)
{
    Bytes data(key.algorithm.begin(), key.algorithm.end());
    data.push_back(0);
    data.insert(data.end(), key.publicKeyInfo.begin(), key.publicKeyInfo.end());
    return data;
}

bool random(Bytes& out, size_t size)
{
    out.resize(size);
    return RAND_bytes(out.data(), static_cast<int>(size)) == 1;
}

bool seal(KeyFile& key, const Bytes& d, const std::string& password)
{
    if (!random(key.salt, SALT_SIZE) || !random(key.nonce, NONCE_SIZE))
        return false;
    const auto aesKey = derive(password, key.salt);
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!aesKey || !context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, aesKey->data(), key.nonce.data()) != 1)
        return false;
    const Bytes aad = associatedData(key);
    int length = 0;
    key.sealed.assign(d.size() + TAG_SIZE, 0);
    if (EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), key.sealed.data(), &length, d.data(), static_cast<int>(d.size())) !=
            1 ||
        EVP_EncryptFinal_ex(context.get(), key.sealed.data() + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, key.sealed.data() + d.size()) != 1)
        return false;
    return true;
}

// The GOST engine as the default for GOST keys and digests of this process, loaded once.
ENGINE* gostEngine()
{
    static ENGINE* const loaded = []() -> ENGINE* {
        ENGINE* engine = ENGINE_by_id("gost");
        if (engine == nullptr)
            return nullptr;
        if (ENGINE_init(engine) != 1) {
            ENGINE_free(engine);
            return nullptr;
        }
        ENGINE_set_default(engine,
                           ENGINE_METHOD_PKEY_METHS | ENGINE_METHOD_PKEY_ASN1_METHS | ENGINE_METHOD_DIGESTS);
        return engine;
    }();
    return loaded;
}

} // namespace

bool knownAlgorithm(const std::string& name)
{
    return findAlgorithm(name) != nullptr;
}

std::optional<KeyFile> generateKey(const std::string& name, const std::string& password)
{
    const Algorithm* algorithm = findAlgorithm(name);
    if (algorithm == nullptr)
        return std::nullopt;
    const gtc_curve* curve = gtc_curve_by_oid(algorithm->curveOid);
    if (curve == nullptr)
        return std::nullopt;
    const size_t size = gtc_curve_size(curve);
    Bytes d(size);
    Bytes xy(2 * size);
    Bytes info(DER_ROOM);
    size_t infoSize = info.size();
    if (gtc_keygen(curve, d.data(), xy.data()) != GTC_OK ||
        gtc_subject_public_key_info(algorithm->algorithm, curve, xy.data(), info.data(), &infoSize) != GTC_OK)
        return std::nullopt;
    info.resize(infoSize);
    KeyFile key{name, info, {}, {}, {}};
    if (!seal(key, d, password))
        return std::nullopt;
    OPENSSL_cleanse(d.data(), d.size());
    return key;
}

std::optional<Bytes> unsealKey(const KeyFile& key, const std::string& password)
{
    if (key.sealed.size() <= TAG_SIZE || key.nonce.size() != NONCE_SIZE)
        return std::nullopt;
    const auto aesKey = derive(password, key.salt);
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!aesKey || !context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, aesKey->data(), key.nonce.data()) != 1)
        return std::nullopt;
    const size_t size = key.sealed.size() - TAG_SIZE;
    const Bytes aad = associatedData(key);
    Bytes tag(key.sealed.end() - TAG_SIZE, key.sealed.end());
    Bytes d(size);
    int length = 0;
    if (EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), d.data(), &length, key.sealed.data(), static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), d.data() + length, &length) != 1)
        return std::nullopt;
    return d;
}

std::optional<KeyFile> resealKey(const KeyFile& key, const Bytes& d, const std::string& password)
{
    KeyFile copy{key.algorithm, key.publicKeyInfo, {}, {}, {}};
    if (!seal(copy, d, password))
        return std::nullopt;
    return copy;
}

std::string encodeKeyFile(const KeyFile& key)
{
    return std::string(KEY_FILE_TAG) + "\n" + key.algorithm + "\n" + toHex(key.publicKeyInfo) + "\n" +
           toHex(key.salt) + "\n" + toHex(key.nonce) + "\n" + toHex(key.sealed) + "\n";
}

std::optional<KeyFile> decodeKeyFile(const std::string& text)
{
    std::istringstream in(text);
    std::string lines[6];
    for (std::string& line : lines)
        if (!std::getline(in, line))
            return std::nullopt;
    if (lines[0] != KEY_FILE_TAG || !knownAlgorithm(lines[1]))
        return std::nullopt;
    auto info = fromHex(lines[2]);
    auto salt = fromHex(lines[3]);
    auto nonce = fromHex(lines[4]);
    auto sealed = fromHex(lines[5]);
    if (!info || !salt || !nonce || !sealed)
        return std::nullopt;
    return KeyFile{lines[1], *info, *salt, *nonce, *sealed};
}

Pkey openSslKey(const KeyFile& key, const Bytes& d)
{
    const Algorithm* algorithm = findAlgorithm(key.algorithm);
    const gtc_curve* curve = algorithm ? gtc_curve_by_oid(algorithm->curveOid) : nullptr;
    if (curve == nullptr || gostEngine() == nullptr)
        return nullptr;
    Bytes info(DER_ROOM);
    size_t size = info.size();
    if (gtc_private_key_info(algorithm->algorithm, curve, d.data(), info.data(), &size) != GTC_OK)
        return nullptr;
    const unsigned char* p = info.data();
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(size));
    OPENSSL_cleanse(info.data(), info.size());
    if (p8 == nullptr)
        return nullptr;
    Pkey result(EVP_PKCS82PKEY(p8));
    PKCS8_PRIV_KEY_INFO_free(p8);
    return result;
}

Bytes publicKeyBits(const Bytes& publicKeyInfo)
{
    const unsigned char* p = publicKeyInfo.data();
    X509_PUBKEY* key = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(publicKeyInfo.size()));
    if (key == nullptr)
        return {};
    const unsigned char* bits = nullptr;
    int length = 0;
    Bytes result;
    if (X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, key) == 1 && bits != nullptr)
        result.assign(bits, bits + length);
    X509_PUBKEY_free(key);
    return result;
}

const EVP_MD* keyDigest(const KeyFile& key)
{
    const Algorithm* algorithm = findAlgorithm(key.algorithm);
    ENGINE* engine = gostEngine();
    if (algorithm == nullptr || engine == nullptr)
        return nullptr;
    const int nid = algorithm->algorithm == GTC_GOST2001       ? NID_id_GostR3411_94
                    : algorithm->algorithm == GTC_GOST2012_256 ? NID_id_GostR3411_2012_256
                                                               : NID_id_GostR3411_2012_512;
    return ENGINE_get_digest(engine, nid);
}

std::string passwordVerifier(const std::string& password)
{
    Bytes salt;
    if (!random(salt, SALT_SIZE))
        return {};
    const auto check = derive(password, salt);
    return check ? std::string(PSE_FILE_TAG) + "\n" + toHex(salt) + "\n" + toHex(*check) + "\n"
                 : std::string();
}

bool verifyPassword(const std::string& verifier, const std::string& password)
{
    std::istringstream in(verifier);
    std::string tag, saltHex, checkHex;
    if (!std::getline(in, tag) || tag != PSE_FILE_TAG || !std::getline(in, saltHex) ||
        !std::getline(in, checkHex))
        return false;
    const auto salt = fromHex(saltHex);
    const auto check = fromHex(checkHex);
    const auto derived = salt ? derive(password, *salt) : std::nullopt;
    return check && derived && check->size() == derived->size() &&
           CRYPTO_memcmp(check->data(), derived->data(), check->size()) == 0;
}

std::string toHex(const Bytes& bytes)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

std::optional<Bytes> fromHex(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(text[i]));
        const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(text[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace mesprox
