// The two certificate exports of the built libvardo.so, reached with dlopen and dlsym as a caller
// reaches them, on a private pcscd with the Vizizo card model: requests signed by the card's keys
// found with C_FindObjects and checked by `openssl req -engine gost -verify`, and chains of
// certificate objects made with C_CreateObject from the OpenSSL-made fixtures.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "module/certificate_request.h"
#include "module/function.h"
#include "module/object.h"
#include "tests/module/p11/PkixFixtures.h"
#include "tests/module/p11/TokenBench.h"

namespace vardo_test {
namespace p11_pkix_bench_test {
namespace {

class PkixBench : public TokenBench
{
protected:
    void SetUp() override
    {
        // A skipped bench has no card to count. Otherwise the first enumeration must show exactly
        // the one slot with the card.
        TokenBench::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(slots(true).size(), 1u); // the enumeration makes the card's slot
        }
    }

    // Key pairs in containers 00 0A (parameter set 2, 256 bits) and 00 0B (parameter set 9, 512 bits).
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = TokenBench::profile();
        p.keyContainers = {0x0A, 0x0B};
        p.keyParamSets = {{0x0B, 9}};
        return p;
    }

    // Every handle of a class and key type the session sees.
    std::vector<CK_OBJECT_HANDLE> findKeys(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                                           CK_KEY_TYPE keyType) const
    {
        // Matches on class and key type together, so a private key and its public half are found
        // apart.
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                                {CKA_KEY_TYPE, &keyType, sizeof(keyType)}};
        EXPECT_EQ(p11()->C_FindObjectsInit(session, templ, 2), CKR_OK);
        // Room for eight handles in one call; count trims the vector to what was found.
        std::vector<CK_OBJECT_HANDLE> found(8);
        CK_ULONG count = 0;
        EXPECT_EQ(p11()->C_FindObjects(session, found.data(), found.size(), &count), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
        found.resize(count);
        return found;
    }

    // A session object made with C_CreateObject: an X.509 certificate, or a data object.
    CK_OBJECT_HANDLE createObject(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                                  const Der& value) const
    {
        // type and subject must live until C_CreateObject returns, since the template only points
        // at them. They are added only for certificates.
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL token = CK_FALSE;
        const char subject[] = "subject";
        std::vector<CK_ATTRIBUTE> templ = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                                           {CKA_TOKEN, &token, sizeof(token)},
                                           {CKA_VALUE, const_cast<uint8_t*>(value.data()), value.size()}};
        if (objectClass == CKO_CERTIFICATE) {
            templ.push_back({CKA_CERTIFICATE_TYPE, &type, sizeof(type)});
            templ.push_back({CKA_SUBJECT, const_cast<char*>(subject), sizeof(subject) - 1});
        }
        CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_CreateObject(session, templ.data(), templ.size(), &handle), CKR_OK);
        return handle;
    }

    // The request over a key with the subject CN=Ivanov, or its status.
    CK_RV request(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, Der* out) const
    {
        // Name/value pairs, so a count of 4 means two entries; the extensions work the same way
        // with 2.
        const char* subject[] = {"CN", "Ivanov", "C", "RU"};
        const char* extensions[] = {"keyUsage", "critical,digitalSignature"};
        char** names = const_cast<char**>(subject);
        char** exts = const_cast<char**>(extensions);
        CK_ULONG length = 0;
        // Two calls: first with a null buffer to learn the length, then filling a buffer of that
        // size. The vector is trimmed to the length the second call reports.
        CK_RV rv = createCsr()(session, key, names, 4, nullptr, 0, exts, 2, nullptr, &length);
        if (rv != CKR_OK) {
            return rv;
        }
        out->assign(length, 0);
        rv = createCsr()(session, key, names, 4, nullptr, 0, exts, 2, out->data(), &length);
        out->resize(length);
        return rv;
    }

    // `openssl req -verify` over a request in a file of the test process.
    static std::string opensslVerify(const Der& der)
    {
        // The process id keeps parallel runs from sharing a file, which is removed once OpenSSL
        // has read it.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("vardo_pkix_bench_" + std::to_string(getpid()) + ".der"))
                                     .string();
        const std::string out = opensslVerifyRequest(der, path);
        std::filesystem::remove(path);
        return out;
    }

    decltype(&VizizoPKCS11_CreateCSR) createCsr() const
    {
        // The export is looked up by name in the loaded library and cast to the type declared in
        // the header, as an outside caller would do.
        return reinterpret_cast<decltype(&VizizoPKCS11_CreateCSR)>(module->symbol("VizizoPKCS11_CreateCSR"));
    }
    decltype(&VizizoPKCS11_VerifyCertificate) verify() const
    {
        return reinterpret_cast<decltype(&VizizoPKCS11_VerifyCertificate)>(
            module->symbol("VizizoPKCS11_VerifyCertificate"));
    }
};

TEST_F(PkixBench, RequestArgumentsAndKeyHandles)
{
    const CK_SESSION_HANDLE session = open(1);
    ASSERT_EQ(login(session, CKU_USER, USER_PIN), CKR_OK);
    const char* subject[] = {"CN", "Ivanov", "C", "RU"};
    const char* noValue[] = {"CN", nullptr};
    char** names = const_cast<char**>(subject);
    CK_ULONG length = 0;
    // A private-key handle built from the object tag, used as given.
    const CK_OBJECT_HANDLE key = OBJ_TAG_PRIVATE_KEY | 8;
    const auto csr = createCsr();
    ASSERT_NE(csr, nullptr);
    // An odd name count leaves a name without its value, so it is rejected.
    EXPECT_EQ(csr(session, key, names, 3, nullptr, 0, nullptr, 0, nullptr, &length), CKR_ARGUMENTS_BAD);
    // An extension count of 2 with a null list is rejected.
    EXPECT_EQ(csr(session, key, names, 4, nullptr, 0, nullptr, 2, nullptr, &length), CKR_ARGUMENTS_BAD);
    // A null length pointer is rejected.
    EXPECT_EQ(csr(session, key, names, 4, nullptr, 0, nullptr, 0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    // A name whose value is null is rejected.
    EXPECT_EQ(csr(session, key, const_cast<char**>(noValue), 2, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_ARGUMENTS_BAD);
    // Public-key and data handles are refused as keys, whatever their number.
    EXPECT_EQ(csr(session, OBJ_TAG_PUBLIC_KEY | 8, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(csr(session, OBJ_TAG_DATA | 1, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_KEY_HANDLE_INVALID);
    // session + 100 names no open session.
    EXPECT_EQ(csr(session + 100, key, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_SESSION_HANDLE_INVALID);
    // The software-token slot holds no token to sign with.
    EXPECT_EQ(csr(open(0, CKF_SERIAL_SESSION), key, names, 4, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_TOKEN_NOT_PRESENT);
}

TEST_F(PkixBench, ChainArgumentsAndHandles)
{
    const CK_SESSION_HANDLE session = open(1);
    CK_OBJECT_HANDLE handles[] = {12345};
    CK_ULONG index = 0;
    const auto check = verify();
    ASSERT_NE(check, nullptr);
    // Rejected in turn: an empty chain, a null trusted list with a count of 1, and a CRL count of
    // 1 with null CRL arrays.
    EXPECT_EQ(check(session, handles, 0, handles, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session, handles, 1, nullptr, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session, handles, 1, handles, 1, nullptr, nullptr, 1, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(check(session + 100, handles, 1, handles, 1, nullptr, nullptr, 0, &index),
              CKR_SESSION_HANDLE_INVALID);
    // An object handle that names nothing.
    EXPECT_EQ(check(session, handles, 1, handles, 1, nullptr, nullptr, 0, &index), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(index, 0u);
}

TEST_F(PkixBench, RequestsOnFoundCardKeysVerifyWithOpenSsl)
{
    const CK_SESSION_HANDLE session = open(1);
    ASSERT_EQ(login(session, CKU_USER, USER_PIN), CKR_OK);
    const struct
    {
        CK_KEY_TYPE keyType;
        const char* signatureAlgorithm; // DER of the OID
        size_t signatureLength;
    } rows[] = {
        {CKK_GOSTR3410, "06082A85030701010302", 64},
        {CKK_GOSTR3410_512, "06082A85030701010303", 128},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keyType == CKK_GOSTR3410 ? "256 bits" : "512 bits");
        const std::vector<CK_OBJECT_HANDLE> keys = findKeys(session, CKO_PRIVATE_KEY, row.keyType);
        // Each profile container gives one key pair, so one private key of each type is expected.
        ASSERT_EQ(keys.size(), 1u);
        Der out;
        ASSERT_EQ(request(session, keys[0], &out), CKR_OK);
        // OpenSSL's output must report the signature as valid and carry the critical key usage
        // passed as an extension.
        const std::string text = opensslVerify(out);
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        EXPECT_NE(text.find("Key Usage: critical"), std::string::npos) << text;

        CertificationRequest_t* parsed = nullptr;
        ASSERT_EQ(creq_decode(&parsed, out.data(), out.size()), ERR_OK);
        EXPECT_EQ(derHex(&asn_DEF_OBJECT_IDENTIFIER, &parsed->signatureAlgorithm.algorithm),
                  row.signatureAlgorithm);
        // The signature is 64 bytes for the 256-bit key and 128 for the 512-bit key.
        EXPECT_EQ(static_cast<size_t>(parsed->signature.size), row.signatureLength);
        creq_free(parsed);

        // The key's public half is no key to sign with.
        const std::vector<CK_OBJECT_HANDLE> publicKeys = findKeys(session, CKO_PUBLIC_KEY, row.keyType);
        ASSERT_EQ(publicKeys.size(), 1u);
        // A public key found the same way is refused as a signing key.
        EXPECT_EQ(request(session, publicKeys[0], &out), CKR_KEY_HANDLE_INVALID);
    }
}

TEST_F(PkixBench, ChainsOfCreatedCertificateObjects)
{
    const CK_SESSION_HANDLE session = open(1);
    // All bits set: the index value expected when the failure names no certificate in the chain.
    const CK_ULONG NONE = ~CK_ULONG{0};
    const struct
    {
        const char* what;
        std::vector<const char*> chain;
        const char* trusted; // a data object holding the root when null
        const char* crl;
        CK_RV expected;
        CK_ULONG index;
    } rows[] = {
        {"E, I under R", {"ee256", "inter512"}, "root256", nullptr, CKR_OK, 0},
        {"expired intermediate",
         {"ee256", "inter512_expired"},
         "root256",
         nullptr,
         CKR_VENDOR_CERT_VALIDITY,
         1},
        {"CRL naming E's serial", {"ee256", "inter512"}, "root256", "crl_ee256", CKR_VENDOR_CERT_REVOKED, 0},
        {"trusted data object", {"ee256", "inter512"}, nullptr, nullptr, CKR_OBJECT_HANDLE_INVALID, NONE},
    };
    // Each row creates new session objects, and the chain is passed end entity first. In the rows,
    // index is the position of the certificate that fails: 1 for the expired intermediate, 0 for
    // the revoked end entity.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<CK_OBJECT_HANDLE> chain;
        for (const char* name : row.chain) {
            chain.push_back(createObject(session, CKO_CERTIFICATE, PkixFixtures::der(name)));
        }
        // Without a trusted name, the same root DER goes into a data object, which must be refused
        // as a handle.
        CK_OBJECT_HANDLE trusted =
            row.trusted != nullptr ? createObject(session, CKO_CERTIFICATE, PkixFixtures::der(row.trusted))
                                   : createObject(session, CKO_DATA, PkixFixtures::der("root256"));
        // The CRL arrays are passed only when there is a CRL; otherwise they are null with a count
        // of 0.
        Der crl = row.crl != nullptr ? PkixFixtures::der(row.crl) : Der{};
        CK_BYTE_PTR crls[] = {crl.data()};
        CK_ULONG lengths[] = {crl.size()};
        // Starting at 12345 shows whether the call wrote index at all.
        CK_ULONG index = 12345;
        EXPECT_EQ(verify()(session, chain.data(), chain.size(), &trusted, 1, crl.empty() ? nullptr : crls,
                           crl.empty() ? nullptr : lengths, crl.empty() ? 0 : 1, &index),
                  row.expected);
        EXPECT_EQ(index, row.index);
    }
}

} // namespace
} // namespace p11_pkix_bench_test
} // namespace vardo_test
