// Certificates, certificate requests and CMS signatures of the MessagePro stand-in, made and checked
// with OpenSSL (the GOST engine's keys and digests).
//
// Certificate files of a folder are told by name: user certificates "cert*" and "00ce", CA
// certificates "ca*" (also "cace"), CRLs "crl*" and "ffce"; files that do not parse are skipped.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "mesprox_state.h"

namespace mesprox {
namespace {

constexpr int SIGN_FAILED = 230;
constexpr int SIGNATURE_INVALID = 231;
constexpr int KIND_CERTIFICATE = 2;
constexpr int KIND_CRL = 3;
constexpr int FORM_DER = 1;
constexpr int FORM_PEM = 3;
constexpr int SIGNER_BY_ALIAS = 2;
constexpr int SIGNER_BY_CERTIFICATE = 4;
// makeRequest writes DER only when the stored flags equal this value exactly. Any other flags give
// PEM: 15 gives DER, 3 gives PEM.
constexpr int REQUEST_FLAGS_DER = 15;
// Only bits 0 to 8 of the mask given to SetKeyUsage reach the KeyUsage bit string. Higher bits are
// dropped.
constexpr int KEY_USAGE_BITS = 9;
// The caller's name buffer in CertAndPSEPrivateKeysMatch must hold this many bytes: at most 1043
// characters of the key-file name are copied, then a terminating NUL.
constexpr size_t KEY_NAME_ROOM = 1044;
constexpr const char* SUBJECT_SIGN_TOOL_OID = "1.2.643.100.111";
constexpr const char* SIGN_TOOL_NAME = "mesprox";

// Wraps an OpenSSL free function as a deleter type. Each unique_ptr alias below then releases its
// object with the matching free call and carries no function pointer of its own.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Crl = std::unique_ptr<X509_CRL, Deleter<X509_CRL, X509_CRL_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

// Frees every extension on the stack, then the stack itself. It is a plain function so it can
// serve as the Deleter's template argument.
void freeExtensions(STACK_OF(X509_EXTENSION) * extensions)
{
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}
using Extensions =
    std::unique_ptr<STACK_OF(X509_EXTENSION), Deleter<STACK_OF(X509_EXTENSION), freeExtensions>>;

// The pending request: flags, subject and extensions, kept until reset.
struct RequestSettings
{
    // Anything but REQUEST_FLAGS_DER makes the request PEM. ResetExtensions keeps this value.
    int flags = REQUEST_FLAGS_DER;
    // Pairs of OID text and UTF-8 value, added to the subject name in this order. Duplicates are
    // kept.
    std::vector<std::pair<std::string, std::string>> subject;
    // The usage mask and whether the extension is critical. Empty means no KeyUsage extension, and
    // a later SetKeyUsage replaces it.
    std::optional<std::pair<uint32_t, bool>> keyUsage;
    // Policy OIDs, each with a critical flag. The single CertificatePolicies extension is critical
    // when any of them is.
    std::vector<std::pair<std::string, bool>> policies;
    // Whether the subject is a CA and whether the extension is critical. No path length is ever
    // set.
    std::optional<std::pair<bool, bool>> basicConstraints;
    std::vector<std::pair<std::string, bool>> extendedKeyUsages;
    // When true, adds a non-critical extension whose value is a fixed UTF8String holding
    // SIGN_TOOL_NAME.
    bool subjectSignTool = false;
};

// Certificates and CRLs loaded through the entry points. Each list owns its objects and is emptied
// only by its own Clear call.
struct Certificates
{
    std::vector<Cert> user;
    std::vector<Cert> ca;
    std::vector<Crl> crls;
};

// Never destroyed: OpenSSL may be cleaned up before this library's static objects.
RequestSettings& g_request = *new RequestSettings;
Certificates& g_certificates = *new Certificates;
#ifdef MESPROX_OMIT_TOKEN_INSERTED
// The variant without an entry point is unloaded after its failed start, before it could hold any
// OpenSSL object: its state goes with it.
__attribute__((destructor)) void releasePkiState()
{
    delete &g_request;
    delete &g_certificates;
}
#endif

// State of one signing or checking context, handed out by GetSignCTX as an opaque pointer. It owns
// the verifier certificate until FreeSignCTX deletes it.
struct SignContext
{
    // Set by AddSigner kind 2 and matched against certificate serials by signerCertificate.
    std::string alias;
    // True once AddSigner kind 2 has succeeded. SignBufferEx refuses to sign without it.
    bool signer = false;
    Cert verifier;
};

// A read-only memory BIO over the caller's bytes. They are not copied, so they must outlive the
// BIO. The size is narrowed to int.
Bio memory(const void* data, size_t size)
{
    return Bio(BIO_new_mem_buf(data, static_cast<int>(size)));
}

// Tries PEM first, then DER. DER counts only when it uses up every byte, so a DER certificate
// followed by any trailing byte gives null. The errors queued by a failed attempt are cleared
// either way.
Cert parseCertificate(const std::string& bytes)
{
    Bio pem = memory(bytes.data(), bytes.size());
    X509* certificate = pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate == nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        certificate = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
        if (certificate != nullptr &&
            p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
            X509_free(certificate);
            certificate = nullptr;
        }
    }
    ERR_clear_error();
    return Cert(certificate);
}

// Follows the same PEM-then-whole-DER rule as parseCertificate, for CRLs.
Crl parseCrl(const std::string& bytes)
{
    Bio pem = memory(bytes.data(), bytes.size());
    X509_CRL* crl = pem ? PEM_read_bio_X509_CRL(pem.get(), nullptr, nullptr, nullptr) : nullptr;
    if (crl == nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size()));
        if (crl != nullptr && p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
            X509_CRL_free(crl);
            crl = nullptr;
        }
    }
    ERR_clear_error();
    return Crl(crl);
}

// Copies the memory BIO's contents out, because its buffer goes away with the BIO. Empty when
// nothing was written.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// DER (form 1) or PEM (form 3) of a certificate or CRL; empty on failure.
template <typename Object>
std::string encode(const Object* object, int form, int (*toDer)(const Object*, unsigned char**),
                   int (*toPem)(BIO*, const Object*))
{
    // Any form other than FORM_DER falls through to PEM. ConvertEncodedObject is the only caller
    // taking the form from outside, and it rejects other values first.
    if (form == FORM_DER) {
        unsigned char* der = nullptr;
        const int size = toDer(object, &der);
        if (size <= 0)
            return {};
        std::string result(reinterpret_cast<char*>(der), static_cast<size_t>(size));
        // The DER buffer came from OpenSSL's allocator and is released once it has been copied
        // into the string.
        OPENSSL_free(der);
        return result;
    }
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || toPem(out.get(), object) != 1)
        return {};
    return bioText(out.get());
}

std::string encodeCertificate(X509* certificate, int form)
{
    return encode<X509>(certificate, form, i2d_X509, PEM_write_bio_X509);
}

// Encodes the certificate's SubjectPublicKeyInfo to DER and passes it through publicKeyBits, the
// same function applied to the key file's publicKeyInfo. The two sides can then be compared byte
// for byte. Empty when encoding fails.
Bytes certificateKeyBits(X509* certificate)
{
    unsigned char* der = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (size <= 0)
        return {};
    const Bytes info(der, der + size);
    OPENSSL_free(der);
    return publicKeyBits(info);
}

// Upper-case hexadecimal of the serial's magnitude; leading zero bytes of a request are dropped.
std::string serialHex(X509* certificate)
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    return toHex(Bytes(serial->data, serial->data + serial->length));
}

// Upper-cases the alias and strips leading "00" pairs while more than two characters remain, to
// match serialHex. "00ab12" becomes "AB12", "0000" becomes "00", and an odd-length "0ab" stays
// "0AB".
std::string normalSerial(std::string hex)
{
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0)
        hex.erase(0, 2);
    return hex;
}

enum class FileKind { USER, CA, CRL };

// Classifies a file name by prefix. "cace" is taken by the "ca" prefix, while "00ce" and "ffce"
// must match exactly.
bool namedAs(const std::string& name, FileKind kind)
{
    switch (kind) {
    case FileKind::USER:
        return name.rfind("cert", 0) == 0 || name == "00ce";
    case FileKind::CA:
        return name.rfind("ca", 0) == 0;
    case FileKind::CRL:
        return name.rfind("crl", 0) == 0 || name == "ffce";
    }
    return false;
}

// Returns the contents of the folder's regular files whose names fit the kind, after resolve maps
// token paths. A folder that is missing or cannot be listed yields an empty list, and unreadable
// files are left out. The order is directory_iterator's, which is unspecified.
std::vector<std::string> filesOf(const std::string& folder, FileKind kind)
{
    std::vector<std::string> contents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(resolve(folder), error)) {
        if (!entry.is_regular_file(error) || !namedAs(entry.path().filename().string(), kind))
            continue;
        if (auto content = readFile(entry.path()))
            contents.push_back(std::move(*content));
    }
    return contents;
}

// Appends every file of the kind that parses as a certificate. Only the CA kind treats a folder
// with none as an error, so an empty user folder returns 0.
int addCertificates(const char* folder, FileKind kind, std::vector<Cert>& to)
{
    if (folder == nullptr)
        return fail(NULL_ARGUMENT);
    size_t added = 0;
    for (const std::string& content : filesOf(folder, kind))
        if (Cert certificate = parseCertificate(content)) {
            to.push_back(std::move(certificate));
            ++added;
        }
    return added == 0 && kind == FileKind::CA ? fail(CA_NOT_FOUND) : 0;
}

// The loaded user certificate of the signer: the one with the alias as serial, else any whose
// public key is the loaded key's.
X509* signerCertificate(const std::string& alias, const LoadedKey& key)
{
    // Only certificates whose key matches the loaded key are considered. An exact serial match
    // wins at once; otherwise the first key match in load order is used. With alias "00AB", a
    // certificate of serial AB is chosen even if another with the same key was loaded before it.
    const Bytes keyBits = publicKeyBits(key.key.publicKeyInfo);
    X509* byKey = nullptr;
    for (const Cert& certificate : g_certificates.user) {
        if (certificateKeyBits(certificate.get()) != keyBits)
            continue;
        if (serialHex(certificate.get()) == normalSerial(alias))
            return certificate.get();
        if (byKey == nullptr)
            byKey = certificate.get();
    }
    return byKey;
}

// Takes ownership of the extension: it either ends up on the stack or is freed. A null extension,
// as from a failed X509V3_EXT_i2d, returns false.
bool addExtension(STACK_OF(X509_EXTENSION) * extensions, X509_EXTENSION* extension)
{
    if (extension == nullptr)
        return false;
    if (sk_X509_EXTENSION_push(extensions, extension) <= 0) {
        X509_EXTENSION_free(extension);
        return false;
    }
    return true;
}

bool anyCritical(const std::vector<std::pair<std::string, bool>>& items)
{
    return std::any_of(items.begin(), items.end(), [](const auto& item) { return item.second; });
}

// The extensions of the pending request; null when an OID does not parse.
Extensions requestExtensions()
{
    Extensions extensions(sk_X509_EXTENSION_new_null());
    if (!extensions)
        return nullptr;
    // Each block builds an OpenSSL structure, encodes it into a new extension with X509V3_EXT_i2d,
    // then frees the structure, which the encoded extension no longer needs. Any failure drops the
    // whole stack.
    if (g_request.keyUsage) {
        ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
        // Copies bits 0 to 8 of the mask one by one: a mask of 0x5 sets bits 0 and 2.
        for (int n = 0; bits != nullptr && n < KEY_USAGE_BITS; ++n)
            if (g_request.keyUsage->first & (1u << n))
                ASN1_BIT_STRING_set_bit(bits, n, 1);
        const bool ok =
            bits != nullptr &&
            addExtension(extensions.get(), X509V3_EXT_i2d(NID_key_usage, g_request.keyUsage->second, bits));
        ASN1_BIT_STRING_free(bits);
        if (!ok)
            return nullptr;
    }
    if (!g_request.extendedKeyUsages.empty()) {
        EXTENDED_KEY_USAGE* usages = sk_ASN1_OBJECT_new_null();
        bool ok = usages != nullptr;
        // After the first OID that fails to parse, ok stays false and the remaining entries are
        // skipped.
        for (const auto& [oid, critical] : g_request.extendedKeyUsages) {
            ASN1_OBJECT* object = ok ? OBJ_txt2obj(oid.c_str(), 1) : nullptr;
            ok = object != nullptr && sk_ASN1_OBJECT_push(usages, object) > 0;
        }
        // All OIDs share one extension, so its criticality is the OR of every entry's flag.
        ok = ok &&
             addExtension(extensions.get(), X509V3_EXT_i2d(NID_ext_key_usage,
                                                           anyCritical(g_request.extendedKeyUsages), usages));
        sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
        if (!ok)
            return nullptr;
    }
    if (!g_request.policies.empty()) {
        CERTIFICATEPOLICIES* policies = sk_POLICYINFO_new_null();
        bool ok = policies != nullptr;
        for (const auto& [oid, critical] : g_request.policies) {
            POLICYINFO* policy = ok ? POLICYINFO_new() : nullptr;
            ok = policy != nullptr;
            if (ok) {
                // POLICYINFO_new already supplies a policy identifier, which is freed here before
                // the parsed OID takes its place.
                ASN1_OBJECT_free(policy->policyid);
                policy->policyid = OBJ_txt2obj(oid.c_str(), 1);
                ok = policy->policyid != nullptr && sk_POLICYINFO_push(policies, policy) > 0;
                if (!ok)
                    POLICYINFO_free(policy);
            }
        }
        ok = ok && addExtension(extensions.get(), X509V3_EXT_i2d(NID_certificate_policies,
                                                                 anyCritical(g_request.policies), policies));
        sk_POLICYINFO_pop_free(policies, POLICYINFO_free);
        if (!ok)
            return nullptr;
    }
    if (g_request.basicConstraints) {
        BASIC_CONSTRAINTS* constraints = BASIC_CONSTRAINTS_new();
        if (constraints != nullptr)
            constraints->ca = g_request.basicConstraints->first ? 0xFF : 0;
        const bool ok =
            constraints != nullptr &&
            addExtension(extensions.get(), X509V3_EXT_i2d(NID_basic_constraints,
                                                          g_request.basicConstraints->second, constraints));
        BASIC_CONSTRAINTS_free(constraints);
        if (!ok)
            return nullptr;
    }
    if (g_request.subjectSignTool) {
        // UTF8String "mesprox"
        unsigned char value[2 + sizeof("mesprox") - 1] = {
            0x0C, static_cast<unsigned char>(std::strlen(SIGN_TOOL_NAME))};
        // The two header bytes are the tag and the name's length, and the name follows them, so
        // the octets hold a complete DER value.
        std::memcpy(value + 2, SIGN_TOOL_NAME, std::strlen(SIGN_TOOL_NAME));
        Object oid(OBJ_txt2obj(SUBJECT_SIGN_TOOL_OID, 1));
        ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
        const bool ok =
            oid && octets != nullptr && ASN1_OCTET_STRING_set(octets, value, sizeof(value)) == 1 &&
            addExtension(extensions.get(), X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, octets));
        ASN1_OCTET_STRING_free(octets);
        if (!ok)
            return nullptr;
    }
    // May be empty when no extension was set. makeRequest then adds no extensions attribute.
    return extensions;
}

// The request of the pending settings for the key, DER or PEM by the flags; the code on failure.
int makeRequest(const LoadedKey& key, std::string& out)
{
    Request request(X509_REQ_new());
    Name subject(X509_NAME_new());
    // Version value 0 is PKCS#10's v1, the only request version.
    if (!request || !subject || X509_REQ_set_version(request.get(), 0) != 1)
        return REQUEST_SIGN_ERROR;
    // Subject entries are appended in the order they were set, each as its own RDN, so an empty
    // list gives an empty name. An OID that no longer parses fails with 145.
    for (const auto& [oid, value] : g_request.subject) {
        Object object(OBJ_txt2obj(oid.c_str(), 1));
        if (!object ||
            X509_NAME_add_entry_by_OBJ(subject.get(), object.get(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1)
            return 145;
    }
    Extensions extensions = requestExtensions();
    if (!extensions)
        return REQUEST_SIGN_ERROR;
    // The digest comes from keyDigest for the key's algorithm. A null digest fails the request.
    const EVP_MD* digest = keyDigest(key.key);
    // Subject, public key and extensions go in before X509_REQ_sign, because the signature covers
    // all of them.
    if (X509_REQ_set_subject_name(request.get(), subject.get()) != 1 ||
        X509_REQ_set_pubkey(request.get(), key.pkey.get()) != 1 ||
        (sk_X509_EXTENSION_num(extensions.get()) > 0 &&
         X509_REQ_add_extensions(request.get(), extensions.get()) != 1) ||
        digest == nullptr || X509_REQ_sign(request.get(), key.pkey.get(), digest) <= 0)
        return REQUEST_SIGN_ERROR;
    // A failed encoding yields an empty string, which ends as REQUEST_SIGN_ERROR.
    out = encode<X509_REQ>(request.get(), g_request.flags == REQUEST_FLAGS_DER ? FORM_DER : FORM_PEM,
                           i2d_X509_REQ, PEM_write_bio_X509_REQ);
    return out.empty() ? REQUEST_SIGN_ERROR : 0;
}

// Resets OpenSSL's error queue on every way out of an entry point.
struct ErrorQueueGuard
{
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

} // namespace
} // namespace mesprox

using namespace mesprox;

// --- certificate requests ---

MESPROX_EXPORT int SetCertificateRequestFlags(int flags)
{
    ENTER("SetCertificateRequestFlags");
    // Any value is stored. Only REQUEST_FLAGS_DER yields DER in later requests.
    g_request.flags = flags;
    return 0;
}

MESPROX_EXPORT int GetCertificateRequestFlags()
{
    ENTER("GetCertificateRequestFlags");
    return g_request.flags;
}

MESPROX_EXPORT int SetDistinguishedNameAttribute(const char* oid, const char* value)
{
    ENTER("SetDistinguishedNameAttribute");
    if (oid == nullptr || value == nullptr)
        return fail(NULL_ARGUMENT);
    // The OID is parsed only to reject bad text early. The text itself is kept and parsed again
    // when the request is made.
    Object object(OBJ_txt2obj(oid, 1));
    ERR_clear_error();
    if (!object)
        return fail(145);
    // Attributes accumulate: a repeated OID adds a second entry instead of replacing the first.
    g_request.subject.emplace_back(oid, value);
    return 0;
}

MESPROX_EXPORT int ResetDistinguishedName()
{
    ENTER("ResetDistinguishedName");
    g_request.subject.clear();
    return 0;
}

MESPROX_EXPORT int SetKeyUsage(uint32_t bits, uint8_t critical)
{
    ENTER("SetKeyUsage");
    // Replaces any earlier key usage setting.
    g_request.keyUsage = std::make_pair(bits, critical != 0);
    return 0;
}

MESPROX_EXPORT int AddCertificatePolicy(const char* oid, uint8_t critical)
{
    ENTER("AddCertificatePolicy");
    if (oid == nullptr)
        return fail(NULL_ARGUMENT);
    // Appended, so repeating an OID lists it twice in the extension.
    g_request.policies.emplace_back(oid, critical != 0);
    return 0;
}

MESPROX_EXPORT int SetBasicConstraints(uint8_t ca, uint8_t critical)
{
    ENTER("SetBasicConstraints");
    // Replaces any earlier basic constraints setting.
    g_request.basicConstraints = std::make_pair(ca != 0, critical != 0);
    return 0;
}

MESPROX_EXPORT int AddExtendedKeyUsage(const char* oid, uint8_t critical)
{
    ENTER("AddExtendedKeyUsage");
    if (oid == nullptr)
        return fail(NULL_ARGUMENT);
    g_request.extendedKeyUsages.emplace_back(oid, critical != 0);
    return 0;
}

MESPROX_EXPORT int SetSubjectSignTool()
{
    ENTER("SetSubjectSignTool");
    g_request.subjectSignTool = true;
    return 0;
}

MESPROX_EXPORT int ResetExtensions()
{
    ENTER("ResetExtensions");
    // Clears every extension setting while the flags and subject name survive.
    // ResetDistinguishedName clears the subject separately.
    const int flags = g_request.flags;
    std::vector<std::pair<std::string, std::string>> subject = std::move(g_request.subject);
    g_request = RequestSettings{};
    g_request.flags = flags;
    g_request.subject = std::move(subject);
    return 0;
}

// Opens the PSE's key through the password callbacks and writes the request signed with it.
MESPROX_EXPORT int MakePSECertificateRequest(const char* file, const char* psePath, const char*, const char*,
                                             const char*)
{
    ENTER("MakePSECertificateRequest");
    // Declared before the key and request, so its destructor runs after theirs and clears whatever
    // errors their freeing leaves.
    ErrorQueueGuard guard;
    if (file == nullptr)
        return fail(148);
    if (psePath == nullptr)
        return fail(171);
    // The key opened here lives only for this call. It does not replace the key loaded by
    // AddPSEPrivateKey.
    LoadedKey key;
    if (const int code = openKey(psePath, key))
        return fail(code);
    std::string request;
    if (const int code = makeRequest(key, request))
        return fail(code);
    // resolve maps a token path under the token's PSE folder, and writeFile creates missing parent
    // folders.
    return writeFile(resolve(file), request) ? 0 : fail(REQUEST_WRITE_ERROR);
}

// --- certificates ---

MESPROX_EXPORT int AddCertificate(const char* file)
{
    ENTER("AddCertificate");
    const auto content = file ? readFile(resolve(file)) : std::nullopt;
    Cert certificate = content ? parseCertificate(*content) : nullptr;
    if (!certificate)
        return fail(CERT_READ_ERROR);
    // No duplicate check: adding the same certificate twice keeps two copies.
    g_certificates.user.push_back(std::move(certificate));
    return 0;
}

MESPROX_EXPORT int AddCertificates(const char* folder)
{
    ENTER("AddCertificates");
    return addCertificates(folder, FileKind::USER, g_certificates.user);
}

MESPROX_EXPORT int ClearCertificates()
{
    ENTER("ClearCertificates");
    g_certificates.user.clear();
    return 0;
}

// The loaded user certificate with the serial, as PEM.
MESPROX_EXPORT int GetCertificateBySerial(const char* serial, char** buffer, uint32_t* length)
{
    ENTER("GetCertificateBySerial");
    if (serial == nullptr || buffer == nullptr || length == nullptr)
        return fail(NULL_ARGUMENT);
    // Returns the first loaded certificate whose serial matches. allocate NUL-terminates the
    // output, and the length excludes the NUL.
    for (const Cert& certificate : g_certificates.user) {
        if (serialHex(certificate.get()) != normalSerial(serial))
            continue;
        const std::string pem = encodeCertificate(certificate.get(), FORM_PEM);
        *buffer = allocate(pem.data(), pem.size());
        *length = static_cast<uint32_t>(pem.size());
        return *buffer != nullptr ? 0 : fail(17);
    }
    return fail(CERT_READ_ERROR);
}

MESPROX_EXPORT int AddCA(const char* file)
{
    ENTER("AddCA");
    const auto content = file ? readFile(resolve(file)) : std::nullopt;
    Cert certificate = content ? parseCertificate(*content) : nullptr;
    if (!certificate)
        return fail(164);
    g_certificates.ca.push_back(std::move(certificate));
    return 0;
}

// Fails with CA_NOT_FOUND when the folder holds no CA certificate.
MESPROX_EXPORT int AddCAs(const char* folder)
{
    ENTER("AddCAs");
    return addCertificates(folder, FileKind::CA, g_certificates.ca);
}

MESPROX_EXPORT int ClearCAs()
{
    ENTER("ClearCAs");
    g_certificates.ca.clear();
    return 0;
}

// Takes the CRL files that parse; a folder without any is accepted.
MESPROX_EXPORT int AddCRLs(const char* folder)
{
    ENTER("AddCRLs");
    if (folder == nullptr)
        return fail(NULL_ARGUMENT);
    for (const std::string& content : filesOf(folder, FileKind::CRL))
        if (Crl crl = parseCrl(content))
            g_certificates.crls.push_back(std::move(crl));
    return 0;
}

MESPROX_EXPORT int ClearCRLs()
{
    ENTER("ClearCRLs");
    g_certificates.crls.clear();
    return 0;
}

MESPROX_EXPORT int GetCertificateInfo(const char*, int, char**, uint32_t*)
{
    ENTER("GetCertificateInfo");
    return fail(UNSUPPORTED);
}

MESPROX_EXPORT int CertAndPSEPrivateKeyMatch(const char*, const char*)
{
    ENTER("CertAndPSEPrivateKeyMatch");
    return fail(UNSUPPORTED);
}

MESPROX_EXPORT int CertAndPSEPrivateKeyMatchBufferEx(const char*, uint32_t, const char*, const char*)
{
    ENTER("CertAndPSEPrivateKeyMatchBufferEx");
    return fail(UNSUPPORTED);
}

// Non-zero when the certificate's public key is the PSE key's; writes the key-file name then.
MESPROX_EXPORT int CertAndPSEPrivateKeysMatch(const char* file, const char* psePath, char* name, const char*)
{
    // Returns 0 rather than the error code, since a non-zero result means a match. fail only
    // records the code for GetMessageProLastError.
    if (const int injected = enter("CertAndPSEPrivateKeysMatch")) {
        fail(injected);
        return 0;
    }
    if (file == nullptr || psePath == nullptr || name == nullptr) {
        fail(NULL_ARGUMENT);
        return 0;
    }
    const auto content = readFile(resolve(file));
    Cert certificate = content ? parseCertificate(*content) : nullptr;
    if (!certificate) {
        fail(CERT_READ_ERROR);
        return 0;
    }
    // Only the key file's public part is read: no password is asked and the private key is not
    // unsealed.
    const auto key = readKey(psePath);
    if (!key) {
        fail(KEY_READ_FAILED);
        return 0;
    }
    const Bytes bits = publicKeyBits(key->publicKeyInfo);
    // A mismatch returns 0 without touching the last error, unlike the failures above.
    if (bits.empty() || certificateKeyBits(certificate.get()) != bits)
        return 0;
    const std::string keyName = keyFileName(psePath);
    // The name is cut to KEY_NAME_ROOM - 1 characters so the NUL still fits.
    const size_t size = std::min(keyName.size(), KEY_NAME_ROOM - 1);
    std::memcpy(name, keyName.data(), size);
    name[size] = '\0';
    return 1;
}

MESPROX_EXPORT int GetCertPublicKeyAlgorithm(const char*, uint32_t, char**)
{
    ENTER("GetCertPublicKeyAlgorithm");
    return fail(UNSUPPORTED);
}

MESPROX_EXPORT int GetCertificateSerial(const char*, uint32_t, char**)
{
    ENTER("GetCertificateSerial");
    return fail(UNSUPPORTED);
}

// A certificate (kind 2) or CRL (kind 3), PEM or DER, re-encoded as DER (form 1) or PEM (form 3).
MESPROX_EXPORT int ConvertEncodedObject(int kind, const char* data, uint32_t length, int form, char** out,
                                        uint32_t* outLength, int)
{
    ENTER("ConvertEncodedObject");
    if (data == nullptr || out == nullptr || outLength == nullptr)
        return fail(NULL_ARGUMENT);
    if ((kind != KIND_CERTIFICATE && kind != KIND_CRL) || (form != FORM_DER && form != FORM_PEM))
        return fail(UNSUPPORTED);
    // Copied into a string so the input need not be NUL-terminated and may contain zero bytes.
    const std::string input(data, length);
    std::string encoded;
    // Input may be PEM or DER whatever the output form, so DER to DER re-encodes the parsed
    // object.
    if (kind == KIND_CERTIFICATE) {
        Cert certificate = parseCertificate(input);
        if (!certificate)
            return fail(CERT_READ_ERROR);
        encoded = encodeCertificate(certificate.get(), form);
    } else {
        Crl crl = parseCrl(input);
        if (!crl)
            return fail(CRL_READ_ERROR);
        encoded = encode<X509_CRL>(crl.get(), form, i2d_X509_CRL, PEM_write_bio_X509_CRL);
    }
    ERR_clear_error();
    if (encoded.empty())
        return fail(kind == KIND_CERTIFICATE ? CERT_READ_ERROR : CRL_READ_ERROR);
    *out = allocate(encoded.data(), encoded.size());
    *outLength = static_cast<uint32_t>(encoded.size());
    return *out != nullptr ? 0 : fail(17);
}

// Writes the certificate of the file, as PEM, to the destination (kind 1 user, 2 CA).
MESPROX_EXPORT int CopyCertificate(const char* file, const char* destination, int kind)
{
    ENTER("CopyCertificate");
    if (file == nullptr || destination == nullptr)
        return fail(NULL_ARGUMENT);
    // Both accepted kinds write the same PEM file. The kind is only checked.
    if (kind != 1 && kind != 2)
        return fail(UNSUPPORTED);
    const auto content = readFile(resolve(file));
    Cert certificate = content ? parseCertificate(*content) : nullptr;
    if (!certificate)
        return fail(CERT_READ_ERROR);
    return writeFile(resolve(destination), encodeCertificate(certificate.get(), FORM_PEM)) ? 0
                                                                                           : fail(COPY_ERROR);
}

// --- signing ---

MESPROX_EXPORT void* GetSignCTX()
{
    if (const int injected = enter("GetSignCTX")) {
        fail(injected);
        return nullptr;
    }
    // nothrow: an allocation failure returns null instead of throwing across the C interface.
    return new (std::nothrow) SignContext;
}

MESPROX_EXPORT int FreeSignCTX(void* context)
{
    // Deleting null is allowed, so a null handle still returns 0. Deleting also frees the verifier
    // certificate.
    delete static_cast<SignContext*>(context);
    return 0;
}

MESPROX_EXPORT int SetDigestAlgorithm(void*, const char*)
{
    ENTER("SetDigestAlgorithm");
    return fail(UNSUPPORTED);
}

// Kind 2: the loaded key signs, with the user certificate of the alias; kind 4: the certificate
// (DER, with a pointer to its 64-bit length) that verifies.
MESPROX_EXPORT int AddSigner(void* handle, int kind, const void* data, void* length)
{
    ENTER("AddSigner");
    auto* context = static_cast<SignContext*>(handle);
    if (context == nullptr)
        return fail(NULL_ARGUMENT);
    if (kind == SIGNER_BY_ALIAS) {
        // The key must already be loaded when the signer is added. SignBufferEx checks again at
        // signing time.
        if (loadedKey() == nullptr)
            return fail(KEY_NOT_LOADED);
        // A null alias becomes empty. Unless a certificate's serial is empty too,
        // signerCertificate then falls back to the first certificate matching by key.
        context->alias = text(static_cast<const char*>(data));
        context->signer = true;
        return 0;
    }
    if (kind != SIGNER_BY_CERTIFICATE)
        return fail(UNSUPPORTED);
    if (data == nullptr || length == nullptr)
        return fail(NULL_ARGUMENT);
    // The length is read as a 64-bit value through the pointer, then narrowed to long for
    // d2i_X509.
    const uint64_t size = *static_cast<const uint64_t*>(length);
    const auto* p = static_cast<const unsigned char*>(data);
    // A new certificate replaces and frees any earlier verifier. On a parse failure the verifier
    // is left empty.
    context->verifier.reset(d2i_X509(nullptr, &p, static_cast<long>(size)));
    ERR_clear_error();
    return context->verifier ? 0 : fail(SIGNER_CERT_ERROR);
}

// Detached SignedData without signed attributes: one signer, its signature over the data's digest.
MESPROX_EXPORT int SignBufferEx(void* handle, const char* data, uint32_t length, char** out,
                                uint32_t* outLength, int)
{
    ENTER("SignBufferEx");
    ErrorQueueGuard guard;
    auto* context = static_cast<SignContext*>(handle);
    if (context == nullptr || data == nullptr || out == nullptr || outLength == nullptr)
        return fail(NULL_ARGUMENT);
    // The loaded key is looked up again because it may have been cleared since AddSigner.
    const LoadedKey* key = loadedKey();
    if (!context->signer || key == nullptr)
        return fail(KEY_NOT_LOADED);
    X509* certificate = signerCertificate(context->alias, *key);
    if (certificate == nullptr)
        return fail(SIGNER_CERT_ERROR);
    Bio content = memory(data, length);
    // Flags: detached content, bytes taken as binary without MIME canonicalisation, and no signed
    // attributes. CMS_NOCERTS is not passed, so the signer certificate is included in the message.
    Cms cms(content ? CMS_sign(certificate, key->pkey.get(), nullptr, content.get(),
                               CMS_DETACHED | CMS_BINARY | CMS_NOATTR)
                    : nullptr);
    unsigned char* der = nullptr;
    const int size = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : -1;
    if (size <= 0)
        return fail(SIGN_FAILED);
    *out = allocate(der, static_cast<size_t>(size));
    *outLength = static_cast<uint32_t>(size);
    // OpenSSL's DER buffer is freed after allocate copied it into a malloc buffer, which the
    // caller releases with FreeBuffer.
    OPENSSL_free(der);
    return *out != nullptr ? 0 : fail(17);
}

// 0 when the detached SignedData holds a valid signature of the data by the kind-4 certificate.
MESPROX_EXPORT int CheckBufferSignEx(void* handle, const char* message, uint32_t length, void*, void*, void*,
                                     const char* data, uint32_t dataLength)
{
    ENTER("CheckBufferSignEx");
    ErrorQueueGuard guard;
    auto* context = static_cast<SignContext*>(handle);
    if (context == nullptr || message == nullptr || data == nullptr)
        return fail(NULL_ARGUMENT);
    if (!context->verifier)
        return fail(SIGNER_CERT_ERROR);
    // length must cover the message's DER. The three untyped arguments are ignored.
    const auto* p = reinterpret_cast<const unsigned char*>(message);
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
    // A ContentInfo that is not SignedData has no signer infos and counts as unsigned.
    if (!cms || CMS_get0_SignerInfos(cms.get()) == nullptr)
        return fail(NO_SIGNATURES);
    // The stack only borrows the verifier: sk_X509_free later frees the stack and leaves the
    // certificate with the context.
    STACK_OF(X509)* certificates = sk_X509_new_null();
    if (certificates == nullptr || sk_X509_push(certificates, context->verifier.get()) <= 0) {
        sk_X509_free(certificates);
        return fail(VERIFY_INIT_ERROR);
    }
    Bio content = memory(data, dataLength);
    // CMS_NOINTERN keeps certificates carried in the message out of the signer lookup, so only the
    // kind-4 certificate can match. CMS_NO_SIGNER_CERT_VERIFY skips chain building, which is why
    // no CA store is passed.
    const int verified = content ? CMS_verify(cms.get(), certificates, nullptr, content.get(), nullptr,
                                              CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_NOINTERN)
                                 : 0;
    sk_X509_free(certificates);
    return verified == 1 ? 0 : fail(SIGNATURE_INVALID);
}
