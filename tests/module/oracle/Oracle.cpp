#include "tests/module/oracle/Oracle.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gcrypt.h>
#include <gmp.h>
#include <memory>
#include <mutex>
#include <nettle/nettle-meta.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/provider.h>

#include <unistd.h>

#include "tests/RunCommand.h"

namespace oracle {
namespace {

// Loaded once and never freed: gostprov crashes when its library context is freed at exit.
struct LibCtx
{
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(ctx, "default");
    OSSL_PROVIDER* gost = OSSL_PROVIDER_load(ctx, "gostprov");
};

OSSL_LIB_CTX* libctx()
{
    static const LibCtx* instance = new LibCtx;
    if (instance->base == nullptr || instance->gost == nullptr) {
        throw Error("OpenSSL default or gostprov provider not available");
    }
    return instance->ctx;
}

void gcryptReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw Error("libgcrypt version mismatch");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

void check(bool ok, const std::string& what)
{
    if (!ok) {
        throw Error(what);
    }
}

} // namespace

std::string hex(const Bytes& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes unhex(const std::string& text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else if (c == ' ' || c == '\n' || c == ':') {
            continue;
        } else {
            throw Error(std::string("not a hex digit: ") + c);
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    check(high < 0, "odd number of hex digits");
    return out;
}

Bytes reversed(Bytes data)
{
    return Bytes(data.rbegin(), data.rend());
}

Bytes SeededBytes::next(size_t count)
{
    Bytes out(count);
    for (auto& b : out) {
        b = static_cast<uint8_t>(engine_());
    }
    return out;
}

Bytes evpDigest(const std::string& name, const Bytes& data)
{
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(libctx(), name.c_str(), nullptr),
                                                       EVP_MD_free);
    check(md != nullptr, "OpenSSL has no digest " + name);
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md.get())));
    unsigned int length = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &length, md.get(), nullptr) == 1,
          "EVP_Digest " + name);
    out.resize(length);
    return out;
}

Bytes evpMac(const std::string& mac, const std::string& digest, const Bytes& key, const Bytes& data)
{
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> algo(EVP_MAC_fetch(libctx(), mac.c_str(), nullptr),
                                                           EVP_MAC_free);
    check(algo != nullptr, "OpenSSL has no MAC " + mac);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(algo.get()),
                                                                  EVP_MAC_CTX_free);
    OSSL_PARAM params[2] = {OSSL_PARAM_construct_end(), OSSL_PARAM_construct_end()};
    std::string digestName = digest;
    if (!digest.empty()) {
        params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName.data(), 0);
    }
    check(ctx != nullptr && EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1,
          "EVP_MAC_init " + mac);
    check(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "EVP_MAC_update " + mac);
    size_t length = 0;
    check(EVP_MAC_final(ctx.get(), nullptr, &length, 0) == 1, "EVP_MAC_final " + mac);
    Bytes out(length);
    check(EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) == 1, "EVP_MAC_final " + mac);
    out.resize(length);
    return out;
}

Bytes evpPbkdf2(const std::string& digest, const Bytes& password, const Bytes& salt, uint32_t iterations,
                size_t length)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(libctx(), "PBKDF2", nullptr),
                                                          EVP_KDF_free);
    check(kdf != nullptr, "OpenSSL has no PBKDF2");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                  EVP_KDF_CTX_free);
    std::string digestName = digest;
    int relaxed = 1; // PKCS#5 mode: short salts and outputs allowed, as RFC 6070 uses them
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<uint8_t*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &relaxed),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    check(ctx != nullptr && EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1,
          "PBKDF2 " + digest);
    return out;
}

Bytes evpCipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(libctx(), name.c_str(), nullptr), EVP_CIPHER_free);
    check(cipher != nullptr, "OpenSSL has no cipher " + name);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    check(ctx != nullptr &&
              EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv.empty() ? nullptr : iv.data(),
                                 encrypt ? 1 : 0, nullptr) == 1,
          "EVP_CipherInit " + name);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + 64);
    int written = 0;
    int last = 0;
    check(EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) == 1,
          "EVP_CipherUpdate " + name);
    check(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) == 1, "EVP_CipherFinal " + name);
    out.resize(static_cast<size_t>(written + last));
    return out;
}

Bytes gcryptDigest(int algo, const Bytes& data)
{
    gcryptReady();
    const unsigned int length = gcry_md_get_algo_dlen(algo);
    check(length > 0, "libgcrypt has no digest " + std::to_string(algo));
    Bytes out(length);
    gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
    return out;
}

Bytes gcryptMac(int algo, const Bytes& key, const Bytes& data)
{
    gcryptReady();
    gcry_mac_hd_t handle = nullptr;
    check(gcry_mac_open(&handle, algo, 0, nullptr) == 0, "gcry_mac_open " + std::to_string(algo));
    std::unique_ptr<gcry_mac_handle, decltype(&gcry_mac_close)> guard(handle, gcry_mac_close);
    check(gcry_mac_setkey(handle, key.data(), key.size()) == 0, "gcry_mac_setkey");
    check(gcry_mac_write(handle, data.data(), data.size()) == 0, "gcry_mac_write");
    size_t length = gcry_mac_get_algo_maclen(algo);
    Bytes out(length);
    check(gcry_mac_read(handle, out.data(), &length) == 0, "gcry_mac_read");
    out.resize(length);
    return out;
}

Bytes gcryptCipher(int algo, int mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt,
                   const std::string& sboxOid)
{
    gcryptReady();
    gcry_cipher_hd_t handle = nullptr;
    check(gcry_cipher_open(&handle, algo, mode, 0) == 0, "gcry_cipher_open");
    std::unique_ptr<gcry_cipher_handle, decltype(&gcry_cipher_close)> guard(handle, gcry_cipher_close);
    check(gcry_cipher_setkey(handle, key.data(), key.size()) == 0, "gcry_cipher_setkey");
    if (!sboxOid.empty()) {
        check(gcry_cipher_ctl(handle, GCRYCTL_SET_SBOX, const_cast<char*>(sboxOid.c_str()), 0) == 0,
              "GCRYCTL_SET_SBOX " + sboxOid);
    }
    if (!iv.empty()) {
        check(gcry_cipher_setiv(handle, iv.data(), iv.size()) == 0, "gcry_cipher_setiv");
    }
    Bytes out(data.size());
    const gcry_error_t rc =
        encrypt ? gcry_cipher_encrypt(handle, out.data(), out.size(), data.data(), data.size())
                : gcry_cipher_decrypt(handle, out.data(), out.size(), data.data(), data.size());
    check(rc == 0, "gcry_cipher_encrypt/decrypt");
    return out;
}

Bytes gcryptImit(const Bytes& key, const Bytes& data, const std::string& sboxOid, const Bytes& iv)
{
    gcryptReady();
    gcry_mac_hd_t handle = nullptr;
    check(gcry_mac_open(&handle, GCRY_MAC_GOST28147_IMIT, 0, nullptr) == 0, "gcry_mac_open");
    std::unique_ptr<gcry_mac_handle, decltype(&gcry_mac_close)> guard(handle, gcry_mac_close);
    check(gcry_mac_setkey(handle, key.data(), key.size()) == 0, "gcry_mac_setkey");
    check(gcry_mac_ctl(handle, GCRYCTL_SET_SBOX, const_cast<char*>(sboxOid.c_str()), 0) == 0,
          "GCRYCTL_SET_SBOX " + sboxOid);
    if (!iv.empty()) {
        check(gcry_mac_setiv(handle, iv.data(), iv.size()) == 0, "gcry_mac_setiv");
    }
    check(gcry_mac_write(handle, data.data(), data.size()) == 0, "gcry_mac_write");
    Bytes out(4);
    size_t length = out.size();
    check(gcry_mac_read(handle, out.data(), &length) == 0 && length == out.size(), "gcry_mac_read");
    return out;
}

Bytes nettleDigest(const std::string& name, const Bytes& data)
{
    for (const nettle_hash* const* h = nettle_get_hashes(); *h != nullptr; ++h) {
        if (name == (*h)->name) {
            std::vector<uint8_t> ctx((*h)->context_size);
            Bytes out((*h)->digest_size);
            (*h)->init(ctx.data());
            (*h)->update(ctx.data(), data.size(), data.data());
            (*h)->digest(ctx.data(), out.size(), out.data());
            return out;
        }
    }
    throw Error("nettle has no digest " + name);
}

Bytes gcryptCurveParam(const std::string& curve, const std::string& field)
{
    gcryptReady();
    gcry_sexp_t params = gcry_pk_get_param(GCRY_PK_ECC, curve.c_str());
    check(params != nullptr, "libgcrypt does not know curve " + curve);
    gcry_sexp_t token = gcry_sexp_find_token(params, field.c_str(), 0);
    gcry_mpi_t value = token != nullptr ? gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG) : nullptr;
    Bytes out;
    if (value != nullptr) {
        size_t length = 0;
        gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &length, value);
        out.resize(length);
        gcry_mpi_print(GCRYMPI_FMT_USG, out.data(), out.size(), &length, value);
        out.resize(length);
    }
    gcry_mpi_release(value);
    gcry_sexp_release(token);
    gcry_sexp_release(params);
    check(!out.empty(), "libgcrypt curve " + curve + " has no field " + field);
    return out;
}

Bytes opensslCurveParam(const std::string& curve, const std::string& field)
{
    const int nid = OBJ_sn2nid(curve.c_str());
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
    check(group != nullptr, "OpenSSL does not know curve " + curve);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> a(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> b(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> gx(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> gy(BN_new(), BN_free);
    check(EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), nullptr) == 1, "EC_GROUP_get_curve");
    check(EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(),
                                          gy.get(), nullptr) == 1,
          "EC_POINT_get_affine_coordinates");
    const BIGNUM* value = field == "p"    ? p.get()
                          : field == "a"  ? a.get()
                          : field == "b"  ? b.get()
                          : field == "gx" ? gx.get()
                          : field == "gy" ? gy.get()
                                          : EC_GROUP_get0_order(group.get());
    Bytes out(static_cast<size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, out.data());
    return out;
}

Bytes gmpPowMod(const Bytes& base, const Bytes& exponent, const Bytes& modulus)
{
    mpz_t b;
    mpz_t e;
    mpz_t m;
    mpz_t r;
    mpz_inits(b, e, m, r, nullptr);
    mpz_import(b, base.size(), 1, 1, 1, 0, base.data());
    mpz_import(e, exponent.size(), 1, 1, 1, 0, exponent.data());
    mpz_import(m, modulus.size(), 1, 1, 1, 0, modulus.data());
    const bool ok = mpz_sgn(m) > 0;
    if (ok) {
        mpz_powm(r, b, e, m);
    }
    Bytes out(modulus.size());
    size_t count = 0;
    if (ok && mpz_sgn(r) != 0) {
        Bytes raw((mpz_sizeinbase(r, 2) + 7) / 8);
        mpz_export(raw.data(), &count, 1, 1, 1, 0, r);
        std::copy(raw.begin(), raw.begin() + static_cast<long>(count), out.end() - static_cast<long>(count));
    }
    mpz_clears(b, e, m, r, nullptr);
    check(ok, "modulus must be positive");
    return out;
}

std::string opensslCli(const std::string& arguments)
{
    int status = 0;
    std::string out = testutil::run("openssl " + arguments + " 2>/dev/null", &status);
    check(status == 0, "openssl " + arguments + " failed");
    return out;
}

namespace {

// A file in the test's temporary folder, removed with the object.
struct TempFile
{
    explicit TempFile(const std::string& tag)
        : path(std::filesystem::temp_directory_path() /
               ("vardo_oracle_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
    {
    }
    ~TempFile() { std::filesystem::remove(path); }
    void write(const Bytes& data) const
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        check(f.good(), "cannot write " + path.string());
    }
    Bytes read() const
    {
        std::ifstream f(path, std::ios::binary);
        check(f.good(), "cannot read " + path.string());
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::filesystem::path path;
    static inline std::atomic<unsigned> counter{0};
};

} // namespace

Bytes opensslEnc(const std::string& options, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt)
{
    TempFile in("enc_in");
    TempFile out("enc_out");
    in.write(data);
    opensslCli("enc " + options + " -nopad -K " + hex(key) + (iv.empty() ? "" : " -iv " + hex(iv)) +
               (encrypt ? "" : " -d") + " -in " + in.path.string() + " -out " + out.path.string());
    return out.read();
}

Bytes providerMacCli(const std::string& name, const Bytes& key, const Bytes& data, int size)
{
    TempFile in("mac_in");
    in.write(data);
    std::string text =
        opensslCli("mac -provider gostprov -provider default -macopt hexkey:" + hex(key) +
                   " -macopt size:" + std::to_string(size) + " -in " + in.path.string() + " " + name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return unhex(text);
}

} // namespace oracle
