// Signature checks by OpenSSL's GOST engine, apart from the project headers whose names clash with
// OpenSSL's.
// The GOST engine is reached through the ENGINE interface, deprecated since OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/GostEngine.h"
#include "tokens/GostEngineCheck.h"

#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "gost_testcore.h"

namespace gostengine {

// GOST R 34.10-2012 512 (paramset A) signature r||s of the message's GOST R 34.11-2012 512 digest,
// checked by OpenSSL's GOST engine, which reads s||r.
bool verifies512(const Bytes& xy, const Bytes& message, const Bytes& rs)
{
    const bool loaded = testutil::loadGostEngine();
    if (!loaded || rs.size() != 128) {
        ADD_FAILURE() << "OpenSSL's GOST engine is missing, or a signature of another size";
        return false;
    }
    uint8_t der[512];
    size_t derSize = sizeof(der);
    if (gtc_subject_public_key_info(GTC_GOST2012_512, gtc_curve_by_id(42), xy.data(), der, &derSize) !=
        GTC_OK) {
        return false;
    }
    const unsigned char* at = der;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &at, static_cast<long>(derSize)), EVP_PKEY_free);
    const EVP_MD* md = EVP_get_digestbyname("md_gost12_512");
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int digestSize = 0;
    if (!key || md == nullptr ||
        EVP_Digest(message.data(), message.size(), digest.data(), &digestSize, md, nullptr) != 1) {
        ADD_FAILURE() << "the engine refuses the key or the digest";
        return false;
    }
    digest.resize(digestSize);
    Bytes sr(rs.begin() + 64, rs.end());
    sr.insert(sr.end(), rs.begin(), rs.begin() + 64);
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), sr.data(), sr.size(), digest.data(), digest.size()) == 1;
}

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

PKey privateKey(KeyKind kind, const Bytes& d)
{
    uint8_t der[512];
    size_t derSize = sizeof(der);
    if (!testutil::loadGostEngine() ||
        gtc_private_key_info(static_cast<gtc_algorithm>(kind.algorithm), gtc_curve_by_id(kind.paramId),
                             d.data(), der, &derSize) != GTC_OK) {
        ADD_FAILURE() << "no private key info";
        return PKey(nullptr, EVP_PKEY_free);
    }
    const unsigned char* at = der;
    PKey key(d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(derSize)), EVP_PKEY_free);
    EXPECT_TRUE(key) << "the engine refuses the private key";
    return key;
}

PKey publicKeyOf(KeyKind kind, const Bytes& xy)
{
    uint8_t der[512];
    size_t derSize = sizeof(der);
    if (!testutil::loadGostEngine() ||
        gtc_subject_public_key_info(static_cast<gtc_algorithm>(kind.algorithm), gtc_curve_by_id(kind.paramId),
                                    xy.data(), der, &derSize) != GTC_OK) {
        return PKey(nullptr, EVP_PKEY_free);
    }
    const unsigned char* at = der;
    return PKey(d2i_PUBKEY(nullptr, &at, static_cast<long>(derSize)), EVP_PKEY_free);
}

} // namespace

Bytes digest(const char* name, const Bytes& message)
{
    testutil::loadGostEngine();
    const EVP_MD* md = EVP_get_digestbyname(name);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (md == nullptr || EVP_Digest(message.data(), message.size(), out.data(), &size, md, nullptr) != 1) {
        ADD_FAILURE() << "no digest " << name;
        return {};
    }
    out.resize(size);
    return out;
}

Bytes sign(KeyKind kind, const Bytes& d, const Bytes& digest)
{
    const PKey key = privateKey(kind, d);
    const PKeyCtx ctx(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) <= 0) {
        ADD_FAILURE() << "the engine does not sign";
        return {};
    }
    Bytes sr(size);
    if (EVP_PKEY_sign(ctx.get(), sr.data(), &size, digest.data(), digest.size()) <= 0) {
        ADD_FAILURE() << "the engine does not sign";
        return {};
    }
    sr.resize(size);
    return sr;
}

Bytes publicKey(KeyKind kind, const Bytes& d)
{
    const PKey key = privateKey(kind, d);
    unsigned char* der = nullptr;
    const int size = key ? i2d_PUBKEY(key.get(), &der) : -1;
    if (size <= 0) {
        ADD_FAILURE() << "no public key";
        return {};
    }
    // The point closes the structure: X then Y, each least significant byte first.
    const size_t half = gtc_curve_size(gtc_curve_by_id(kind.paramId));
    const Bytes value(der + size - static_cast<int>(2 * half), der + size);
    OPENSSL_free(der);
    Bytes xy(value.rend() - static_cast<std::ptrdiff_t>(half), value.rend());
    xy.insert(xy.end(), value.rbegin(), value.rbegin() + static_cast<std::ptrdiff_t>(half));
    return xy;
}

Bytes x509Order(const Bytes& xy)
{
    Bytes out(xy);
    const auto middle = out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2);
    std::reverse(out.begin(), middle);
    std::reverse(middle, out.end());
    return out;
}

bool verifies(KeyKind kind, const Bytes& xy, const Bytes& digest, const Bytes& sr)
{
    const PKey key = publicKeyOf(kind, xy);
    if (!key) {
        ADD_FAILURE() << "the engine refuses the public key";
        return false;
    }
    const PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), sr.data(), sr.size(), digest.data(), digest.size()) == 1;
}

} // namespace gostengine
