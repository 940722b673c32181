#include "tests/provider/RsaTestSigner.h"

// The fixed-signature key replaces the private operation through RSA_METHOD.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <stdexcept>

namespace rsasigner {

namespace {

struct Material
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::vector<uint8_t> der;
};

void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("libcrypto: ") + what);
    }
}

const Material& material()
{
    static const Material made = [] {
        Material m;
        m.key = EVP_RSA_gen(2048);
        check(m.key != nullptr, "EVP_RSA_gen");
        m.certificate = X509_new();
        X509_set_version(m.certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m.certificate), 0x0A0B0C);
        X509_gmtime_adj(X509_getm_notBefore(m.certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(m.certificate), 30L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(m.certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("rsa signer"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Morvane test"), -1, -1, 0);
        X509_set_issuer_name(m.certificate, name);
        X509_set_pubkey(m.certificate, m.key);
        check(X509_sign(m.certificate, m.key, EVP_sha256()) > 0, "X509_sign");
        unsigned char* out = nullptr;
        const int size = i2d_X509(m.certificate, &out);
        check(size > 0, "i2d_X509");
        m.der.assign(out, out + size);
        OPENSSL_free(out);
        return m;
    }();
    return made;
}

// The private operation of the fixed-signature key: 0x5A bytes of the modulus's length.
int fixedSign(int, const unsigned char*, unsigned int, unsigned char* signature, unsigned int* size,
              const RSA* rsa)
{
    const int length = RSA_size(rsa);
    std::memset(signature, 0x5A, static_cast<size_t>(length));
    *size = static_cast<unsigned int>(length);
    return 1;
}

EVP_PKEY* fixedSignatureKey()
{
    static RSA_METHOD* method = [] {
        RSA_METHOD* m = RSA_meth_dup(RSA_get_default_method());
        RSA_meth_set1_name(m, "fixed signature");
        RSA_meth_set_sign(m, fixedSign);
        return m;
    }();
    RSA* rsa = EVP_PKEY_get1_RSA(material().key);
    check(rsa != nullptr, "EVP_PKEY_get1_RSA");
    RSA* copy = RSAPrivateKey_dup(rsa);
    RSA_free(rsa);
    RSA_set_method(copy, method);
    EVP_PKEY* key = EVP_PKEY_new();
    EVP_PKEY_assign_RSA(key, copy);
    return key;
}

} // namespace

const std::vector<uint8_t>& certificate()
{
    return material().der;
}

std::vector<uint8_t> sign(const std::vector<uint8_t>& message)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    std::vector<uint8_t> signature;
    const bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, material().key) == 1 &&
                    EVP_DigestSign(ctx, nullptr, &size, message.data(), message.size()) == 1 &&
                    (signature.resize(size), true) &&
                    EVP_DigestSign(ctx, signature.data(), &size, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    check(ok, "EVP_DigestSign");
    signature.resize(size);
    return signature;
}

std::vector<uint8_t> verifiedContent(const std::vector<uint8_t>& cms)
{
    const unsigned char* in = cms.data();
    CMS_ContentInfo* message = d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(cms.size()));
    check(message != nullptr, "d2i_CMS_ContentInfo");
    STACK_OF(X509)* signers = sk_X509_new_null();
    sk_X509_push(signers, material().certificate);
    BIO* out = BIO_new(BIO_s_mem());
    const int ok = CMS_verify(message, signers, nullptr, nullptr, out, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::vector<uint8_t> content(data, data + size);
    BIO_free(out);
    sk_X509_free(signers);
    CMS_ContentInfo_free(message);
    check(ok == 1, "CMS_verify");
    return content;
}

CmsSigner::CmsSigner(bool fixedSignature)
{
    EVP_PKEY* key = fixedSignature ? fixedSignatureKey() : material().key;
    if (!fixedSignature) {
        EVP_PKEY_up_ref(key);
    }
    m_key = key;
}

CmsSigner::~CmsSigner()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

namespace {

// CMS_sign and i2d_CMS_ContentInfo; the caller frees *out with OPENSSL_free.
int encode(EVP_PKEY* key, const uint8_t* data, size_t size, bool attached, unsigned char** out)
{
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    const unsigned flags = CMS_BINARY | CMS_NOSMIMECAP | (attached ? 0u : unsigned{CMS_DETACHED});
    CMS_ContentInfo* cms = CMS_sign(material().certificate, key, nullptr, in, flags);
    BIO_free(in);
    check(cms != nullptr, "CMS_sign");
    const int length = i2d_CMS_ContentInfo(cms, out);
    CMS_ContentInfo_free(cms);
    check(length > 0, "i2d_CMS_ContentInfo");
    return length;
}

} // namespace

size_t CmsSigner::encodedSize(const uint8_t* data, size_t size, bool attached) const
{
    unsigned char* out = nullptr;
    const int length = encode(static_cast<EVP_PKEY*>(m_key), data, size, attached, &out);
    OPENSSL_free(out);
    return static_cast<size_t>(length);
}

std::vector<uint8_t> CmsSigner::sign(const uint8_t* data, size_t size, bool attached) const
{
    unsigned char* out = nullptr;
    const int length = encode(static_cast<EVP_PKEY*>(m_key), data, size, attached, &out);
    std::vector<uint8_t> der(out, out + length);
    OPENSSL_free(out);
    return der;
}

} // namespace rsasigner
