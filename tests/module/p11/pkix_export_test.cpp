// The two certificate exports on the static module, with the in-process transport and the Vizizo
// card model: requests for keys the card makes, signed on the card and checked by
// `openssl req -engine gost -verify`; chain checks over certificate objects holding chains, CRLs
// made by OpenSSL's GOST engine (tests/data/pkix/make_chain.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "module/app.h"
#include "module/certificate_request.h"
#include "module/function.h"
#include "module/intermediate.h"
#include "module/object.h"
#include "module/pkix_utils.h"
#include "module/session.h"
#include "module/slot.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/PkixFixtures.h"
#include "tests/module/p11/TokenBench.h"
#include "vcard/VizizoFs.h"

namespace vardo_test {
namespace p11_pkix_export_test {
namespace {

// Fixture that connects the Vizizo card model to the module through FakePcsc. Each test starts
// with C_Initialize, a read-write session on slot 1 and a session on SOFT_SLOT_ID, and ends with
// C_Finalize. Request tests sign with keys made on the card through the slot-1 session. Chain
// tests use only the soft session, where certificate bytes are stored as session objects.
class PkixExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The card model, its transport and the reader list are all in place before C_Initialize,
        // and the slot count is checked right after it.
        vcard::VizizoProfile profile;
        profile.pin = secret0(USER_PIN);
        vcard::VizizoFs::install(card, profile);
        // Every APDU the module sends reaches card.answer. The lambda captures this, and card is
        // declared before fake, so the card outlives the transport that calls it.
        fake.card = [this](const vcard::Bytes& apdu) { return card.answer(apdu); };
        // One reader with the card's ATR; with it the module must report exactly two slots.
        fake.readers = {{"Reader 00 00", vcard::VIZIZO_ATR, {}}};
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG count = 0;
        ASSERT_EQ(C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
        ASSERT_EQ(count, 2u);
        // The read-write session on slot 1 is the one cardKey lists keys in and
        // VizizoPKCS11_CreateCSR signs through.
        ASSERT_EQ(C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &cardSession),
                  CKR_OK);
        ASSERT_EQ(C_OpenSession(SOFT_SLOT_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &softSession), CKR_OK);
        // The directory is named by process id, so test binaries running side by side do not share
        // the request file that opensslVerify writes there.
        dir = std::filesystem::temp_directory_path() / ("vardo_pkix_export_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so the directory below is still removed when finalization
        // fails.
        EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
        std::filesystem::remove_all(dir);
    }

    // The PIN goes in through the non-const UTF-8 pointer the C signature takes; the const_cast
    // only fits that signature.
    CK_RV login() const
    {
        return C_Login(cardSession, CKU_USER,
                       reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(USER_PIN.data())),
                       USER_PIN.size());
    }

    // The slot-1 device context, used to reach the card through the app_ and inter_ calls without
    // going through PKCS#11.
    dev_ctx* token() const { return get_slot(1)->token; }

    // A key pair made on the card and its private key listed as a token object.
    CK_OBJECT_HANDLE cardKey(uint8_t paramSet, CK_BBOOL sign = CK_TRUE)
    {
        // Stays -1 until app_generate_keypair writes the card index of the new pair.
        int index = -1;
        EXPECT_EQ(app_generate_keypair(&token()->conn, &token()->config, &index, 0, 1, 0, paramSet), 0u);
        pkcs11_obj* obj = nullptr;
        EXPECT_EQ(obj_create(&obj), CKR_OK);
        // The sign flag is stored on the object; cardKey(2, CK_FALSE) makes the key that CreateCSR
        // refuses with CKR_KEY_TYPE_INCONSISTENT.
        EXPECT_EQ(obj_private_key_set(obj, static_cast<CK_ULONG>(index), paramSet, sign, CK_FALSE, CK_FALSE),
                  CKR_OK);
        // The handle is the private-key tag ORed with the card index: index 3, for example, gives
        // OBJ_TAG_PRIVATE_KEY | 3. Tests recover the index with OBJ_REF_MASK.
        CK_OBJECT_HANDLE handle = OBJ_TAG_PRIVATE_KEY | static_cast<CK_ULONG>(index);
        EXPECT_EQ(obj_add_to_list(get_session(cardSession), get_slot(1), obj, &handle, true), 0u);
        return handle;
    }

    // A session object of a class with a value.
    CK_OBJECT_HANDLE object(CK_OBJECT_CLASS objectClass, const Der& value)
    {
        // Only the class and the value are set, so the chain checks see just these two attributes.
        // The object lives in the soft session, not on the card.
        pkcs11_obj* obj = nullptr;
        EXPECT_EQ(obj_create(&obj), CKR_OK);
        EXPECT_EQ(int_attr_set_value(obj, AI_CLASS, &objectClass, sizeof(objectClass)), CKR_OK);
        EXPECT_EQ(int_attr_set_value(obj, AI_VALUE, value.data(), value.size()), CKR_OK);
        CK_OBJECT_HANDLE handle = 0;
        EXPECT_EQ(obj_put(get_session(softSession), obj, &handle), CKR_OK);
        return handle;
    }

    // Handles are cached by fixture name, so a name used in several rows of the chain table maps
    // to one object. The map lives as long as the fixture, that is, one test.
    CK_OBJECT_HANDLE certificate(const std::string& name)
    {
        auto found = certificates.find(name);
        if (found == certificates.end()) {
            found = certificates.emplace(name, object(CKO_CERTIFICATE, PkixFixtures::der(name))).first;
        }
        return found->second;
    }

    // The request, or its status.
    CK_RV request(CK_OBJECT_HANDLE key, std::vector<const char*> subject, std::vector<const char*> attributes,
                  std::vector<const char*> extensions, Der* out)
    {
        // The first call passes a null buffer and only asks for the length, in the usual two-call
        // PKCS#11 pattern.
        CK_ULONG length = 0;
        CK_RV rv = VizizoPKCS11_CreateCSR(cardSession, key, const_cast<char**>(subject.data()),
                                          subject.size(), const_cast<char**>(attributes.data()),
                                          attributes.size(), const_cast<char**>(extensions.data()),
                                          extensions.size(), nullptr, &length);
        // A refused size query returns its status at once and leaves out untouched.
        if (rv != CKR_OK) {
            return rv;
        }
        // The buffer is sized to the reported length and zero-filled before the second call writes
        // into it.
        out->assign(length, 0);
        rv = VizizoPKCS11_CreateCSR(cardSession, key, const_cast<char**>(subject.data()), subject.size(),
                                    const_cast<char**>(attributes.data()), attributes.size(),
                                    const_cast<char**>(extensions.data()), extensions.size(), out->data(),
                                    &length);
        // The filling call must report the same length that the query gave.
        EXPECT_EQ(length, out->size());
        return rv;
    }

    // `openssl req -verify` over a request: its text output, or the failure.
    std::string opensslVerify(const Der& der) const
    {
        return opensslVerifyRequest(der, (dir / "request.der").string());
    }

    vcard::VizizoCard card;
    FakePcsc fake;
    CK_SESSION_HANDLE cardSession = 0;
    CK_SESSION_HANDLE softSession = 0;
    std::map<std::string, CK_OBJECT_HANDLE> certificates;
    std::filesystem::path dir;
};

// ---- Certificate requests -------------------------------------------------------------------------

TEST_F(PkixExport, RequestsOnCardKeysVerifyWithOpenSsl)
{
    // Key generation and signing on the card both run after the user login.
    ASSERT_EQ(login(), CKR_OK);
    // One row per card parameter set. Each row holds the DER hex of the expected signature OID and
    // of the public-key AlgorithmIdentifier, and the signature length in bytes.
    struct Row
    {
        uint8_t paramSet;
        const char* signatureAlgorithm;
        const char* keyAlgorithm; // SubjectPublicKeyInfo.algorithm, parameters included
        size_t signatureLength;
    } rows[] = {
        {2, "06082A85030701010302", "301F06082A85030701010101301306072A85030202230106082A85030701010202", 64},
        {5, "06082A85030701010302",
         "302106082A85030701010101301506092A8503070102010101"
         "06082A85030701010202",
         64},
        {9, "06082A85030701010303",
         "302106082A85030701010102301506092A8503070102010201"
         "06082A85030701010203",
         128},
    };
    // Each row generates a fresh key pair and asks for a request over it.
    for (const Row& row : rows) {
        SCOPED_TRACE("card parameter set " + std::to_string(row.paramSet));
        const CK_OBJECT_HANDLE keyHandle = cardKey(row.paramSet);
        Der out;
        // Subject, attributes and extensions go in as flat name, value, name, value lists.
        ASSERT_EQ(request(keyHandle, {"CN", "Ivanov", "C", "RU"}, {"1.2.840.113549.1.9.7", "secret"},
                          {"keyUsage", "critical,digitalSignature", "extendedKeyUsage", "1.3.6.1.5.5.7.3.2"},
                          &out),
                  CKR_OK);
        // The same bytes must pass OpenSSL's signature check and show the requested extensions in
        // its text output.
        const std::string text = opensslVerify(out);
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        EXPECT_NE(text.find("Key Usage: critical"), std::string::npos) << text;
        EXPECT_NE(text.find("TLS Web Client Authentication"), std::string::npos) << text;

        CertificationRequest_t* parsed = nullptr;
        // The request is decoded again with the module's own parser, so it can be checked field by
        // field.
        ASSERT_EQ(creq_decode(&parsed, out.data(), out.size()), ERR_OK);
        const CertificationRequestInfo_t& info = parsed->certificationRequestInfo;
        EXPECT_EQ(derHex(&asn_DEF_OBJECT_IDENTIFIER, &parsed->signatureAlgorithm.algorithm),
                  row.signatureAlgorithm);
        // The signature AlgorithmIdentifier has its parameters absent, not set to NULL.
        EXPECT_EQ(parsed->signatureAlgorithm.parameters, nullptr);
        EXPECT_EQ(derHex(&asn_DEF_AlgorithmIdentifier, &info.subjectPKInfo.algorithm), row.keyAlgorithm);
        // The length is 64 bytes for the first two rows and 128 for the third; bits_unused is 0
        // because signatures are whole bytes.
        EXPECT_EQ(static_cast<size_t>(parsed->signature.size), row.signatureLength);
        EXPECT_EQ(parsed->signature.bits_unused, 0);
        // The subject DER is the same on every row, since every row sends the same pairs.
        EXPECT_EQ(derHex(&asn_DEF_Name, &info.subject),
                  "301E310F300D06035504030C064976616E6F76310B3009060355040613025255");
        // The public key is the card's, X then Y little-endian, inside an OCTET STRING.
        uint8_t key[256];
        // keyLength goes in as the buffer size and comes back as the key length.
        size_t keyLength = sizeof(key);
        // The public key is read from the card at the index carried in the low bits of the handle.
        ASSERT_EQ(
            inter_get_pub_key(&token()->conn, static_cast<int>(keyHandle & OBJ_REF_MASK), key, &keyLength),
            0u);
        const BIT_STRING_t& bits = info.subjectPKInfo.subjectPublicKey;
        // The OCTET STRING header depends on the key length: "0440" for a 64-byte key, and
        // otherwise "048180", a long-form length.
        EXPECT_EQ(hex(bits.buf, static_cast<size_t>(bits.size)),
                  (keyLength == 64 ? "0440" : "048180") + hex(key, keyLength));
        creq_free(parsed);
    }
}

TEST_F(PkixExport, RequestSubjectsAndAttributes)
{
    ASSERT_EQ(login(), CKR_OK);
    // One key serves every row; only the subject and attribute lists change.
    const CK_OBJECT_HANDLE key = cardKey(5);
    // subjectDer is checked only on rows that expect CKR_OK, and it is null on the others.
    struct Row
    {
        std::vector<const char*> subject;
        std::vector<const char*> attributes;
        CK_RV expected;
        const char* subjectDer; // with the expected status CKR_OK
    } rows[] = {
        {{"2.5.4.3", "Ivanov"}, {}, CKR_OK, "3011310F300D06035504030C064976616E6F76"},
        {{"COMMONNAME", "Ivanov", "", "skipped"}, {}, CKR_OK, "3011310F300D06035504030C064976616E6F76"},
        {{"2.5.4.97", "X"}, {}, CKR_OK, "300C310A300806035504610C0158"},
        {{"EMAIL", "a@b"}, {}, CKR_OK, "30143112301006092A864886F70D0109011603614062"},
        {{"1.2.643.100.1", "12"},
         {},
         CKR_OK,
         "300F310D300B06052A850364011202"
         "3132"},
        {{"cn", "Ivanov"}, {}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
        {{"C", "R@"}, {}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr}, // not a PrintableString
        {{"1.2.643.100.1", "1a"}, {}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
        {{nullptr, "x"}, {}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
        {{"CN", "A"}, {"challengePassword", "x"}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
        {{"CN", "A"}, {"1.2.x", "x"}, CKR_ATTRIBUTE_VALUE_INVALID, nullptr},
    };
    // Accepted names are a dotted OID or an upper-case name, and a pair with an empty name is
    // skipped: the second row gives the same DER as the first. Refused are a lower-case name, a
    // null name, a bad OID, a value that breaks the type of its name, and the named form of an
    // attribute.
    for (const Row& row : rows) {
        // The first name can be null, so the trace prints a placeholder for it.
        SCOPED_TRACE(std::string(row.subject[0] ? row.subject[0] : "(null)") + " " +
                     (row.attributes.empty() ? "" : row.attributes[0]));
        Der out;
        ASSERT_EQ(request(key, row.subject, row.attributes, {}, &out), row.expected);
        // Refused rows check only the status.
        if (row.expected != CKR_OK) {
            continue;
        }
        CertificationRequest_t* parsed = nullptr;
        ASSERT_EQ(creq_decode(&parsed, out.data(), out.size()), ERR_OK);
        EXPECT_EQ(derHex(&asn_DEF_Name, &parsed->certificationRequestInfo.subject), row.subjectDer);
        // With no attributes requested, the attributes set stays empty.
        EXPECT_EQ(parsed->certificationRequestInfo.attributes.list.count, 0);
        creq_free(parsed);
    }

    // 1.2.840.113549.1.9.7 as a UTF8String attribute, then the extensions in one extensionRequest.
    Der out;
    ASSERT_EQ(request(key, {"CN", "A"}, {"1.2.840.113549.1.9.7", "pw"},
                      {"subjectKeyIdentifier", "OCTETSTRING:0102"}, &out),
              CKR_OK);
    CertificationRequest_t* parsed = nullptr;
    ASSERT_EQ(creq_decode(&parsed, out.data(), out.size()), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_Attributes, &parsed->certificationRequestInfo.attributes),
              "3131"
              "301106092A864886F70D01090731040C027077"
              "301C06092A864886F70D01090E310F300D300B0603551D0E040404020102");
    creq_free(parsed);
    // OpenSSL still verifies the signature with both an attribute and an extension present.
    EXPECT_NE(opensslVerify(out).find("verify OK"), std::string::npos);
}

TEST_F(PkixExport, RequestExtensionFailuresAndKeys)
{
    ASSERT_EQ(login(), CKR_OK);
    // Parameter set 2, the same as the first row of the OpenSSL table.
    const CK_OBJECT_HANDLE key = cardKey(2);
    Der out;
    // Each list is refused as a whole with CKR_ATTRIBUTE_VALUE_INVALID. These are the inputs that
    // ext_from_text refuses with ERR_PKIX_ARGUMENT.
    for (const std::vector<const char*>& extensions : std::vector<std::vector<const char*>>{
             {"keyUsage", "critical"}, // names no usage
             {"keyusage", "digitalSignature"},
             {"2.5.29.19", "DER:0A0"},
         }) {
        EXPECT_EQ(request(key, {"CN", "A"}, {}, extensions, &out), CKR_ATTRIBUTE_VALUE_INVALID)
            << extensions[0];
    }
    // Key handles: a public-key tag, an unlisted private key, a key that may not sign.
    EXPECT_EQ(request(OBJ_TAG_PUBLIC_KEY | (key & OBJ_REF_MASK), {"CN", "A"}, {}, {}, &out),
              CKR_KEY_HANDLE_INVALID);
    // Index 77 was never listed, and the module reports this as a bad argument, not as a bad
    // handle.
    EXPECT_EQ(request(OBJ_TAG_PRIVATE_KEY | 77, {"CN", "A"}, {}, {}, &out), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(request(cardKey(2, CK_FALSE), {"CN", "A"}, {}, {}, &out), CKR_KEY_TYPE_INCONSISTENT);
    // A handle from the soft session, given the private-key tag, is also refused as a bad
    // argument.
    EXPECT_EQ(request(object(CKO_DATA, {1}) | OBJ_TAG_PRIVATE_KEY, {"CN", "A"}, {}, {}, &out),
              CKR_ARGUMENTS_BAD);
}

TEST_F(PkixExport, RequestLengthsAndArguments)
{
    ASSERT_EQ(login(), CKR_OK);
    // Parameter set 9, whose requests carry a 128-byte signature according to the first test.
    const CK_OBJECT_HANDLE key = cardKey(9);
    const char* subject[] = {"CN", "Ivanov"};
    char** names = const_cast<char**>(subject);
    CK_ULONG length = 0;
    // With a null buffer, only the length is written.
    ASSERT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_OK);
    Der first(length);
    // One byte short of the reported length.
    CK_ULONG shortLength = length - 1;
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 0, first.data(),
                                     &shortLength),
              CKR_BUFFER_TOO_SMALL);
    // A too-small buffer still gets the needed length written back.
    EXPECT_EQ(shortLength, length);
    // shortLength now holds the full length, so the same buffer is retried and filled.
    ASSERT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 0, first.data(),
                                     &shortLength),
              CKR_OK);
    EXPECT_EQ(shortLength, length);
    Der second(length);
    ASSERT_EQ(
        VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 0, second.data(), &length),
        CKR_OK);
    // Same length but different bytes, because the signature is made again on every call. Requests
    // can therefore only be compared by verifying them, as on the next line.
    EXPECT_NE(first, second) << "every call signs anew";
    EXPECT_NE(opensslVerify(second).find("verify OK"), std::string::npos);

    // Refused before anything reaches the card: counts, lists, the length and the value strings.
    const int sent = fake.transmits;
    // A pair with a null value, and a list with an odd number of entries.
    const char* noValue[] = {"CN", nullptr};
    const char* pairs[] = {"CN", "A", "C"};
    // A null length pointer.
    EXPECT_EQ(
        VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 0, first.data(), nullptr),
        CKR_ARGUMENTS_BAD);
    // A null value is refused in each of the three lists: subject, attributes and extensions.
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, const_cast<char**>(noValue), 2, nullptr, 0, nullptr, 0,
                                     nullptr, &length),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, const_cast<char**>(noValue), 2, nullptr, 0,
                                     nullptr, &length),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, const_cast<char**>(noValue), 2,
                                     nullptr, &length),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, const_cast<char**>(pairs), 3, nullptr, 0, nullptr, 0,
                                     nullptr, &length),
              CKR_ARGUMENTS_BAD);
    // A count of 2 with a null extension list.
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, names, 2, nullptr, 0, nullptr, 2, nullptr, &length),
              CKR_ARGUMENTS_BAD);
    // An empty subject is refused even when no other input is given.
    EXPECT_EQ(VizizoPKCS11_CreateCSR(cardSession, key, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(fake.transmits, sent);
    EXPECT_EQ(VizizoPKCS11_CreateCSR(softSession, key, names, 2, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_TOKEN_NOT_PRESENT);
    // 999 is not an open session.
    EXPECT_EQ(VizizoPKCS11_CreateCSR(999, key, names, 2, nullptr, 0, nullptr, 0, nullptr, &length),
              CKR_SESSION_HANDLE_INVALID);
}

// ---- Chain checks ---------------------------------------------------------------------------------

struct ChainRow
{
    // Label printed by SCOPED_TRACE.
    const char* what;
    // Fixture names, in the order their handles are passed.
    std::vector<std::string> chain;
    std::vector<std::string> trusted;
    std::vector<std::string> crls; // "" for a missing pointer, "-" for a length of 0
    CK_RV expected;
    // The index the call must write: the chain position it blames, or 0 on success.
    CK_ULONG index;
};

// All bits set; written when the failure belongs to no chain entry, such as a trusted object or a
// CRL.
const CK_ULONG NONE = ~CK_ULONG{0};

// A trusted root past its validity still gives CKR_OK, and index 1 blames the intermediate.
// Reversing ee256 and inter512 gives CKR_OK even with crl_ee256, which gives
// CKR_VENDOR_CERT_REVOKED in the ordered chain.
const ChainRow CHAINS[] = {
    {"E, I under R", {"ee256", "inter512"}, {"root256"}, {}, CKR_OK, 0},
    {"the walk starts at the first entry", {"inter512", "ee256"}, {"root256"}, {"crl_ee256"}, CKR_OK, 0},
    {"GOST R 34.11-94", {"ee2001"}, {"root2001"}, {}, CKR_OK, 0},
    {"self-issued loop", {"self"}, {"root256"}, {}, CKR_FUNCTION_REJECTED, 0},
    {"expired intermediate", {"ee256", "inter512_expired"}, {"root256"}, {}, CKR_VENDOR_CERT_VALIDITY, 1},
    {"expired trusted root", {"ee256", "inter512"}, {"root256_expired"}, {}, CKR_OK, 0},
    {"UTCTime and GeneralizedTime after 2049", {"ee_2055", "inter512"}, {"root256"}, {}, CKR_OK, 0},
    {"CRL by another issuer",
     {"ee256", "inter512"},
     {"root256"},
     {"crl_empty", "crl_ee256"},
     CKR_VENDOR_CERT_REVOKED,
     0},
    {"null and empty CRL entries", {"ee256", "inter512"}, {"root256"}, {"", "-", "crl_empty"}, CKR_OK, 0},
    {"ECDSA", {"ee_ec"}, {"ecroot"}, {}, CKR_VENDOR_CERT_SIGNATURE, 0},
    {"RSA", {"ee_rsa"}, {"rsaroot"}, {}, CKR_VENDOR_CERT_SIGNATURE, 0},
    {"issuer on TC26 256 A without digestParamSet", {"ee_tca"}, {"tca"}, {}, CKR_VENDOR_CERT_SIGNATURE, 0},
    {"issuer on TC26 256 paramSetB", {"ee_tcb"}, {"tcb"}, {}, CKR_VENDOR_CERT_SIGNATURE, 0},
    {"another key", {"inter512"}, {"self", "root256"}, {}, CKR_OK, 0},
    {"no trusted issuer", {"ee256"}, {"root256"}, {}, CKR_VENDOR_CERT_UNTRUSTED, 0},
    {"issuer in the chain with the wrong key",
     {"ee256", "inter512"},
     {"inter512_expired"},
     {},
     CKR_VENDOR_CERT_UNTRUSTED,
     1},
};

TEST_F(PkixExport, ChainTable)
{
    for (const ChainRow& row : CHAINS) {
        SCOPED_TRACE(row.what);
        std::vector<CK_OBJECT_HANDLE> chain, trusted;
        // certificate() caches handles, so a fixture shared between rows is one object.
        for (const std::string& name : row.chain) {
            chain.push_back(certificate(name));
        }
        for (const std::string& name : row.trusted) {
            trusted.push_back(certificate(name));
        }
        std::vector<Der> crlData;
        std::vector<CK_BYTE_PTR> crls;
        std::vector<CK_ULONG> lengths;
        // crls and lengths point into the elements of crlData, which is sized for the row before
        // the loop.
        crlData.reserve(row.crls.size());
        for (const std::string& name : row.crls) {
            // Both "" and "-" still get a one-byte buffer. "" passes a null pointer, "-" passes a
            // real pointer with length 0, and both rows still pass.
            crlData.push_back(name.empty() || name == "-" ? Der{0x30} : PkixFixtures::der(name));
            crls.push_back(name.empty() ? nullptr : crlData.back().data());
            lengths.push_back(name == "-" ? 0 : crlData.back().size());
        }
        // Preset to a value no row expects, so every row shows that the call wrote the index, on
        // success too.
        CK_ULONG index = 12345;
        // crls and lengths run in parallel, with crls.size() as the count for both.
        EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain.data(), chain.size(), trusted.data(),
                                                 trusted.size(), crls.data(), lengths.data(), crls.size(),
                                                 &index),
                  row.expected);
        EXPECT_EQ(index, row.index);
    }
}

TEST_F(PkixExport, ChainObjectsAndArguments)
{
    // Real certificate bytes under class CKO_DATA, so the object is refused for its class, not for
    // its content.
    const CK_OBJECT_HANDLE data = object(CKO_DATA, PkixFixtures::der("root256"));
    // A CKO_CERTIFICATE object whose bytes do not decode as a certificate.
    const CK_OBJECT_HANDLE garbage = object(CKO_CERTIFICATE, {0x30, 0x03, 0x02, 0x01, 0x01});
    const CK_OBJECT_HANDLE ee = certificate("ee256");
    const CK_OBJECT_HANDLE inter = certificate("inter512");
    const CK_OBJECT_HANDLE root = certificate("root256");
    CK_OBJECT_HANDLE chain[] = {ee, data};
    CK_OBJECT_HANDLE trusted[] = {root, data};
    CK_ULONG index = 0;
    // The data object at chain position 1 is blamed through index 1.
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, nullptr, nullptr, 0, &index),
              CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(index, 1u);
    // The chain is valid again, but the trusted count now reaches the data object. The status is
    // the same, and the index is NONE because trusted entries have no chain position.
    chain[1] = inter;
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 2, nullptr, nullptr, 0, &index),
              CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(index, NONE);
    // garbage comes first, and the trusted count is back to 1.
    chain[0] = garbage;
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, nullptr, nullptr, 0, &index),
              CKR_VENDOR_CERT_DECODE);
    EXPECT_EQ(index, 0u);
    // 4242 is not an object at all, which gives CKR_ARGUMENTS_BAD rather than
    // CKR_OBJECT_HANDLE_INVALID.
    chain[0] = 4242;
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, nullptr, nullptr, 0, &index),
              CKR_ARGUMENTS_BAD);
    chain[0] = ee;
    // A CRL that fails to decode, with the chain and trusted lists otherwise valid; the failure
    // carries index NONE.
    Der bad = {0x30, 0x00};
    CK_BYTE_PTR crls[] = {bad.data()};
    CK_ULONG lengths[] = {bad.size()};
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, crls, lengths, 1, &index),
              CKR_VENDOR_CRL_DECODE);
    EXPECT_EQ(index, NONE);
    // The index output is optional.
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, nullptr, nullptr, 0, nullptr),
              CKR_OK);

    // Each call below breaks one argument: a null chain, a chain count of 0, a trusted count of 0,
    // CRLs without lengths, and an unknown session.
    EXPECT_EQ(
        VizizoPKCS11_VerifyCertificate(softSession, nullptr, 2, trusted, 1, nullptr, nullptr, 0, &index),
        CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 0, trusted, 1, nullptr, nullptr, 0, &index),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 0, nullptr, nullptr, 0, &index),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(softSession, chain, 2, trusted, 1, crls, nullptr, 1, &index),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(VizizoPKCS11_VerifyCertificate(999, chain, 2, trusted, 1, nullptr, nullptr, 0, &index),
              CKR_SESSION_HANDLE_INVALID);
}

} // namespace
} // namespace p11_pkix_export_test
} // namespace vardo_test
