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

} // namespace gostengine
