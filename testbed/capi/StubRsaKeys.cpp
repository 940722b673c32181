// RSA key pairs of the test CSP: put into a container by the tests as a DER private key, kept beside
// their public-key blob, used by CryptSignHashA for SHA hashes (PKCS#1 v1.5 through libcrypto). As
// CryptoAPI does, blobs and signatures hold the values least significant byte first.
#include <system_error>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "StubState.h"

using namespace stub;
namespace fs = std::filesystem;

namespace {

const char RSA_KEY_SUFFIX[] = ".rsa";

fs::path rsaKeyFile(const fs::path& container, Dword spec)
{
    return container / ("key" + std::to_string(spec) + RSA_KEY_SUFFIX);
}

EVP_PKEY* privateKey(const Bytes& der)
{
    const unsigned char* in = der.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &in, static_cast<long>(der.size()));
    if (key != nullptr && EVP_PKEY_is_a(key, "RSA") != 1) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

void appendLe32(Bytes& to, Dword value)
{
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// header(8) "RSA1" bits exponent(4) modulus_le; empty when the key's numbers cannot be read.
Bytes publicBlob(const EVP_PKEY* key)
{
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    Bytes blob;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1 && BN_num_bytes(e) <= 4) {
        Bytes modulus(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2lebinpad(n, modulus.data(), static_cast<int>(modulus.size()));
        blob = {static_cast<uint8_t>(PUBLICKEYBLOB), 0x02, 0, 0};
        appendLe32(blob, 0xA400);
        blob.insert(blob.end(), {'R', 'S', 'A', '1'});
        appendLe32(blob, static_cast<Dword>(modulus.size() * 8));
        appendLe32(blob, static_cast<Dword>(BN_get_word(e)));
        blob.insert(blob.end(), modulus.begin(), modulus.end());
    }
    BN_free(e);
    BN_free(n);
    return blob;
}

} // namespace

Dword stub::signRsaDigest(const std::filesystem::path& container, Dword spec, Dword hashAlgorithmId,
                          const Bytes& digest, Bytes& signature)
{
    std::error_code error;
    if (!fs::exists(rsaKeyFile(container, spec), error)) {
        return NTE_NO_KEY;
    }
    const EVP_MD* md = shaOf(hashAlgorithmId);
    if (md == nullptr || digest.size() != static_cast<size_t>(EVP_MD_get_size(md))) {
        return NTE_BAD_ALGID;
    }
    EVP_PKEY* key = privateKey(readFile(rsaKeyFile(container, spec)));
    if (key == nullptr) {
        return NTE_BAD_KEY;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    size_t size = 0;
    Bytes made;
    const bool signedOk =
        context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, md) == 1 &&
        EVP_PKEY_sign(context, nullptr, &size, digest.data(), digest.size()) == 1 &&
        (made.resize(size), EVP_PKEY_sign(context, made.data(), &size, digest.data(), digest.size()) == 1);
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    if (!signedOk) {
        return NTE_FAIL;
    }
    made.resize(size);
    signature.assign(made.rbegin(), made.rend());
    return 0;
}

Dword capistub_putRsaKey(const char* container, Dword keySpec, const uint8_t* der, Dword length,
                         const char* hashOid)
{
    if (der == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const Bytes keyBytes(der, der + length);
    EVP_PKEY* key = privateKey(keyBytes);
    const Bytes blob = key == nullptr ? Bytes() : publicBlob(key);
    EVP_PKEY_free(key);
    if (blob.empty()) {
        return NTE_BAD_KEY;
    }
    if (const Dword result =
            capistub_putKey(container, keySpec, blob.data(), static_cast<Dword>(blob.size()), hashOid)) {
        return result;
    }
    const std::lock_guard lock(state().mutex);
    const auto root = home();
    const std::string name(container);
    const std::string shortName =
        name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\') + 1);
    writeFile(rsaKeyFile(*root / "containers" / shortName, keySpec), keyBytes);
    return 0;
}
