#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/module/oracle/GostSign.h"

#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace oracle {
namespace {

void check(bool ok, const std::string& what)
{
    if (!ok) {
        throw Error(what);
    }
}

ENGINE* gostEngine()
{
    static ENGINE* engine = [] {
        ENGINE* e = ENGINE_by_id("gost");
        if (e != nullptr && ENGINE_init(e) != 1) {
            ENGINE_free(e);
            e = nullptr;
        }
        // Key types and their methods must be found through the engine, not only named by it.
        if (e != nullptr) {
            ENGINE_set_default(e, ENGINE_METHOD_PKEY_METHS | ENGINE_METHOD_PKEY_ASN1_METHS);
        }
        return e;
    }();
    check(engine != nullptr, "OpenSSL GOST engine not available");
    return engine;
}

Bytes bnBytes(const BIGNUM* value, size_t length)
{
    Bytes out(length);
    check(BN_bn2binpad(value, out.data(), static_cast<int>(length)) == static_cast<int>(length),
          "BN_bn2binpad");
    return out;
}

EVP_PKEY* asPkey(void* p)
{
    return static_cast<EVP_PKEY*>(p);
}

Bytes sexpBytes(gcry_sexp_t sexp, const char* name)
{
    gcry_sexp_t token = gcry_sexp_find_token(sexp, name, 0);
    check(token != nullptr, std::string("libgcrypt result without ") + name);
    size_t length = 0;
    const char* data = gcry_sexp_nth_data(token, 1, &length);
    Bytes out(data, data + length);
    gcry_sexp_release(token);
    return out;
}

Bytes leftPad(Bytes value, size_t length)
{
    while (value.size() > length && value.front() == 0) {
        value.erase(value.begin());
    }
    value.insert(value.begin(), length - value.size(), 0);
    return value;
}

} // namespace

EngineGostKey::EngineGostKey(const std::string& algorithm, const std::string& paramset)
{
    const int nid = algorithm == "gost2001"       ? NID_id_GostR3410_2001
                    : algorithm == "gost2012_256" ? NID_id_GostR3410_2012_256
                                                  : NID_id_GostR3410_2012_512;
    length_ = nid == NID_id_GostR3410_2012_512 ? 64 : 32;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(nid, gostEngine());
    check(ctx != nullptr, "engine has no " + algorithm);
    EVP_PKEY* key = nullptr;
    const bool ok = EVP_PKEY_keygen_init(ctx) == 1 &&
                    EVP_PKEY_CTX_ctrl_str(ctx, "paramset", paramset.c_str()) > 0 &&
                    EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    check(ok, "engine key generation " + algorithm + " " + paramset);
    pkey_ = key;
}

EngineGostKey::~EngineGostKey()
{
    EVP_PKEY_free(asPkey(pkey_));
}

void* EngineGostKey::engine() const
{
    return gostEngine();
}

Bytes EngineGostKey::x() const
{
    const EC_KEY* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(asPkey(pkey_)));
    check(ec != nullptr, "engine key is no EC key");
    std::unique_ptr<BIGNUM, decltype(&BN_free)> x(BN_new(), BN_free);
    check(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), x.get(), nullptr,
                                          nullptr) == 1,
          "public key x");
    return bnBytes(x.get(), length_);
}

Bytes EngineGostKey::y() const
{
    const EC_KEY* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(asPkey(pkey_)));
    check(ec != nullptr, "engine key is no EC key");
    std::unique_ptr<BIGNUM, decltype(&BN_free)> y(BN_new(), BN_free);
    check(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), nullptr, y.get(),
                                          nullptr) == 1,
          "public key y");
    return bnBytes(y.get(), length_);
}

Bytes EngineGostKey::d() const
{
    const EC_KEY* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(asPkey(pkey_)));
    check(ec != nullptr && EC_KEY_get0_private_key(ec) != nullptr, "engine key without private part");
    return bnBytes(EC_KEY_get0_private_key(ec), length_);
}

Bytes EngineGostKey::derive(const EngineGostKey& peer, const Bytes& ukm) const
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(asPkey(pkey_), gostEngine()), EVP_PKEY_CTX_free);
    const std::string ukmHex = hex(ukm);
    check(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_ctrl_str(ctx.get(), "ukmhex", ukmHex.c_str()) > 0 &&
              EVP_PKEY_derive_set_peer(ctx.get(), asPkey(peer.pkey_)) == 1,
          "engine derive set-up");
    size_t length = 0;
    check(EVP_PKEY_derive(ctx.get(), nullptr, &length) == 1, "engine derive length");
    Bytes out(length);
    check(EVP_PKEY_derive(ctx.get(), out.data(), &length) == 1, "engine derive");
    out.resize(length);
    return out;
}

Bytes EngineGostKey::toEngineSignature(const Bytes& rs)
{
    const size_t half = rs.size() / 2;
    Bytes out(rs.begin() + static_cast<long>(half), rs.end());
    out.insert(out.end(), rs.begin(), rs.begin() + static_cast<long>(half));
    return out;
}

GostSigned EngineGostKey::sign(const Bytes& hash) const
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(asPkey(pkey_), gostEngine());
    Bytes sig(2 * length_);
    size_t sigLength = sig.size();
    const Bytes engineHash = toEngineHash(hash);
    const bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_sign(ctx, sig.data(), &sigLength, engineHash.data(), engineHash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    check(ok && sigLength == sig.size(), "engine signature");
    return GostSigned{x(), y(), hash, toEngineSignature(sig)}; // s || r back to r || s
}

bool EngineGostKey::engineVerify(const Bytes& engineHash, const Bytes& engineSignature) const
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(asPkey(pkey_), gostEngine());
    const bool ok = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_verify(ctx, engineSignature.data(), engineSignature.size(), engineHash.data(),
                                    engineHash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

std::vector<GostSigned> gcryptGostSign(const std::string& curve, size_t length, SeededBytes& random,
                                       int count)
{
    const Bytes order = gcryptCurveParam(curve, "n"); // also initialises libgcrypt
    std::vector<GostSigned> out;
    for (int i = 0; i < count; ++i) {
        gcry_sexp_t parms = nullptr;
        gcry_sexp_t key = nullptr;
        check(gcry_sexp_build(&parms, nullptr, "(genkey(ecc(curve %s)(flags gost)))", curve.c_str()) == 0 &&
                  gcry_pk_genkey(&key, parms) == 0,
              "libgcrypt key generation on " + curve);
        gcry_sexp_release(parms);
        gcry_sexp_t priv = gcry_sexp_find_token(key, "private-key", 0);
        const Bytes q = sexpBytes(key, "q");
        // Not longer than the order: libgcrypt would cut a longer hash instead of reducing it.
        Bytes hash = random.next(length);
        const size_t skip = length - order.size();
        for (size_t j = 0; j < skip; ++j) {
            hash[j] = 0;
        }
        hash[skip] = static_cast<uint8_t>(hash[skip] % order[0]);
        gcry_sexp_t data = nullptr;
        gcry_sexp_t sig = nullptr;
        check(gcry_sexp_build(&data, nullptr, "(data(flags gost raw)(value %b))",
                              static_cast<int>(hash.size()), hash.data()) == 0 &&
                  gcry_pk_sign(&sig, data, priv) == 0,
              "libgcrypt signature on " + curve);
        Bytes rs = leftPad(sexpBytes(sig, "r"), length);
        const Bytes s = leftPad(sexpBytes(sig, "s"), length);
        rs.insert(rs.end(), s.begin(), s.end());
        const size_t coord = (q.size() - 1) / 2;
        out.push_back(
            GostSigned{leftPad(Bytes(q.begin() + 1, q.begin() + 1 + static_cast<long>(coord)), length),
                       leftPad(Bytes(q.begin() + 1 + static_cast<long>(coord), q.end()), length), hash, rs});
        gcry_sexp_release(data);
        gcry_sexp_release(sig);
        gcry_sexp_release(priv);
        gcry_sexp_release(key);
    }
    return out;
}

} // namespace oracle
