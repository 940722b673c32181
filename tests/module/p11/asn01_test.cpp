// The DER decoder and the two recognisers of restricted signing: a table of encodings with the
// decoder's status and each recogniser's answer, the same data in chunks, certification requests
// made by OpenSSL with the GOST engine, and the UTF-8 accumulator.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include "module/asn01_der_decoder.h"
#include "module/asn01_utf8_string.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/DerBuild.h"

namespace p11_asn01_test {

namespace {

using oracle::Bytes;

constexpr auto cat = vardo_test::derCat;
constexpr auto tlv = vardo_test::derTlv;

// The contents of a TLV made by tlv().
Bytes contents(const Bytes& element)
{
    // The header is the tag byte plus the first length byte. In long form it also holds the number
    // of length bytes given in the low seven bits. For 30 81 90 … the header is 2 + 1 = 3 bytes,
    // so the contents start at index 3. Only a one-byte tag is handled.
    const size_t header = 2 + ((element[1] & 0x80) ? (element[1] & 0x7F) : 0);
    return Bytes(element.begin() + static_cast<long>(header), element.end());
}

constexpr auto seq = vardo_test::derSeq;
constexpr auto set = vardo_test::derSet;

// OBJECT IDENTIFIER elements (tag 06) for the three attribute types and the content type that the
// signed-attribute rows combine.
const Bytes contentType = tlv(0x06, oracle::unhex("2a864886f70d010903"));
const Bytes messageDigest = tlv(0x06, oracle::unhex("2a864886f70d010904"));
const Bytes signingTime = tlv(0x06, oracle::unhex("2a864886f70d010905"));
const Bytes dataOid = tlv(0x06, oracle::unhex("2a864886f70d010701"));

// An Attribute is SEQUENCE { type, SET OF value }, and here the SET always holds exactly one
// value.
Bytes attribute(const Bytes& type, const Bytes& value) { return seq({type, set({value})}); }
const Bytes ctAttr = attribute(contentType, dataOid);
// The digest value is an OCTET STRING of 32 bytes 0xAB. The time value uses tag 17 (UTCTime) with
// thirteen '0' characters, so it is a well-formed element that is neither a content type nor a
// digest.
const Bytes mdAttr = attribute(messageDigest, tlv(0x04, Bytes(32, 0xAB)));
const Bytes timeAttr = attribute(signingTime, tlv(0x17, Bytes(13, '0')));

// Algorithm identifiers placed first in the request's AlgorithmIdentifier.
// KeysAreTakenFromEachForm expects them to report algorithm numbers 1, 2 and 3.
const Bytes gost2001 = tlv(0x06, oracle::unhex("2a85030202 13"));
const Bytes gost2012_256 = tlv(0x06, oracle::unhex("2a85030701010101"));
const Bytes gost2012_512 = tlv(0x06, oracle::unhex("2a85030701010102"));
// A Name with one RDN holding one attribute whose value is the one-character UTF8String (tag 0C)
// "x".
const Bytes name = seq({set({seq({tlv(0x06, oracle::unhex("550403")), tlv(0x0C, {'x'})})})});

// Gives n bytes counting up from first, wrapping past 0xFF through the cast, so key(3, 0xFE) is FE
// FF 00. A different start lets a test tell two keys apart.
Bytes key(size_t n, uint8_t first = 1)
{
    Bytes k(n);
    for (size_t i = 0; i < n; ++i) {
        k[i] = static_cast<uint8_t>(first + i);
    }
    return k;
}

// Builds a CertificationRequestInfo: INTEGER 0, the subject Name, a SubjectPublicKeyInfo and the
// attributes, which default to an empty [0]. bitString is the raw BIT STRING contents, so callers
// put the unused-bits byte 00 first and then the key, bare or inside an OCTET STRING. extraInSpki
// is appended inside the SubjectPublicKeyInfo after the BIT STRING.
Bytes request(const Bytes& alg, const Bytes& bitString, const Bytes& attributes = tlv(0xA0, {}),
              const Bytes& extraInSpki = {})
{
    // The same two parameter OIDs go with every algorithm in these tests, so only alg and
    // bitString decide whether a request is recognised.
    const Bytes params = seq({tlv(0x06, oracle::unhex("2a85030701020101")), tlv(0x06, oracle::unhex("2a85030701010202"))});
    return seq({tlv(0x02, {0}), name, cat({tlv(0x30, cat({seq({alg, params}), tlv(0x03, bitString), extraInSpki}))}),
                attributes});
}

// Gives levels nested SEQUENCEs with the innermost one empty; nested(3) is 30 04 30 02 30 00.
// nested(21) is the top element and 20 levels below it.
Bytes nested(int levels)
{
    Bytes inner = tlv(0x30, {});
    for (int i = 1; i < levels; ++i) {
        inner = tlv(0x30, inner);
    }
    return inner;
}

// Holds what one decoding produced: the decoder status, both recognisers' answers, the length
// asn01cert_get_pubkey returned and, only for a recognised request, a copy of the key bytes.
struct Outcome
{
    int status;
    bool sign;
    bool cert;
    uint32_t keyLength;
    Bytes key;
};

// Each cut feeds data[previous cut, cut) through append; cuts must ascend and not pass
// data.size(), and the rest goes to final. With 10 bytes and cuts {3, 7}: append 0..3, append
// 3..7, final 7..10. final is skipped when the last append did not return 0, and the status is
// then that append's.
Outcome decodeChunks(const Bytes& data, const std::vector<size_t>& cuts)
{
    asn01_der_decoder d;
    asn01_der_decoder_init(&d);
    size_t at = 0;
    int status = 0;
    for (size_t cut : cuts) {
        status = asn01_der_decoder_append(&d, data.data() + at, cut - at);
        at = cut;
    }
    if (status == 0) {
        status = asn01_der_decoder_final(&d, data.data() + at, data.size() - at);
    }
    const uint8_t* k = nullptr;
    // The recognisers are queried whatever the status, so a failed decode reports the state they
    // were left in.
    Outcome out{status, asn01sign_is_valid(&d.parser.sign), asn01cert_is_valid(&d.parser.cert),
                asn01cert_get_pubkey(&d.parser.cert, &k), {}};
    // The key is copied only for a recognised request. Otherwise key stays empty and only
    // keyLength shows what the getter answered.
    if (k != nullptr && out.cert) {
        out.key.assign(k, k + out.keyLength);
    }
    return out;
}

// With no cuts the whole input goes to final in one call.
Outcome decode(const Bytes& data) { return decodeChunks(data, {}); }

struct Row
{
    const char* name;
    Bytes data;
    int status;
    bool sign;
    bool cert;
};

// Each row gives an input, the expected decoder status (0 for well-formed DER, -2 for the
// malformed rows) and whether each recogniser accepts. Per the rows, signed attributes need a SET
// with one content type and one message digest, no repeats and a value SET on every attribute. A
// request needs exactly two elements in the SubjectPublicKeyInfo, a key form matching its
// algorithm and the [0] attributes. Non-minimal or indefinite lengths, five length bytes, trailing
// bytes and 21 levels below the top are refused.
const std::vector<Row>& rows()
{
    // Built on the first call and kept until exit.
    static const std::vector<Row> table = {
        {"signed attributes", set({ctAttr, mdAttr}), 0, true, false},
        {"signed attributes with another one", set({ctAttr, timeAttr, mdAttr}), 0, true, false},
        {"value SET followed by more in the Attribute", set({seq({contentType, set({dataOid}), tlv(0x05, {})}), mdAttr}),
         0, true, false},
        {"empty SET", {0x31, 0x00}, 0, false, false},
        {"content type only", set({ctAttr}), 0, false, false},
        {"second content type", set({ctAttr, mdAttr, ctAttr}), 0, false, false},
        {"second message digest", set({mdAttr, ctAttr, mdAttr}), 0, false, false},
        {"tagged [0] instead of SET", tlv(0xA0, cat({ctAttr, mdAttr})), 0, false, false},
        {"last attribute without values", set({ctAttr, mdAttr, seq({signingTime})}), 0, false, false},
        {"one trailing byte", cat({set({ctAttr, mdAttr}), {0x00}}), -2, false, false},
        {"long form for a short length", {0x31, 0x81, 0x05, 0x30, 0x03, 0x06, 0x01, 0x00}, -2, false, false},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, -2, false, false},
        {"five length bytes", {0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, -2, false, false},
        {"truncated", Bytes{0x31, 0x05, 0x30, 0x03}, -2, false, false},
        {"child longer than its parent", {0x30, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, -2, false, false},
        {"nothing", {}, -2, false, false},
        {"nesting 20 levels below the top", nested(21), 0, false, false},
        {"nesting 21 levels below the top", nested(22), -2, false, false},
        {"request 2001", request(gost2001, cat({{0x00, 0x04, 0x40}, key(64)})), 0, false, true},
        {"request 2012-256 with attributes",
         request(gost2012_256, cat({{0x00, 0x04, 0x40}, key(64)}),
                 tlv(0xA0, cat({seq({tlv(0x06, {1}), set({seq({})})}), seq({tlv(0x06, {2})})}))),
         0, false, true},
        {"request 2012-512, 128 bytes", request(gost2012_512, key(128)), 0, false, true},
        {"request 2012-512, 129 bytes", request(gost2012_512, cat({{0x00}, key(128)})), 0, false, true},
        {"request 2012-512, 132 bytes", request(gost2012_512, cat({{0x00, 0x04, 0x81, 0x80}, key(128)})), 0, false, true},
        {"request 2012-512, 129 bytes not starting 00", request(gost2012_512, cat({{0x01}, key(128)})), 0, false, false},
        {"request 2012-512, 131 bytes", request(gost2012_512, cat({{0x00, 0x04, 0x81}, key(128)})), 0, false, false},
        {"request 2012-512, 132 bytes, wrong wrapping", request(gost2012_512, cat({{0x00, 0x04, 0x82, 0x80}, key(128)})),
         0, false, false},
        {"request 2012-256 with a 512-bit key", request(gost2012_256, cat({{0x00, 0x04, 0x81, 0x80}, key(128)})), 0, false,
         false},
        {"request 2012-256 without OCTET STRING", request(gost2012_256, cat({{0x00}, key(66)})), 0, false, false},
        {"third element in SubjectPublicKeyInfo",
         request(gost2012_256, cat({{0x00, 0x04, 0x40}, key(64)}), tlv(0xA0, {}), tlv(0x05, {})), 0, false, false},
        {"attributes missing", seq({tlv(0x02, {0}), name, seq({seq({gost2001}), tlv(0x03, cat({{0x00, 0x04, 0x40}, key(64)}))})}),
         0, false, false},
    };
    return table;
}

TEST(Asn01Recognisers, Table)
{
    // Every row is decoded whole; SCOPED_TRACE attaches the row name to any failing expectation.
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const Outcome o = decode(row.data);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.sign, row.sign);
        EXPECT_EQ(o.cert, row.cert);
    }
}

TEST(Asn01Recognisers, ElementsAfterTheAttributesAndAFullRequestAreRefused)
{
    const Bytes info = request(gost2001, cat({{0x00, 0x04, 0x40}, key(64)}));
    ASSERT_TRUE(decode(info).cert);
    // One more element inside the CertificationRequestInfo, after the [0] attributes.
    const Bytes extended = tlv(0x30, cat({contents(info), tlv(0x05, {})}));
    const Outcome o1 = decode(extended);
    EXPECT_EQ(o1.status, 0);
    EXPECT_FALSE(o1.cert);
    EXPECT_TRUE(decode(tlv(0x30, contents(info))).cert);
    // The whole CertificationRequest: the info, the signature algorithm and the signature.
    const Bytes full = seq({info, seq({tlv(0x06, oracle::unhex("2a85030701010302"))}), tlv(0x03, Bytes(65, 0))});
    const Outcome o = decode(full);
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.cert);
    EXPECT_FALSE(o.sign);
}

TEST(Asn01Recognisers, KeysAreTakenFromEachForm)
{
    // Start bytes 0x40 and 0x80 make these keys differ from key()'s default start of 1.
    const Bytes k64 = key(64, 0x40), k128 = key(128, 0x80);
    struct KeyRow
    {
        Bytes alg;
        Bytes bitString;
        uint32_t algNumber;
        Bytes expected;
    };
    // The 2001 and 2012-256 forms wrap 64 key bytes in OCTET STRING 04 40. The 512-bit key is
    // taken bare, after 00, and after 00 04 81 80 (an OCTET STRING with a one-byte long-form
    // length of 128). An unknown algorithm still gives a recognised request, with algorithm number
    // 0 and an empty key.
    const KeyRow keyRows[] = {
        {gost2001, cat({{0x00, 0x04, 0x40}, k64}), 1, k64},
        {gost2012_256, cat({{0x00, 0x04, 0x40}, k64}), 2, k64},
        {gost2012_512, k128, 3, k128},
        {gost2012_512, cat({{0x00}, k128}), 3, k128},
        {gost2012_512, cat({{0x00, 0x04, 0x81, 0x80}, k128}), 3, k128},
        {tlv(0x06, {0x2a, 0x03}), Bytes(10, 0), 0, {}},
    };
    for (const KeyRow& row : keyRows) {
        SCOPED_TRACE(row.algNumber);
        asn01_der_decoder d;
        asn01_der_decoder_init(&d);
        const Bytes data = request(row.alg, row.bitString);
        ASSERT_EQ(asn01_der_decoder_final(&d, data.data(), data.size()), 0);
        EXPECT_TRUE(asn01cert_is_valid(&d.parser.cert));
        EXPECT_EQ(asn01cert_get_pubkey_alg(&d.parser.cert), row.algNumber);
        const uint8_t* k = nullptr;
        const uint32_t length = asn01cert_get_pubkey(&d.parser.cert, &k);
        // With length 0 the range is empty, even if k stayed null.
        EXPECT_EQ(Bytes(k, k + length), row.expected);
        // Finished: later calls return the status at once.
        EXPECT_EQ(asn01_der_decoder_append(&d, data.data(), 1), ASN01_FINISHED);
    }
}

TEST(Asn01Recognisers, AttributeFlags)
{
    asn01_der_decoder d;
    asn01_der_decoder_init(&d);
    const Bytes data = set({timeAttr, mdAttr});
    ASSERT_EQ(asn01_der_decoder_final(&d, data.data(), data.size()), 0);
    // signingTime sets no flag, so only the message-digest bit shows. With no content type the set
    // is not valid.
    EXPECT_EQ(asn01sign_get_attr_set(&d.parser.sign)->flags, ASN01_ATTR_MESSAGE_DIGEST);
    EXPECT_FALSE(asn01sign_is_valid(&d.parser.sign));
}

// A header or a value split between chunks decodes as the whole does.
TEST(Asn01Recognisers, ChunksDecodeAsTheWhole)
{
    const Bytes attrs = set({ctAttr, mdAttr});
    const Bytes req = request(gost2012_512, cat({{0x00, 0x04, 0x81, 0x80}, key(128)}));
    // Cut inside the first header (31 | 4A), between a tag and a long-form length, inside the
    // length bytes, and inside the key's BIT STRING.
    const size_t bitStringEnd = req.size() - 2;
    EXPECT_EQ(decodeChunks(attrs, {1}).sign, true);
    EXPECT_EQ(decodeChunks(attrs, {1, 2, 3}).sign, true);
    EXPECT_EQ(decodeChunks(req, {1}).cert, true);
    EXPECT_EQ(decodeChunks(req, {1, 2, 3}).key, decode(req).key);
    EXPECT_EQ(decodeChunks(req, {bitStringEnd - 100, bitStringEnd - 60}).key, key(128));
    // Every single-cut position of the request; bytes outside OIDs split anywhere.
    for (size_t cut = 1; cut < req.size(); ++cut) {
        const Outcome o = decodeChunks(req, {cut});
        EXPECT_EQ(o.status, 0) << cut;
    }
    // A truncated header at the very end still fails.
    EXPECT_EQ(decodeChunks(Bytes{0x30, 0x82, 0x01}, {1}).status, -2);
}

// Requests made by OpenSSL with the GOST engine: the CertificationRequestInfo is recognised and the
// key equals the one OpenSSL reports.
TEST(Asn01Recognisers, OpenSslRequests)
{
    // A directory named after the process id keeps separate test processes from sharing the key
    // and request files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("asn01_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    // Each algorithm with parameter set A and the key length the decoder must report: 64 bytes for
    // 2001 and 2012-256, and 128 for 2012-512.
    for (const auto& [alg, paramset, keyLength] :
         {std::tuple{"gost2012_256", "A", 64u}, std::tuple{"gost2012_512", "A", 128u}, std::tuple{"gost2001", "A", 64u}}) {
        SCOPED_TRACE(alg);
        // The three commands need the OpenSSL command line with the GOST engine. key.pem, req.der
        // and pub.der are overwritten on each pass.
        oracle::opensslCli(std::string("genpkey -engine gost -algorithm ") + alg + " -pkeyopt paramset:" + paramset +
                           " -out " + d + "/key.pem");
        oracle::opensslCli("req -engine gost -new -key " + d + "/key.pem -subj /CN=test -outform DER -out " + d +
                           "/req.der");
        oracle::opensslCli("pkey -engine gost -in " + d + "/key.pem -pubout -outform DER -out " + d + "/pub.der");
        auto read = [](const std::string& path) {
            std::ifstream f(path, std::ios::binary);
            // Reads the whole file as bytes; a file that cannot be opened gives an empty vector,
            // which ASSERT_GT catches for the request.
            return Bytes(std::istreambuf_iterator<char>(f), {});
        };
        const Bytes req = read(d + "/req.der"), pub = read(d + "/pub.der");
        ASSERT_GT(req.size(), 4u);
        // The first element of the request SEQUENCE (long-form outer header).
        size_t at = 2 + ((req[1] & 0x80) ? (req[1] & 0x7F) : 0);
        // at now points at the CertificationRequestInfo. For an inner length byte 82 followed by
        // 01 2C, innerHeader is 4 and innerLength is 0x012C = 300, so the slice below is 304
        // bytes.
        const size_t innerHeader = 2 + ((req[at + 1] & 0x80) ? (req[at + 1] & 0x7F) : 0);
        size_t innerLength = req[at + 1];
        if (req[at + 1] & 0x80) {
            innerLength = 0;
            for (size_t i = 0; i < (req[at + 1] & 0x7Fu); ++i) {
                // Long-form length bytes are read big-endian, one byte shifted in per step.
                innerLength = (innerLength << 8) | req[at + 2 + i];
            }
        }
        const Bytes info(req.begin() + static_cast<long>(at), req.begin() + static_cast<long>(at + innerHeader + innerLength));
        const Outcome o = decode(info);
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.cert);
        EXPECT_EQ(o.keyLength, keyLength);
        ASSERT_GE(pub.size(), keyLength);
        // The DER public key ends with the key bytes, so its last keyLength bytes must equal what
        // the decoder took from the request.
        EXPECT_EQ(o.key, Bytes(pub.end() - keyLength, pub.end()));
        // The complete request, with signature algorithm and signature, is refused as a whole, as
        // the outer SEQUENCE is in ElementsAfterTheAttributesAndAFullRequestAreRefused.
        EXPECT_FALSE(decode(req).cert);
    }
    std::filesystem::remove_all(dir);
}

TEST(Asn01Utf8String, UnitsAndErrors)
{
    struct Utf8Row
    {
        const char* name;
        std::vector<Bytes> chunks;
        size_t capacity;
        int status;
        std::u16string units;
        bool ignoreTrailing;
    };
    // capacity counts uint16 units including a terminating 0, so three ASCII bytes do not fit in 3
    // but two do. Sequences split between chunks still decode, for example D0 | 96 into one unit.
    // Four-byte sequences answer ASN01_UTF8_TOO_LONG instead of being written as surrogate pairs.
    const Utf8Row utf8Rows[] = {
        {"ASCII", {{'a', 'b'}}, 8, 2, u"ab", false},
        {"two and three bytes split", {{'a', 0xD0}, {0x96, 0xE2, 0x82}, {0xAC}}, 8, 3, u"a\u0416\u20AC", false},
        {"stray continuation", {{'a', 0x80}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"overlong", {{0xC0, 0x80}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"overlong three bytes", {{0xE0, 0x80, 0x80}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"surrogate", {{0xED, 0xA0, 0x80}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"missing continuation", {{0xD0, 'a'}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"incomplete at the end", {{'a', 0xE2, 0x82}}, 8, ASN01_UTF8_INVALID, u"", false},
        {"incomplete at the end, ignored", {{'a', 0xE2, 0x82}}, 8, 1, u"a", true},
        {"output full", {{'a', 'b', 'c'}}, 3, ASN01_UTF8_FULL, u"", false},
        {"exactly fits", {{'a', 'b'}}, 3, 2, u"ab", false},
        {"four bytes", {{0xF0, 0x9F}, {0x98, 0x80}}, 8, ASN01_UTF8_TOO_LONG, u"", false},
    };
    for (const Utf8Row& row : utf8Rows) {
        SCOPED_TRACE(row.name);
        // The output is prefilled with 0xFFFF, so the check of out[status] proves a 0 was written
        // after the units.
        std::vector<uint16_t> out(row.capacity, 0xFFFF);
        asn01_utf8_string s;
        asn01_utf8_string_init(&s, out.data(), out.size());
        for (const Bytes& chunk : row.chunks) {
            // Append results are not checked; each row's status comes from the final call alone,
            // so an error met while appending must still be reported there.
            asn01_utf8_string_append(&s, chunk.data(), chunk.size());
        }
        // final_ignore_trailing drops an unfinished sequence at the end: 'a' E2 82 gives 1 unit,
        // where final answers ASN01_UTF8_INVALID.
        const int status = row.ignoreTrailing ? asn01_utf8_string_final_ignore_trailing(&s) : asn01_utf8_string_final(&s);
        EXPECT_EQ(status, row.status);
        if (status >= 0) {
            EXPECT_EQ(std::u16string(out.begin(), out.begin() + status), row.units);
            EXPECT_EQ(out[static_cast<size_t>(status)], 0);
        }
    }
}

} // namespace

} // namespace p11_asn01_test
