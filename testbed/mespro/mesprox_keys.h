#pragma once
// Keys of the MessagePro stand-in: GOST R 34.10 key pairs from the shared test core, key files whose
// private key is sealed under the key password, PSE password verifiers, and OpenSSL keys (through
// the GOST engine, loaded into this process) for requests and CMS.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mesprox {

using Bytes = std::vector<uint8_t>;

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One key file: the algorithm name and public key in clear, the private key sealed (AES-256-GCM
// under a PBKDF2 key of the key password; the name and public key are authenticated with it).
struct KeyFile
{
    std::string algorithm;
    Bytes publicKeyInfo; // DER SubjectPublicKeyInfo
    Bytes salt;
    Bytes nonce;
    Bytes sealed; // ciphertext of d, then the tag
};

// True for the key-algorithm names the library knows.
bool knownAlgorithm(const std::string& name);

// A fresh key pair of the named algorithm sealed under the password; nullopt for an unknown name
// or a failure of the core.
std::optional<KeyFile> generateKey(const std::string& algorithm, const std::string& password);
// The private key d; nullopt when the password is wrong or the file damaged.
std::optional<Bytes> unsealKey(const KeyFile& key, const std::string& password);
// The same key sealed under another password.
std::optional<KeyFile> resealKey(const KeyFile& key, const Bytes& d, const std::string& password);

std::string encodeKeyFile(const KeyFile& key);
std::optional<KeyFile> decodeKeyFile(const std::string& text);

// The private key as an OpenSSL key of the GOST engine; null when the engine is missing.
Pkey openSslKey(const KeyFile& key, const Bytes& d);
// The subjectPublicKey bits of a DER SubjectPublicKeyInfo; empty when it does not parse.
Bytes publicKeyBits(const Bytes& publicKeyInfo);
// The GOST R 34.11 digest that goes with the key's algorithm (from the GOST engine); null without it.
const EVP_MD* keyDigest(const KeyFile& key);

// A salted PBKDF2 verifier of a PSE password, and its check.
std::string passwordVerifier(const std::string& password);
bool verifyPassword(const std::string& verifier, const std::string& password);

std::string toHex(const Bytes& bytes);
std::optional<Bytes> fromHex(const std::string& text);

} // namespace mesprox
