#pragma once
// Shared state of the test CSP: one lock, the thread's last error, knobs, counters, handle tables.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "CapiStub.h"

namespace stub {

using Bytes = std::vector<uint8_t>;

// The SHA digest of a CryptoAPI hash algorithm id, or null.
const EVP_MD* shaOf(Dword algorithmId);

constexpr Dword NTE_BAD_UID = 0x80090001;
constexpr Dword NTE_BAD_HASH = 0x80090002;
constexpr Dword NTE_BAD_KEY = 0x80090003;
constexpr Dword NTE_BAD_DATA = 0x80090005;
constexpr Dword NTE_BAD_SIGNATURE = 0x80090006;
constexpr Dword NTE_BAD_ALGID = 0x80090008;
constexpr Dword NTE_BAD_FLAGS = 0x80090009;
constexpr Dword NTE_BAD_TYPE = 0x8009000A;
constexpr Dword NTE_BAD_HASH_STATE = 0x8009000C;
constexpr Dword NTE_NO_KEY = 0x8009000D;
constexpr Dword NTE_EXISTS = 0x8009000F;
constexpr Dword NTE_BAD_KEYSET = 0x80090016;
constexpr Dword NTE_PROV_TYPE_NOT_DEF = 0x80090017;
constexpr Dword NTE_PROVIDER_DLL_FAIL = 0x8009001D;
constexpr Dword NTE_FAIL = 0x80090020;
constexpr Dword NTE_BAD_KEYSET_PARAM = 0x8009001F;
constexpr Dword NTE_NOT_SUPPORTED = 0x80090029;
constexpr Dword CRYPT_E_NOT_FOUND = 0x80092004;
constexpr Dword CRYPT_E_EXISTS = 0x80092005;
constexpr Dword CRYPT_E_ASN1_BADTAG = 0x8009310B;
constexpr Dword SCARD_E_NO_SUCH_CERTIFICATE = 0x8010002C;
constexpr Dword ERROR_INVALID_PARAMETER = 87;
constexpr Dword ERROR_MORE_DATA = 234;
constexpr Dword ERROR_NO_MORE_ITEMS = 259;

struct Context
{
    Dword type = 0;
    std::string container; // short name; empty for a context without container
    std::string paramSetOid;
    size_t readerCursor = 0;    // next reader of the enumeration
    size_t containerCursor = 0; // next container of the enumeration
    std::optional<std::string> reportedName; // PP_CONTAINER's answer, when a knob set one
};

// What the CSP answers for named containers under one provider type (capistub_setTypeKnob).
struct TypeKnob
{
    Dword missing = 0;                       // every named acquisition fails with this code
    Dword silentRefusal = 0;                 // named acquisitions with CRYPT_SILENT fail with this code
    std::optional<std::string> reportedName; // PP_CONTAINER after an acquisition without CRYPT_SILENT
};

struct Key
{
    std::string container; // empty for an imported public key
    Dword spec = 0;
    Bytes blob;
};

struct Hash; // StubHash.cpp

// A certificate context and the bytes it points to; index is its place in its store's walk.
struct Certificate
{
    CertContextRecord record{};
    Bytes encoded;
    size_t index = 0;
};

// An open system store: a folder of DER files.
struct CertStore
{
    std::filesystem::path folder;
};

struct State
{
    std::mutex mutex;
    std::map<std::string, Dword> failures;
    std::map<std::string, Dword> calls;
    std::optional<std::string> lastContainerName;
    std::string lastParamSetOid;
    std::string lastHashParamSet;
    Dword lastProviderType = 0;
    std::map<Dword, std::string> vendors; // provider name by type (capistub_setVendor)
    std::map<Dword, TypeKnob> typeKnobs;
    std::string acquisitions;     // one line per CryptAcquireContextA: name, type, flags
    std::string enumerationFlags; // flags of each PP_ENUMCONTAINERS call, "(19)" without a buffer
    uintptr_t nextHandle = 0x1000;
    std::map<ProvHandle, Context> contexts;
    std::map<KeyHandle, Key> keys;
    std::map<HashHandle, std::shared_ptr<Hash>> hashes;
    std::map<const CertContextRecord*, std::unique_ptr<Certificate>> certificates;
    std::map<StoreHandle, std::shared_ptr<CertStore>> stores;
};

State& state();

// Sets the thread's last error and returns FALSE.
Bool fail(Dword code);
// Counts the call and returns the failure a test asked for, if any; call it holding the lock.
std::optional<Dword> enter(const char* function);

// The folder named by CAPISTUB_HOME, or nothing when unset.
std::optional<std::filesystem::path> home();

// Two-call output: null data learns the length; a short buffer fails with ERROR_MORE_DATA.
Bool output(const Bytes& value, uint8_t* data, Dword* length);

// The three GOST provider types and ViPNet's three; 2012 keys are accepted in type-75 contexts as well.
bool isGostType(Dword type);
// ViPNet's provider types: 2, 77, 78.
bool isVipNetType(Dword type);

// 0 when the public-key blob is one the CSP imports into a context of that type, else the error:
// GOST blobs (MAG1, known parameter set, key as long as the bit length) in GOST contexts, RSA
// blobs (RSA1, modulus as long as the bit length) in any.
Dword checkBlob(const Bytes& blob, Dword contextType);
// 0 when the signature (CryptoAPI order: GOST halves and RSA values least significant byte first)
// of the finished hash verifies under the imported blob, else NTE_BAD_SIGNATURE or another code.
Dword verifyWithBlob(const Bytes& blob, Dword hashAlgorithmId, const Bytes& hashValue,
                     const Bytes& signature);

// A new GOST key pair of the context's type (75, 80, 81) on the parameter set (empty: CryptoPro A)
// in the container folder, as key<spec>.priv/.pub/.hash/.set; 0 or the error code.
Dword generateKey(const std::filesystem::path& container, Dword contextType, const std::string& paramSet,
                  Dword spec, Bytes& blob);
// GOST signature of the digest (conventional byte order) with the container's key of that spec, in
// CryptoAPI order: r then s, each least significant byte first (the whole of s||r reversed). 0 or
// the error code.
Dword signDigest(const std::filesystem::path& container, Dword spec, const Bytes& digest, Bytes& signature);
// PKCS#1 v1.5 signature of the SHA digest (conventional byte order) with the container's RSA key of
// that spec, least significant byte first. 0, NTE_NO_KEY when the container has no RSA key of that
// spec, or another error code.
Dword signRsaDigest(const std::filesystem::path& container, Dword spec, Dword hashAlgorithmId,
                    const Bytes& digest, Bytes& signature);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

} // namespace stub
