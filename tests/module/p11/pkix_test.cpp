// The certificate code below the exports: the value helpers, the extension text form, and
// certificates, CRLs and requests made by OpenSSL's GOST engine (tests/data/pkix/make_chain.sh),
// decoded, re-encoded byte for byte and verified.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/certificate.h"
#include "module/certificate_list.h"
#include "module/certificate_request.h"
#include "module/extensions_generator.h"
#include "module/pkix_utils.h"
#include "tests/module/p11/PkixFixtures.h"

namespace vardo_test {
namespace p11_pkix_test {
namespace {

// An asn1c value freed at the end of its scope.
template <typename T> struct Owned
{
    // Keeps the descriptor that the destructor passes to replace_value with nullptr, which frees
    // the held value.
    explicit Owned(asn_TYPE_descriptor_t* type) : type(type) {}
    ~Owned() { replace_value(type, reinterpret_cast<void**>(&value), nullptr); }
    // Copying is deleted, because two copies would free one value twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // The address of value as void**, for decoders and copiers that write a new value there.
    void** slot() { return reinterpret_cast<void**>(&value); }
    T* operator->() const { return value; }
    asn_TYPE_descriptor_t* type;
    T* value = nullptr;
};

// Returns a heap Owned for the caller to wrap in unique_ptr. The OID struct is calloc'd to zero,
// so parse_oid starts from an empty value. A parse failure is reported through EXPECT, and the
// object is still returned.
Owned<OBJECT_IDENTIFIER_t>* oid(const char* text)
{
    auto* owned = new Owned<OBJECT_IDENTIFIER_t>(&asn_DEF_OBJECT_IDENTIFIER);
    owned->value = static_cast<OBJECT_IDENTIFIER_t*>(calloc(1, sizeof(OBJECT_IDENTIFIER_t)));
    EXPECT_EQ(parse_oid(text, owned->value), ERR_OK) << text;
    return owned;
}

// ---- Helpers --------------------------------------------------------------------------------------

TEST(PkixHelpers, HexTextRightAlignedAndRefused)
{
    uint8_t* buffer = nullptr;
    // The length going in is the output width: "0A0B" in 4 bytes is right-aligned as 00 00 0A 0B.
    size_t length = 4;
    ASSERT_EQ(str2bin("0A0B", &buffer, &length), ERR_OK);
    EXPECT_EQ(hex(buffer, length), "00000A0B");
    // Width 0 takes the width from the text, two hex digits per byte, here 2 bytes.
    length = 0;
    // Both letter cases are read; hex() prints upper case.
    ASSERT_EQ(str2bin("a0Ff", &buffer, &length), ERR_OK);
    EXPECT_EQ(hex(buffer, length), "A0FF");
    // An odd length, a non-hex digit and a space are refused; each refusal clears buffer to null
    // and length to 0.
    for (const char* bad : {"0A0", "0G", "0 "}) {
        length = 2;
        EXPECT_EQ(str2bin(bad, &buffer, &length), ERR_MISSING) << bad;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // Empty text with width 3 gives three zero bytes.
    length = 3;
    ASSERT_EQ(str2bin("", &buffer, &length), ERR_OK);
    EXPECT_EQ(hex(buffer, length), "000000");
    free(buffer);
}

TEST(PkixHelpers, SignatureHalvesExchangedForGostOnly)
{
    // The bytes run 0 to 63, so each half can be told apart after the swap.
    Der signature(64);
    for (size_t i = 0; i < signature.size(); ++i) {
        signature[i] = static_cast<uint8_t>(i);
    }
    // bits borrows the storage of signature; nothing here frees it.
    BIT_STRING_t bits{};
    bits.buf = signature.data();
    bits.size = static_cast<int>(signature.size());
    uint8_t* out = nullptr;
    size_t length = 0;
    // For each GOST signature OID the output is bytes 32..63 followed by bytes 0..31, so out[0] is
    // 0x20 and out[32] is 0x00.
    for (const char* gost : {"1.2.643.7.1.1.3.2", "1.2.643.7.1.1.3.3", "1.2.643.2.2.3"}) {
        std::unique_ptr<Owned<OBJECT_IDENTIFIER_t>> algorithm(oid(gost));
        ASSERT_EQ(sign_bs_to_bytes(&bits, algorithm->value, &out, &length), ERR_OK) << gost;
        EXPECT_EQ(hex(out, length), hex(signature.data() + 32, 32) + hex(signature.data(), 32));
        free(out);
    }
    // Any other algorithm OID is refused, not passed through.
    std::unique_ptr<Owned<OBJECT_IDENTIFIER_t>> rsa(oid("1.2.840.113549.1.1.11"));
    EXPECT_EQ(sign_bs_to_bytes(&bits, rsa->value, &out, &length), ERR_PKIX_UNSUPPORTED);
}

TEST(PkixHelpers, OidPrefixAndEquality)
{
    // The OID has nine arcs and is checked against arc arrays of 8 or 9.
    std::unique_ptr<Owned<OBJECT_IDENTIFIER_t>> curve(oid("1.2.643.7.1.2.1.1.1"));
    // The 8-arc constant is a prefix, so the parent check is true while equality is false.
    EXPECT_TRUE(check_oid_parent(curve->value, id_tc26_gost_3410_12_256_constants, 8));
    EXPECT_FALSE(check_oid_equal(curve->value, id_tc26_gost_3410_12_256_constants, 8));
    EXPECT_FALSE(check_oid_parent(curve->value, id_tc26_gost_3410_12_512_constants, 8));
    // An empty prefix is a parent of every OID.
    EXPECT_TRUE(check_oid_parent(curve->value, nullptr, 0));
    const int32_t same[] = {1, 2, 643, 7, 1, 2, 1, 1, 1};
    EXPECT_TRUE(check_oid_equal(curve->value, same, 9));
    EXPECT_FALSE(check_oid_parent(curve->value, same, 10));
    // One OID is reused for every failing parse, and its buffer is freed once at the end.
    OBJECT_IDENTIFIER_t text{};
    // Refused: a letter arc, a single arc, empty text, a trailing dot and an empty arc.
    for (const char* bad : {"1.2.x", "1", "", "1.2.", "1..2"}) {
        EXPECT_NE(parse_oid(bad, &text), ERR_OK) << bad;
    }
    free(text.buf);
}

TEST(PkixHelpers, NamesCompareByTheirDer)
{
    Owned<Name_t> printable(&asn_DEF_Name), utf8(&asn_DEF_Name), again(&asn_DEF_Name);
    // The two encodings differ in one byte only, so whether they count as equal depends on their
    // DER.
    const Der a = unhex("300D310B3009060355040613025255");
    const Der b = unhex("300D310B300906035504060C025255");
    ASSERT_EQ(decode_type(&asn_DEF_Name, a.data(), a.size(), printable.slot()), ERR_OK);
    ASSERT_EQ(decode_type(&asn_DEF_Name, b.data(), b.size(), utf8.slot()), ERR_OK);
    // A copy of printable compares equal, so equality is not identity.
    ASSERT_EQ(copy_type(&asn_DEF_Name, printable.value, again.slot()), ERR_OK);
    EXPECT_FALSE(equals_type(&asn_DEF_Name, printable.value, utf8.value));
    EXPECT_TRUE(equals_type(&asn_DEF_Name, printable.value, again.value));
    // A null second value is unequal, not an error.
    EXPECT_FALSE(equals_type(&asn_DEF_Name, printable.value, nullptr));
}

TEST(PkixHelpers, GostPublicKeyForms)
{
    Owned<OCTET_STRING_t> octets(&asn_DEF_OCTET_STRING);
    Owned<BIT_STRING_t> bits(&asn_DEF_BIT_STRING);
    const Der key = unhex("01020304");
    // The four key bytes become an OCTET STRING, and its whole DER then becomes the BIT STRING
    // content.
    ASSERT_EQ(create_octstring(key.data(), key.size(), &octets.value), ERR_OK);
    ASSERT_EQ(create_bitstring_from_octstring(octets.value, &bits.value), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_BIT_STRING, bits.value), "0307000404"
                                                       "01020304");
    uint8_t* out = nullptr;
    size_t length = 0;
    // Each half is reversed on its own: 0102|0304 gives 0201|0403, the same X then Y little-endian
    // split as the card key.
    ASSERT_EQ(convert_pub_key_bs_to_bytes(bits.value, &out, &length), ERR_OK);
    EXPECT_EQ(hex(out, length), "02010403");
    free(out);
    // The first content byte is the inner tag; changing it leaves nothing to decode as an OCTET
    // STRING.
    bits->buf[0] = 0x30; // not an OCTET STRING any more
    EXPECT_EQ(convert_pub_key_bs_to_bytes(bits.value, &out, &length), ERR_PKIX_DECODE);
}

TEST(PkixHelpers, AlgorithmIdentifiersAndAttributes)
{
    Owned<AlgorithmIdentifier_t> plain(&asn_DEF_AlgorithmIdentifier), with(&asn_DEF_AlgorithmIdentifier);
    // OID only, with the parameters absent.
    ASSERT_EQ(create_aid_by_oid(id_tc26_signwithdigest_gost3410_12_256, 8, &plain.value), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_AlgorithmIdentifier, plain.value), "300A06082A85030701010302");
    std::unique_ptr<Owned<OBJECT_IDENTIFIER_t>> digest(oid("1.2.643.7.1.1.2.2"));
    // The algorithm OID of plain, with the digest OID as its parameters.
    ASSERT_EQ(create_aid(&plain->algorithm, &asn_DEF_OBJECT_IDENTIFIER, digest->value, &with.value), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_AlgorithmIdentifier, with.value),
              "301406082A8503070101030206082A85030701010202");

    Owned<INTEGER_t> number(&asn_DEF_INTEGER);
    // -129 needs two bytes in two's complement, 0xFF7F, since one byte reaches only -128.
    ASSERT_EQ(create_integer_by_long(-129, &number.value), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_INTEGER, number.value), "0202FF7F");
    Owned<Attribute_t> attr(&asn_DEF_Attribute), found(&asn_DEF_Attribute);
    const int32_t email[] = {1, 2, 840, 113549, 1, 9, 1};
    // The INTEGER becomes the only value in the attribute's SET.
    ASSERT_EQ(init_attr(email, 7, &asn_DEF_INTEGER, number.value, &attr.value), ERR_OK);
    EXPECT_EQ(derHex(&asn_DEF_Attribute, attr.value), "301106092A864886F70D0109013104"
                                                      "0202FF7F");
    const Attribute_t* list[] = {attr.value};
    // Looking up the attribute's own type finds an equal value and puts it in found.
    ASSERT_EQ(get_attr_by_oid(list, 1, &attr->type, &found.value), ERR_OK);
    EXPECT_TRUE(equals_type(&asn_DEF_Attribute, attr.value, found.value));
    // The OID of the AlgorithmIdentifier matches no attribute.
    EXPECT_EQ(get_attr_by_oid(list, 1, &plain->algorithm, &found.value), ERR_PKIX_NOT_FOUND);
    // Null input gives the all-ones status.
    EXPECT_EQ(sign_bytes_to_bs(nullptr, 0, nullptr), 0xFFFFFFFFu);
}

TEST(PkixHelpers, KeyValueGroups)
{
    char** keys = nullptr;
    char** values = nullptr;
    int count = 0;
    // Names are upper-cased, so cn becomes CN, while a dotted OID keeps its form; groups must be
    // braced back to back.
    ASSERT_EQ(parse_key_value("{cn=Ivanov}{2.5.4.6=RU}", &keys, &values, &count), ERR_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(keys[0], "CN");
    EXPECT_STREQ(values[0], "Ivanov");
    EXPECT_STREQ(keys[1], "2.5.4.6");
    EXPECT_STREQ(values[1], "RU");
    free_key_values(keys, values, count);
    // Refused: an empty name, an empty value, no braces, an unclosed brace, a group without '=',
    // and text after the last group.
    for (const char* bad : {"{=x}", "{k=}", "k=v", "{k=v", "{k}{=v}", "{a=b}x"}) {
        EXPECT_EQ(parse_key_value(bad, &keys, &values, &count), ERR_PKIX_ARGUMENT) << bad;
    }
}

// ---- Extensions from text -------------------------------------------------------------------------

struct ExtensionRow
{
    // An extension name or a dotted OID, as passed to ext_from_text.
    const char* name;
    // The text form: comma-separated tokens.
    const char* value;
    bool critical;
    const char* extnId;    // DER of the OID
    const char* extnValue; // hex
};

// The token critical anywhere in the value sets the flag. Empty tokens and an unknown usage name
// are not refused. A DER:, OCTETSTRING:, BITSTRING: or UTF8String: token gives the value directly.
// junk,HEX:01 leaves an empty extnValue.
const ExtensionRow EXTENSIONS[] = {
    {"keyUsage", "critical,digitalSignature,keyEncipherment", true, "0603551D0F", "030205A0"},
    {"2.5.29.15", "digitalSignature", false, "0603551D0F", "03020780"},
    {"keyUsage", "digitalSignature,nonRepudiation,unknownUsage", false, "0603551D0F", "030206C0"},
    {"keyUsage", "keyAgreement", false, "0603551D0F", "03020308"},
    {"keyUsage", "decipherOnly", false, "0603551D0F", "0303070080"},
    {"extendedKeyUsage", "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4", false, "0603551D25",
     "301406082B0601050507030206082B06010505070304"},
    {"extKeyUsage", ",,1.3.6.1.5.5.7.3.2,,critical", true, "0603551D25", "300A06082B06010505070302"},
    {"extendedKeyUsage", "DER:3000", false, "0603551D25", "3000"},
    {"certificatePolicies", "1.2.643.100.113.1", false, "0603551D20", "300A300806062A8503647101"},
    {"1.2.643.100.111", "UTF8String:text", false, "06052A8503646F", "0C0474657874"},
    {"1.2.643.100.111", "UTF8String:ab:cd", false, "06052A8503646F", "0C026162"},
    {"subjectKeyIdentifier", "OCTETSTRING:0102", false, "0603551D0E", "04020102"},
    {"2.5.29.14", "BITSTRING:0102,critical", true, "0603551D0E", "0303000102"},
    {"subjectAltName", "DER:300D820B6578616D706C652E636F6D", false, "0603551D11",
     "300D820B6578616D706C652E636F6D"},
    // Each typed token is read afresh: the shorter last one is not padded to the earlier length.
    {"2.5.29.19", "DER:0A0B0C,DER:01", false, "0603551D13", "01"},
    {"2.5.29.19", "junk,HEX:01", false, "0603551D13", ""},
    {"1.3.6.1.5.5.7.48.1.2", "DER:0401AA", false, "06092B0601050507300102", "0401AA"},
};

TEST(PkixExtensions, TextFormTable)
{
    // Each row decodes into a fresh Owned, which is freed at the end of the iteration.
    for (const ExtensionRow& row : EXTENSIONS) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.value);
        Owned<Extension_t> ext(&asn_DEF_Extension);
        ASSERT_EQ(ext_from_text(row.name, row.value, &ext.value), ERR_OK);
        // critical is present only when the text asked for it, and then it is true.
        EXPECT_EQ(ext->critical != nullptr, row.critical);
        if (ext->critical != nullptr) {
            EXPECT_NE(*ext->critical, 0);
        }
        EXPECT_EQ(derHex(&asn_DEF_OBJECT_IDENTIFIER, &ext->extnID), row.extnId);
        EXPECT_EQ(hex(ext->extnValue.buf, static_cast<size_t>(ext->extnValue.size)), row.extnValue);
    }
}

TEST(PkixExtensions, TextFormRefusals)
{
    const std::pair<const char*, const char*> refused[] = {
        {"keyUsage", "critical"},         // names no usage
        {"keyUsage", "DER:030207800"},    // no usage either: typed tokens do not count here
        {"keyusage", "digitalSignature"}, // names are case-sensitive, and this is no OID
        {"2.5.29.19", "DER:0A0"},         // odd hex
        {"2.5.29.19", "DER:0A0B,DER:ZZ"}, // a bad token anywhere
        {"subjectAltName", "OCTETSTRING:1"},
        {"1.2.x", "DER:00"},
        {"", "DER:00"},
    };
    for (const auto& [name, value] : refused) {
        Owned<Extension_t> ext(&asn_DEF_Extension);
        EXPECT_EQ(ext_from_text(name, value, &ext.value), ERR_PKIX_ARGUMENT) << name << " = " << value;
        // On refusal nothing is handed back.
        EXPECT_EQ(ext.value, nullptr);
    }
}

TEST(PkixExtensions, TablesAndGenerators)
{
    // Every one of the 33 names accepts the same value, which mixes a usage name and a DER token.
    EXPECT_EQ(SUPPORTED_EXTENSIONS_COUNT, 33);
    for (const ext_name& row : SUPPORTED_EXTENSIONS) {
        Owned<Extension_t> ext(&asn_DEF_Extension);
        EXPECT_EQ(ext_from_text(row.name, "digitalSignature,DER:0500", &ext.value), ERR_OK) << row.name;
    }
    Owned<Extension_t> ext(&asn_DEF_Extension);
    // Refused generator inputs: key usage with no bits, an extended key usage list holding a null
    // OID, and an empty policy list.
    EXPECT_EQ(egenerate_key_usage(&ext.value, false, 0), ERR_PKIX_ARGUMENT);
    const char* noOid[] = {nullptr};
    EXPECT_EQ(egenerate_ext_key_usage(&ext.value, false, noOid, 1), ERR_PKIX_ARGUMENT);
    EXPECT_EQ(egenerate_cert_policies(&ext.value, false, noOid, 0), ERR_PKIX_ARGUMENT);

    // The generators no export reaches, against DER worked out by hand.
    const char* uris[] = {"http://a"};
    const char* methods[] = {"1.3.6.1.5.5.7.48.2"};
    // One access method paired with one URI.
    ASSERT_EQ(egenerate_auth_info_access(&ext.value, false, methods, uris, 1), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size),
              "3016301406082B060105050730028608687474703A2F2F61");
    ASSERT_EQ(egenerate_crl_distr_points(&ext.value, true, uris, 1), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "3010300EA00CA00A8608687474703A2F2F61");
    // CA true with path length 2.
    ASSERT_EQ(egenerate_basic_constraints(&ext.value, true, nullptr, true, 2), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "30060101FF020102");
    // CA false with no length gives an empty SEQUENCE.
    ASSERT_EQ(egenerate_basic_constraints(&ext.value, false, nullptr, false, 0), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "3000");
    const int kinds[] = {2, 3};
    const char* names[] = {"a@b", "c"};
    // Two names given by kind number; kind 6 below is refused with its own status.
    ASSERT_EQ(egenerate_subj_alt_name_directly(&ext.value, false, kinds, names, 2), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "300881036140628201"
                                                            "63");
    const int badKind[] = {6};
    EXPECT_EQ(egenerate_subj_alt_name_directly(&ext.value, false, badKind, names, 1), ERR_PKIX_NAME_KIND);
    ASSERT_EQ(egenerate_crl_reason(&ext.value, false, 1), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "0A0101");
    const char* statements[] = {"1.2.643.100.114"};
    ASSERT_EQ(egenerate_qc_statements(&ext.value, false, statements, 1), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "3009300706052A85036472");
    ASSERT_EQ(egenerate_subj_dir_attr_directly(&ext.value, false, "{2.5.4.6=RU}"), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "300D300B0603550406310413025255");
    // A value containing '@' is refused.
    EXPECT_EQ(egenerate_subj_dir_attr_directly(&ext.value, false, "{2.5.4.6=R@U}"), ERR_PKIX_ARGUMENT);
    const uint8_t nonce[] = {1, 2};
    ASSERT_EQ(egenerate_nonce(&ext.value, false, nonce, 2), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "0102");
    // With a count of 1, only the first byte of nonce is used.
    ASSERT_EQ(egenerate_direct(&ext.value, nonce, 1), ERR_OK);
    EXPECT_EQ(hex(ext->extnValue.buf, ext->extnValue.size), "01");

    Owned<Extensions_t> list(&asn_DEF_Extensions);
    ASSERT_EQ(exts_alloc(&list.value), ERR_OK);
    // The list takes ext.value, which is then cleared so that Owned does not free it a second
    // time.
    ASSERT_EQ(egenerate_add_to_list(list.value, ext.value), ERR_OK);
    ext.value = nullptr;
    EXPECT_EQ(list->list.count, 1);
}

// ---- Certificates, CRLs and requests made by OpenSSL ----------------------------------------------

// A decoder and encoder of one kind of value, and the fixtures of that kind.
struct Codec
{
    // Descriptor that replace_value uses to free a decoded value.
    asn_TYPE_descriptor_t* type;
    err_code (*decode)(void** value, const uint8_t* der, size_t length);
    err_code (*encode)(const void* value, uint8_t** der, size_t* length);
    // Fixture names of this kind.
    std::vector<const char*> names;
};

// The lambdas adapt the typed functions to void*, so one loop runs every kind.
const Codec CODECS[] = {
    {&asn_DEF_Certificate,
     [](void** v, const uint8_t* d, size_t n) {
         return cert_decode(reinterpret_cast<Certificate_t**>(v), d, n);
     },
     [](const void* v, uint8_t** d, size_t* n) {
         return cert_encode(static_cast<const Certificate_t*>(v), d, n);
     },
     {"root256", "inter512", "ee256", "ee2001", "ee_2055", "ee_ec", "ee_rsa", "tca"}},
    {&asn_DEF_CertificateList,
     [](void** v, const uint8_t* d, size_t n) {
         return crl_decode(reinterpret_cast<CertificateList_t**>(v), d, n);
     },
     [](const void* v, uint8_t** d, size_t* n) {
         return crl_encode(static_cast<const CertificateList_t*>(v), d, n);
     },
     {"crl_ee256", "crl_empty"}},
    {&asn_DEF_CertificationRequest,
     [](void** v, const uint8_t* d, size_t n) {
         return creq_decode(reinterpret_cast<CertificationRequest_t**>(v), d, n);
     },
     [](const void* v, uint8_t** d, size_t* n) {
         return creq_encode(static_cast<const CertificationRequest_t*>(v), d, n);
     },
     {"ee2001_req", "ee256_req", "inter512_req"}},
};

TEST(PkixOpenSsl, DecodeAndEncodeByteForByte)
{
    for (const Codec& codec : CODECS) {
        for (const char* name : codec.names) {
            SCOPED_TRACE(name);
            const Der der = PkixFixtures::der(name);
            // A fixture must not be empty.
            ASSERT_FALSE(der.empty());
            void* value = nullptr;
            ASSERT_EQ(codec.decode(&value, der.data(), der.size()), ERR_OK);
            uint8_t* out = nullptr;
            size_t length = 0;
            ASSERT_EQ(codec.encode(value, &out, &length), ERR_OK);
            // Re-encoding must match the source byte for byte.
            EXPECT_EQ(hex(out, length), hex(der.data(), der.size()));
            free(out);
            // Freed through the codec's descriptor.
            replace_value(codec.type, &value, nullptr);
        }
    }
    // The request encoder wants an empty output.
    const Der der = PkixFixtures::der("ee256_req");
    CertificationRequest_t* request = nullptr;
    ASSERT_EQ(creq_decode(&request, der.data(), der.size()), ERR_OK);
    // out is pointed at request's own address only so that it is non-null.
    uint8_t* out = reinterpret_cast<uint8_t*>(&request);
    size_t length = 0;
    EXPECT_EQ(creq_encode(request, &out, &length), ERR_PKIX_ARGUMENT);
    creq_free(request);
}

TEST(PkixOpenSsl, MalformedDerFailsWithAStatus)
{
    for (const Codec& codec : CODECS) {
        // The first fixture of each kind is damaged three ways: the last byte dropped, a zero byte
        // appended, and the first tag byte changed to 0x31.
        const Der source = PkixFixtures::der(codec.names[0]);
        Der truncated(source.begin(), source.end() - 1);
        Der trailing = source;
        trailing.push_back(0);
        Der retagged = source;
        retagged[0] = 0x31;
        for (const Der* bad : {&truncated, &trailing, &retagged}) {
            void* value = nullptr;
            EXPECT_EQ(codec.decode(&value, bad->data(), bad->size()), ERR_PKIX_DECODE) << codec.names[0];
            // A failed decode leaves value null.
            EXPECT_EQ(value, nullptr);
        }
    }
    Certificate_t* c = nullptr;
    // Null input is an argument error, not a decode error.
    EXPECT_EQ(cert_decode(&c, nullptr, 0), ERR_PKIX_ARGUMENT);
}

struct Pair
{
    // Fixture name of the certificate to check.
    const char* cert;
    // Fixture name of the issuer whose key checks it.
    const char* issuer;
    err_code expected;
};

TEST(PkixOpenSsl, SignaturesAgainstTheIssuer)
{
    // Three failure statuses are kept apart: ERR_PKIX_SIGNATURE for a signature that does not
    // match, ERR_PKIX_UNSUPPORTED for an algorithm pairing that is not handled, and ERR_PKIX_READ
    // when the issuer's key parameters cannot be read.
    const Pair rows[] = {
        {"inter512", "root256", ERR_OK},            // Streebog-256, CryptoPro A
        {"ee256", "inter512", ERR_OK},              // Streebog-512, TC26 512 A
        {"ee2001", "root2001", ERR_OK},             // GOST R 34.11-94
        {"root256", "root256", ERR_OK},             // self-signed
        {"inter512", "self", ERR_PKIX_SIGNATURE},   // another key
        {"ee256", "root256", ERR_PKIX_UNSUPPORTED}, // Streebog-512 under a 256-bit issuer
        {"ee_tca", "tca", ERR_PKIX_UNSUPPORTED},    // issuer without digestParamSet
        {"ee_tcb", "tcb", ERR_PKIX_UNSUPPORTED},
        {"ee_ec", "ecroot", ERR_PKIX_UNSUPPORTED},
        {"ee_rsa", "rsaroot", ERR_PKIX_UNSUPPORTED},
        {"ee256", "ecroot", ERR_PKIX_READ}, // issuer parameters are no GOST parameters
    };
    for (const Pair& row : rows) {
        SCOPED_TRACE(std::string(row.cert) + " by " + row.issuer);
        Certificate_t* cert = nullptr;
        Certificate_t* issuer = nullptr;
        const Der a = PkixFixtures::der(row.cert);
        const Der b = PkixFixtures::der(row.issuer);
        ASSERT_EQ(cert_decode(&cert, a.data(), a.size()), ERR_OK);
        ASSERT_EQ(cert_decode(&issuer, b.data(), b.size()), ERR_OK);
        EXPECT_EQ(cert_verify(cert, issuer), row.expected);
        cert_free(cert);
        cert_free(issuer);
    }
    // One flipped bit of the signature.
    Der tampered = PkixFixtures::der("ee256");
    // The fifth byte from the end lies in the signature, so decoding still works and only
    // verification fails.
    tampered[tampered.size() - 5] ^= 1;
    const Der inter = PkixFixtures::der("inter512");
    Certificate_t* cert = nullptr;
    Certificate_t* issuer = nullptr;
    ASSERT_EQ(cert_decode(&cert, tampered.data(), tampered.size()), ERR_OK);
    ASSERT_EQ(cert_decode(&issuer, inter.data(), inter.size()), ERR_OK);
    EXPECT_EQ(cert_verify(cert, issuer), ERR_PKIX_SIGNATURE);
    cert_free(cert);
    cert_free(issuer);
}

TEST(PkixOpenSsl, ValidityBoundsIncluded)
{
    const Der der = PkixFixtures::der("ee_2055"); // UTCTime notBefore, GeneralizedTime notAfter
    Certificate_t* cert = nullptr;
    ASSERT_EQ(cert_decode(&cert, der.data(), der.size()), ERR_OK);
    time_t notBefore = 0;
    // notBefore is taken from the certificate itself.
    ASSERT_EQ(pkix_time_seconds(&cert->tbsCertificate.validity.notBefore, &notBefore), ERR_OK);
    const time_t notAfter = 2682374400; // 2055-01-01 00:00:00 UTC
    // Both bounds are inclusive: one second before notBefore or after notAfter fails, while the
    // bounds themselves pass.
    EXPECT_EQ(cert_check_validity_with_date(cert, notBefore - 1), ERR_PKIX_VALIDITY);
    EXPECT_EQ(cert_check_validity_with_date(cert, notBefore), ERR_OK);
    // One day before notAfter is inside the range.
    EXPECT_EQ(cert_check_validity_with_date(cert, notAfter - 86400), ERR_OK);
    EXPECT_EQ(cert_check_validity_with_date(cert, notAfter), ERR_OK);
    EXPECT_EQ(cert_check_validity_with_date(cert, notAfter + 1), ERR_PKIX_VALIDITY);
    // The current time also lies inside these bounds.
    EXPECT_EQ(cert_check_validity(cert), ERR_OK);
    // A time that is no GeneralizedTime fails the constraint check first.
    cert->tbsCertificate.validity.notAfter.choice.generalTime.buf[4] = 'x';
    EXPECT_EQ(cert_check_validity_with_date(cert, notBefore), ERR_PKIX_ARGUMENT);
    cert_free(cert);
    cert = nullptr;

    const Der expired = PkixFixtures::der("inter512_expired");
    ASSERT_EQ(cert_decode(&cert, expired.data(), expired.size()), ERR_OK);
    // The expired intermediate fails against the current time.
    EXPECT_EQ(cert_check_validity(cert), ERR_PKIX_VALIDITY);
    TBSCertificate_t* tbs = nullptr;
    // The caller owns tbs and frees it apart from cert.
    ASSERT_EQ(cert_get_tbs_cert(cert, &tbs), ERR_OK);
    EXPECT_TRUE(equals_type(&asn_DEF_TBSCertificate, tbs, &cert->tbsCertificate));
    replace_value(&asn_DEF_TBSCertificate, reinterpret_cast<void**>(&tbs), nullptr);
    cert_free(cert);
}

TEST(PkixOpenSsl, RevocationBySerialNumber)
{
    const Der listing = PkixFixtures::der("crl_ee256");
    const Der empty = PkixFixtures::der("crl_empty");
    const Der ee = PkixFixtures::der("ee256");
    const Der other = PkixFixtures::der("inter512");
    CertificateList_t* crl = nullptr;
    CertificateList_t* none = nullptr;
    Certificate_t* revokedCert = nullptr;
    Certificate_t* otherCert = nullptr;
    ASSERT_EQ(crl_decode(&crl, listing.data(), listing.size()), ERR_OK);
    ASSERT_EQ(crl_decode(&none, empty.data(), empty.size()), ERR_OK);
    ASSERT_EQ(cert_decode(&revokedCert, ee.data(), ee.size()), ERR_OK);
    ASSERT_EQ(cert_decode(&otherCert, other.data(), other.size()), ERR_OK);
    bool revoked = false;
    // crl_ee256 lists the serial of ee256 and not that of inter512.
    ASSERT_EQ(crl_check_cert(crl, revokedCert, &revoked), ERR_OK);
    EXPECT_TRUE(revoked);
    ASSERT_EQ(crl_check_cert(crl, otherCert, &revoked), ERR_OK);
    EXPECT_FALSE(revoked);
    // An empty CRL reports not revoked, with ERR_OK.
    ASSERT_EQ(crl_check_cert(none, revokedCert, &revoked), ERR_OK);
    EXPECT_FALSE(revoked);

    RevokedCertificate_t* entry = nullptr;
    // entry receives the matching revoked entry, whose serial equals the certificate's.
    ASSERT_EQ(crl_get_cert_info(crl, revokedCert, &entry), ERR_OK);
    EXPECT_TRUE(equals_type(&asn_DEF_CertificateSerialNumber, &entry->userCertificate,
                            &revokedCert->tbsCertificate.serialNumber));
    EXPECT_EQ(crl_get_cert_info(crl, otherCert, &entry), ERR_PKIX_NOT_FOUND);
    // An empty CRL has its own status, separate from the one for a serial that is not listed.
    EXPECT_EQ(crl_get_cert_info(none, revokedCert, &entry), ERR_PKIX_NO_REVOKED);
    // entry belongs to the caller.
    replace_value(&asn_DEF_RevokedCertificate, reinterpret_cast<void**>(&entry), nullptr);
    TBSCertList_t* tbs = nullptr;
    // The caller frees tbs with replace_value as well.
    ASSERT_EQ(crl_get_tbs(crl, &tbs), ERR_OK);
    replace_value(&asn_DEF_TBSCertList, reinterpret_cast<void**>(&tbs), nullptr);
    crl_free(crl);
    crl_free(none);
    cert_free(revokedCert);
    cert_free(otherCert);
}

} // namespace
} // namespace p11_pkix_test
} // namespace vardo_test
