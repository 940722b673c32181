#pragma once
// Independent references for the module's cryptographic library, for tests and benchmarks only:
// OpenSSL 3 with the GOST provider (gostprov) and engine, libgcrypt, nettle and GMP. Never linked
// into the module. Every function throws oracle::Error when the reference cannot answer, so a
// missing algorithm fails the test instead of comparing against nothing.

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string hex(const Bytes& data);
Bytes unhex(const std::string& text); // ignores blanks
Bytes reversed(Bytes data);

// Reproducible input for seeded cross-checks: the same seed gives the same bytes on every run.
class SeededBytes
{
public:
    explicit SeededBytes(uint64_t seed) : engine_(seed) {}
    Bytes next(size_t count);
    size_t below(size_t bound) { return static_cast<size_t>(engine_() % bound); }

private:
    std::mt19937_64 engine_;
};

// OpenSSL EVP in a private library context with the default and gostprov providers loaded.
// Digest names as OpenSSL knows them: "SHA256", "SHA3-512", "MD5", "md_gost94", "md_gost12_256", ...
Bytes evpDigest(const std::string& name, const Bytes& data);
// EVP_MAC by name ("HMAC" with digest, "gost-mac", "magma-mac", "kuznyechik-mac", ...).
Bytes evpMac(const std::string& mac, const std::string& digest, const Bytes& key, const Bytes& data);
// EVP_KDF PBKDF2 with the digest by name, without the SP 800-132 lower bounds.
Bytes evpPbkdf2(const std::string& digest, const Bytes& password, const Bytes& salt, uint32_t iterations,
                size_t length);
// EVP cipher by name ("kuznyechik-ctr", "magma-cbc", "aes-128-ecb", ...), no padding.
Bytes evpCipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt);

// libgcrypt one-shot digest (GCRY_MD_* id).
Bytes gcryptDigest(int algo, const Bytes& data);
// libgcrypt MAC (GCRY_MAC_* id), e.g. GCRY_MAC_HMAC_GOSTR3411_CP.
Bytes gcryptMac(int algo, const Bytes& key, const Bytes& data);
// libgcrypt cipher (GCRY_CIPHER_* id and GCRY_CIPHER_MODE_*), no padding; sboxOid selects the
// GOST 28147-89 S-box set by OID when not empty.
Bytes gcryptCipher(int algo, int mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt,
                   const std::string& sboxOid = "");

// libgcrypt's unmeshed GOST 28147-89 MAC (IMIT, 4 bytes) with the S-box set by OID; iv, when not
// empty, is the 8-byte initial value.
Bytes gcryptImit(const Bytes& key, const Bytes& data, const std::string& sboxOid, const Bytes& iv = {});

// nettle digest by its name in nettle's table ("gosthash94", "gosthash94cp", "streebog256", "md2", ...).
Bytes nettleDigest(const std::string& name, const Bytes& data);

// GMP: base^exponent mod modulus on big-endian numbers, the result padded to the modulus length.
Bytes gmpPowMod(const Bytes& base, const Bytes& exponent, const Bytes& modulus);

// Curve parameter `field` as big-endian bytes without leading zeros: from libgcrypt's curve table
// ("NIST P-224", "GOST2001-CryptoPro-A", ...; fields "p", "a", "b", "n", "g" = 04 || x || y) and
// from OpenSSL's built-in curves by short name ("prime192v3", ...; "p", "a", "b", "n", "gx", "gy").
Bytes gcryptCurveParam(const std::string& curve, const std::string& field);
Bytes opensslCurveParam(const std::string& curve, const std::string& field);

// Runs the openssl command line (stderr dropped, so engine banners do not mix into the output).
std::string opensslCli(const std::string& arguments);

// `openssl enc <options> -nopad -K key [-iv iv] [-d]` over data through temporary files; options
// name the cipher and providers ("-aes-128-cfb", "-provider legacy -provider default -des-ecb").
Bytes opensslEnc(const std::string& options, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt);
// `openssl mac -provider gostprov -provider default -macopt hexkey:key [-macopt size:size] name`
// over data ("kuznyechik-mac", "magma-mac"); the MAC bytes as printed.
Bytes providerMacCli(const std::string& name, const Bytes& key, const Bytes& data, int size);

} // namespace oracle
