// CryptoCom keys, signatures and digests against the stand-in of testbed/ccom; signatures and
// digests checked with OpenSSL's GOST engine and rhash.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "filestore/CComAlgorithms.h"
#include "filestore/CComKeyContainer.h"
#include "filestore/CryptoCom.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComIdentity.h"
#include "filestore/DigestCcom.h"
#include "gost_testcore.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Tlv.h"
#include "tests/RunCommand.h"
#include "tests/filestore/CcomStandIn.h"

namespace filestore_ccomkeys_test {

namespace {

using ccomtest::StandIn;

zs::Bytes bytes(std::initializer_list<int> values)
{
    zs::Bytes out;
    for (const int value : values) {
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

zs::Bytes reversed(zs::Bytes value)
{
    std::reverse(value.begin(), value.end());
    return value;
}

// r||s <-> s||r.
zs::Bytes swapHalves(const zs::Bytes& value)
{
    const size_t half = value.size() / 2;
    zs::Bytes out(value.begin() + static_cast<std::ptrdiff_t>(half), value.end());
    out.insert(out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(half));
    return out;
}

zs::Bytes randomBytes(size_t size)
{
    zs::Bytes out(size);
    std::ifstream("/dev/urandom", std::ios::binary)
        .read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return out;
}

// A folder for files handed to the command-line tools, removed with the object.
class TempFolder
{
public:
    TempFolder()
    {
        char path[] = "/tmp/morvane_ccomkeysXXXXXX";
        if (mkdtemp(path) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = path;
    }
    ~TempFolder() { testutil::run("rm -rf '" + m_path + "'"); }
    std::string write(const std::string& name, const zs::Bytes& data) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return path;
    }
    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(m_path + "/" + name, std::ios::binary);
        return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

ccom::KeyContainer makeContainer(uint8_t seed)
{
    ccom::KeyContainer container;
    container.setMk(zs::Bytes(32, seed));
    container.setMasks(zs::Bytes(32, static_cast<uint8_t>(seed + 1)));
    container.setKek(zs::Bytes(32, static_cast<uint8_t>(seed + 2)));
    container.setRnd(zs::Bytes(32, static_cast<uint8_t>(seed + 3)));
    return container;
}

class CComKeysTest : public ::testing::Test
{
protected:
    void TearDown() override { ccom::resetExpectedDigests(); }

    static std::string uniqueName(const std::string& prefix)
    {
        static std::atomic<int> counter = 0;
        return "keys/" + prefix + "/" + std::to_string(counter++);
    }

    // An instance of the build with a PSE loaded.
    std::shared_ptr<CryptoCom> start(const char* tag = "ccom34", uint8_t seed = 1)
    {
        ccomtest::actAs(tag);
        std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(uniqueName(tag));
        ccom->initKeyContainer(makeContainer(seed));
        return ccom;
    }

    StandIn m_standIn;
};

struct SignCase
{
    const char* name;
    const AlgorithmId* algorithm;
    const char* paramsOid;
    gtc_algorithm gtc;
    size_t size;
};

const SignCase SIGN_CASES[] = {
    {"2001 CryptoPro A", &GOST_R_3410_2001, "1.2.643.2.2.35.1", GTC_GOST2001, 32},
    {"2012-256 CryptoPro B", &GOST_R_3410_2012_256, "1.2.643.2.2.35.2", GTC_GOST2012_256, 32},
    {"2012-512 A", &GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", GTC_GOST2012_512, 64},
};

} // namespace

TEST(CComKeyContainer, DerFormTable)
{
    ccom::KeyContainer container;
    container.setMk(bytes({0x11}));
    container.setMasks(bytes({0x21, 0x22}));
    container.setKek(bytes({0x31, 0x32, 0x33}));
    container.setRnd(bytes({0x41, 0x42, 0x43, 0x44}));
    const zs::Bytes der = bytes({0x30, 0x12, 0x04, 0x01, 0x11, 0x04, 0x02, 0x21, 0x22, 0x04,
                                 0x03, 0x31, 0x32, 0x33, 0x04, 0x04, 0x41, 0x42, 0x43, 0x44});
    EXPECT_EQ(container.derEncoding(), der);
    const ccom::KeyContainer parsed(der);
    EXPECT_EQ(parsed.mk(), container.mk());
    EXPECT_EQ(parsed.masks(), container.masks());
    EXPECT_EQ(parsed.kek(), container.kek());
    EXPECT_EQ(parsed.rnd(), container.rnd());

    // An empty part is 04 00; the container is then empty.
    ccom::KeyContainer partial = container;
    partial.setMasks({});
    EXPECT_TRUE(partial.empty());
    EXPECT_FALSE(container.empty());
    EXPECT_EQ(partial.derEncoding()[5], 0x04);
    EXPECT_EQ(partial.derEncoding()[6], 0x00);

    // Three OCTET STRINGs: an empty container, no error.
    const ccom::KeyContainer three(bytes({0x30, 0x09, 0x04, 0x01, 0x01, 0x04, 0x01, 0x02, 0x04, 0x01, 0x03}));
    EXPECT_TRUE(three.empty());
    EXPECT_TRUE(three.mk().empty());

    // An INTEGER in third place, or another outer tag: Asn1DecodingError.
    EXPECT_THROW((void)ccom::KeyContainer(bytes(
                     {0x30, 0x0C, 0x04, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x04, 0x01, 0x04})),
                 Asn1DecodingError);
    EXPECT_THROW((void)ccom::KeyContainer(bytes({0x31, 0x03, 0x04, 0x01, 0x01})), Asn1DecodingError);
    EXPECT_THROW((void)ccom::KeyContainer(bytes({0x30, 0x05, 0x04, 0x01})), Asn1DecodingError);

    // Equality leaves rnd out.
    ccom::KeyContainer other = container;
    other.setRnd(bytes({0x99}));
    EXPECT_TRUE(other == container);
    other.setKek(bytes({0x99}));
    EXPECT_TRUE(other != container);
}

TEST(CComAlgorithms, MapsAsOneTable)
{
    struct Row
    {
        const AlgorithmId* algorithm;
        int signId;   // 0: UnsupportedAlgorithm
        int digestId; // 0: UnsupportedAlgorithm
    };
    const Row rows[] = {
        {&GOST_R_3410_2001, 0x40002, 0},
        {&GOST_R_3410_2001_GOST_R_3411_1994, 0x40002, 0},
        {&ECR_3410_2001, 0x40002, 0},
        {&GOST_R_3410_2012_256, 0x40003, 0},
        {&GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, 0x40003, 0},
        {&GOST_R_3410_2012_512, 0x40004, 0},
        {&GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, 0x40004, 0},
        {&GOST_R_3411_1994, 0, 0x20001},
        {&GOST_R_3411_2012_256, 0, 0x20004},
        {&GOST_R_3411_2012_512, 0, 0x20005},
        {&SHA_256, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.algorithm->name());
        if (row.signId != 0) {
            EXPECT_EQ(ccom::getSignAlgId(*row.algorithm), row.signId);
        } else {
            EXPECT_THROW(ccom::getSignAlgId(*row.algorithm), UnsupportedAlgorithm);
        }
        if (row.digestId != 0) {
            EXPECT_EQ(ccom::getDigestAlgId(*row.algorithm), row.digestId);
        } else {
            EXPECT_THROW(ccom::getDigestAlgId(*row.algorithm), UnsupportedAlgorithm);
        }
    }
    const std::pair<const char*, int> params[] = {
        {"1.2.840.10045.3.1.7", 11}, {"1.2.643.2.2.35.1", 12},    {"1.2.643.2.2.35.2", 13},
        {"1.2.643.2.2.35.3", 14},    {"1.2.643.2.2.36.0", 15},    {"1.2.643.2.2.36.1", 16},
        {"1.2.643.7.1.2.1.2.1", 42}, {"1.2.643.7.1.2.1.2.2", 43}, {"1.2.643.7.1.2.1.2.3", 44},
        {"1.2.643.7.1.2.1.1.1", 51}, {"1.2.643.7.1.2.1.1.2", 52}, {"1.2.643.7.1.2.1.1.3", 53},
        {"1.2.643.7.1.2.1.1.4", 54},
    };
    EXPECT_EQ(ccom::GOST3410_ALG_PARAMG.size(), 13U);
    for (const auto& [oid, id] : params) {
        SCOPED_TRACE(oid);
        EXPECT_EQ(ccom::getParamId(oid), id);
    }
    EXPECT_THROW(ccom::getParamId("1.2.643.2.2.35.0"), Gost3410ECParamsUnsupported);
}

TEST_F(CComKeysTest, Gost2001IsRefusedOnNewerBuildsOnly)
{
    for (std::string_view tag : ccom::LIBRARY_TAGS) {
        SCOPED_TRACE(tag);
        const auto ccom = start(std::string(tag).c_str());
        const bool refused = tag == "ccom341" || tag == "ccom35";
        if (refused) {
            EXPECT_THROW(ccom->checkAlgorithmId(GOST_R_3410_2001), UnsupportedAlgorithm);
            EXPECT_THROW(ccom->createNewKey("k", ECR_3410_2001, "1.2.643.2.2.35.1", L""),
                         UnsupportedAlgorithm);
            EXPECT_FALSE(ccom->isKeySet("k"));
        } else {
            EXPECT_NO_THROW(ccom->createNewKey("k", GOST_R_3410_2001, "1.2.643.2.2.35.1", L""));
        }
        EXPECT_NO_THROW(ccom->checkAlgorithmId(GOST_R_3410_2012_256));
    }
}

TEST_F(CComKeysTest, IncompleteContainerLeavesTheLoadedPse)
{
    const auto ccom = start("ccom34", 7);
    const ccom::KeyContainer loaded = ccom->getKeyContainer();
    ccom::KeyContainer incomplete = makeContainer(40);
    incomplete.setMasks({});
    EXPECT_THROW(ccom->initKeyContainer(incomplete), ccom::ctx::PseNotInitialized);
    EXPECT_TRUE(ccom->getKeyContainer() == loaded);
    EXPECT_EQ(loaded.mk(), zs::Bytes(32, 7));
}

TEST_F(CComKeysTest, OperationsNeedAliasPseAndKey)
{
    ccomtest::actAs("ccom34");
    const auto ccom = CryptoCom::instance(uniqueName("bare"));
    EXPECT_THROW(ccom->createNewKey("k", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L""),
                 ccom::ctx::PseNotInitialized);
    EXPECT_THROW(ccom->createNewKey("", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L""), EmptyKeyAlias);
    EXPECT_THROW(ccom->isKeySet(""), EmptyKeyAlias);
    EXPECT_THROW(ccom->sign(zs::Bytes(32, 1)), KeyNotSelected);
    EXPECT_THROW(ccom->getPublicKey(), KeyNotSelected);
    EXPECT_THROW(ccom->changeAlias("x"), KeyNotSelected);
    EXPECT_THROW(ccom->setKey("k", zs::Bytes{}, L"p"), KeyNotSelected);
}

TEST_F(CComKeysTest, KeysCreateLoadAndRepassword)
{
    const auto ccom = start();
    // Without a password: the raw form; with one: the library's DER.
    const zs::Bytes raw = ccom->createNewKey("plain", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L"");
    EXPECT_EQ(raw.size(), 32U);
    const zs::Bytes plainPublic = ccom->getPublicKey();
    EXPECT_EQ(plainPublic.size(), 64U);

    const zs::Bytes encoded =
        ccom->createNewKey("secret", GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", L"пароль");
    ASSERT_GE(encoded.size(), 101U);
    EXPECT_EQ(encoded[0], 0x30);
    const zs::Bytes secretPublic = ccom->getPublicKey();
    EXPECT_EQ(secretPublic.size(), 128U);
    EXPECT_TRUE(ccom->isKeySet("secret"));
    EXPECT_FALSE(ccom->isKeySet("plain"));

    // A wrong password keeps the previous key and frees the new handle.
    const int freed = m_standIn.calls("CCOM_PrivateKeyFree");
    try {
        ccom->setKey("other", encoded, L"wrong");
        ADD_FAILURE() << "no error";
    } catch (const InvalidPassword& error) {
        EXPECT_EQ(error.tries(), 16);
    }
    EXPECT_TRUE(ccom->isKeySet("secret"));
    EXPECT_EQ(m_standIn.calls("CCOM_PrivateKeyFree"), freed + 1);

    ccom->setKey("plain", encoded, L"пароль");
    EXPECT_EQ(ccom->getPublicKey(), secretPublic);

    // The raw key loads with any password, as PrivateKeyInfo of type 1.
    PrivateKeyInfo info;
    info.key = raw;
    info.algorithm = GOST_R_3410_2012_256;
    info.algParamsOid = "1.2.643.2.2.35.1";
    info.type = 1;
    ccom->setKey("raw", info, L"");
    EXPECT_EQ(ccom->getPublicKey(), plainPublic);
    // Type 0 goes the password way.
    info.key = encoded;
    info.type = 0;
    EXPECT_THROW(ccom->setKey("raw2", info, L"nope"), InvalidPassword);
    EXPECT_TRUE(ccom->isKeySet("raw"));

    // Re-password: the new encoding opens with the new password only.
    ccom->setKey("secret", encoded, L"пароль");
    const zs::Bytes repassworded = ccom->changeKeyPassword(L"new");
    EXPECT_THROW(ccom->setKey("x", repassworded, L"пароль"), InvalidPassword);
    ccom->setKey("x", repassworded, L"new");
    EXPECT_EQ(ccom->getPublicKey(), secretPublic);
    EXPECT_EQ(ccom->getPrivateKey(ccom::WITH_PASSWORD)[0], 0x30);

    // The key is bound to its PSE.
    ccom->initKeyContainer(makeContainer(90));
    EXPECT_THROW(ccom->setKey("y", repassworded, L"new"), InvalidPassword);
    EXPECT_TRUE(ccom->isKeySet("x"));
}

TEST_F(CComKeysTest, ForgetAndChangeAliasMoveRegistryEntries)
{
    const std::string name = uniqueName("alias");
    ccomtest::actAs("ccom34");
    const auto holder = CryptoCom::instance(name);
    holder->initKeyContainer(makeContainer(3));
    holder->createNewKey(name, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L"");

    // Forgetting another alias keeps the key but still erases that alias's entry.
    const std::string otherName = uniqueName("alias");
    const auto other = CryptoCom::instance(otherName);
    holder->forgetKey(otherName);
    EXPECT_TRUE(holder->isKeySet(name));
    EXPECT_NE(CryptoCom::instance(otherName), other);

    const std::string renamed = uniqueName("alias");
    holder->changeAlias(renamed);
    EXPECT_TRUE(holder->isKeySet(renamed));
    EXPECT_FALSE(holder->isKeySet(name));
    EXPECT_EQ(CryptoCom::instance(renamed), holder);
    EXPECT_NE(CryptoCom::instance(name), holder);

    holder->forgetKey(renamed);
    EXPECT_FALSE(holder->isKeySet(renamed));
    EXPECT_THROW(holder->getPublicKey(), KeyNotSelected);
    EXPECT_NE(CryptoCom::instance(renamed), holder);
}

TEST_F(CComKeysTest, SignaturesAgreeWithOpenSsl)
{
    const TempFolder folder;
    for (const SignCase& c : SIGN_CASES) {
        SCOPED_TRACE(c.name);
        const auto ccom = start();
        ccom->createNewKey("k", *c.algorithm, c.paramsOid, L"");
        const zs::Bytes xy = ccom->getPublicKey();
        ASSERT_EQ(xy.size(), 2 * c.size);
        const gtc_curve* curve = gtc_curve_by_oid(c.paramsOid);
        ASSERT_NE(curve, nullptr);
        zs::Bytes spki(512);
        size_t spkiSize = spki.size();
        ASSERT_EQ(gtc_subject_public_key_info(c.gtc, curve, xy.data(), spki.data(), &spkiSize), GTC_OK);
        spki.resize(spkiSize);
        const std::string publicPath = folder.write("pub.der", spki);

        // Ours, verified by the engine: it takes the conventional digest and s||r.
        const zs::Bytes digest = randomBytes(c.size);
        const zs::Bytes signature = ccom->sign(reversed(digest));
        ASSERT_EQ(signature.size(), 2 * c.size);
        const std::string digestPath = folder.write("digest", digest);
        const std::string verify = "openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey '" +
                                   publicPath + "' -in '" + digestPath + "' -sigfile '";
        const std::string good = folder.write("good.sig", swapHalves(signature));
        EXPECT_NE(testutil::run(verify + good + "' 2>/dev/null").find("Signature Verified Successfully"),
                  std::string::npos);
        zs::Bytes flipped = swapHalves(signature);
        flipped[3] ^= 0x01;
        const std::string bad = folder.write("bad.sig", flipped);
        EXPECT_EQ(testutil::run(verify + bad + "' 2>/dev/null").find("Signature Verified Successfully"),
                  std::string::npos);

        // The engine's, verified by the library.
        zs::Bytes d(c.size), point(2 * c.size);
        ASSERT_EQ(gtc_keygen(curve, d.data(), point.data()), GTC_OK);
        zs::Bytes pkcs8(512);
        size_t pkcs8Size = pkcs8.size();
        ASSERT_EQ(gtc_private_key_info(c.gtc, curve, d.data(), pkcs8.data(), &pkcs8Size), GTC_OK);
        pkcs8.resize(pkcs8Size);
        const std::string keyPath = folder.write("key.der", pkcs8);
        int status = 0;
        testutil::run("openssl pkeyutl -engine gost -sign -keyform DER -inkey '" + keyPath + "' -in '" +
                          digestPath + "' -out '" + folder.write("ossl.sig", {}) + "' 2>/dev/null",
                      &status);
        ASSERT_EQ(status, 0);
        const zs::Bytes theirs = swapHalves(folder.read("ossl.sig"));
        ASSERT_EQ(theirs.size(), 2 * c.size);
        EXPECT_TRUE(ccom->verifySign(reversed(digest), theirs, point, *c.algorithm, c.paramsOid));
        zs::Bytes broken = theirs;
        broken[5] ^= 0x80;
        EXPECT_FALSE(ccom->verifySign(reversed(digest), broken, point, *c.algorithm, c.paramsOid));
        EXPECT_FALSE(ccom->verifySign(digest, theirs, point, *c.algorithm, c.paramsOid));
    }
}

TEST_F(CComKeysTest, VerificationCodes)
{
    const auto ccom = start();
    ccom->createNewKey("k", GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", L"");
    const zs::Bytes key = ccom->getPublicKey();
    const zs::Bytes digest = randomBytes(32);
    const zs::Bytes signature = ccom->sign(digest);
    const auto verify = [&] {
        return ccom->verifySign(digest, signature, key, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1");
    };
    EXPECT_TRUE(verify());
    const std::pair<int, bool> codes[] = {{7, false}, {15, false}, {1, true}};
    for (const auto& [code, throws] : codes) {
        SCOPED_TRACE(code);
        m_standIn.failNext("CCOM_VerifyDigest", code);
        if (throws) {
            EXPECT_THROW(verify(), CryptoComError);
        } else {
            EXPECT_FALSE(verify());
        }
    }
    const int freed = m_standIn.calls("CCOM_PublicKeyFree");
    m_standIn.failNext("CCOM_VerifyDigest", 1);
    EXPECT_THROW(verify(), CryptoComError);
    EXPECT_EQ(m_standIn.calls("CCOM_PublicKeyFree"), freed + 1);

    try {
        ccom->verifySign(digest, signature, {}, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1");
        ADD_FAILURE() << "no error";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 102);
        EXPECT_STREQ(error.what(), "Некорректные параметры");
    }

    m_standIn.failNext("CCOM_SignDigest", 1);
    EXPECT_THROW(ccom->sign(digest), CryptoComError);
}

TEST_F(CComKeysTest, VerificationByContent)
{
    const TempFolder folder;
    const auto ccom = start();
    ccom->createNewKey("k", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L"");
    const zs::Bytes content = {'c', 'o', 'n', 't', 'e', 'n', 't'};
    const std::string hex = testutil::run("openssl dgst -engine gost -md_gost12_256 -r '" +
                                          folder.write("content", content) + "' 2>/dev/null");
    const zs::Bytes digest = conv::hex_to_bytes(hex.substr(0, 64));
    const zs::Bytes signature = ccom->sign(reversed(digest));
    EXPECT_TRUE(ccom->verifySignByContent(content, signature, ccom->getPublicKey(), GOST_R_3410_2012_256,
                                          "1.2.643.2.2.35.1"));
    EXPECT_FALSE(ccom->verifySignByContent(zs::Bytes{'x'}, signature, ccom->getPublicKey(),
                                           GOST_R_3410_2012_256, "1.2.643.2.2.35.1"));
}

TEST_F(CComKeysTest, DigestsAgreeWithRhashAndOpenSsl)
{
    const TempFolder folder;
    const zs::Bytes message = {'m', 'e', 's', 's', 'a', 'g', 'e', ' ', 'd', 'i', 'g', 'e', 's', 't'};
    const std::string path = folder.write("message", message);
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        std::string command;
    };
    const Case cases[] = {
        {&GOST_R_3411_1994, "1.2.643.2.2.30.0", "rhash --gost94 -p '%{gost94}' '" + path + "'"},
        {&GOST_R_3411_1994, "1.2.643.2.2.30.1",
         "openssl dgst -engine gost -md_gost94 -r '" + path + "' 2>/dev/null"},
        {&GOST_R_3411_2012_256, "", "openssl dgst -engine gost -md_gost12_256 -r '" + path + "' 2>/dev/null"},
        {&GOST_R_3411_2012_512, "", "openssl dgst -engine gost -md_gost12_512 -r '" + path + "' 2>/dev/null"},
    };
    ccomtest::actAs("ccom34");
    DigestCcom engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string out = testutil::run(c.command);
        const size_t hexSize = (c.algorithm == &GOST_R_3411_2012_512 ? 128 : 64);
        ASSERT_GE(out.size(), hexSize);
        const zs::Bytes expected = conv::hex_to_bytes(out.substr(0, hexSize));
        engine.init(*c.algorithm, c.paramSet);
        engine.update(zs::Bytes(message.begin(), message.begin() + 5));
        engine.update(zs::Bytes(message.begin() + 5, message.end()));
        EXPECT_EQ(engine.doFinal(DigestByteOrder::LITTLE), expected);
        engine.init(*c.algorithm, c.paramSet);
        engine.update(message);
        EXPECT_EQ(engine.doFinal(DigestByteOrder::BIG), reversed(expected));
    }
    EXPECT_THROW(engine.init(GOST_R_3411_1994, "1.2.643.2.2.35.1"), Gost3410ECParamsUnsupported);
    EXPECT_THROW(engine.init(SHA_256, ""), UnsupportedAlgorithm);
}

// Lengths reported past the offered buffers are refused, never read.
TEST_F(CComKeysTest, OversizedReportedLengthsAreRefused)
{
    const auto ccom = start();
    ccom->createNewKey("k", GOST_R_3410_2012_256, "1.2.643.2.2.35.1", L"");
    struct Case
    {
        const char* name;
        int length;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"private key", 1025, [&] { ccom->getPrivateKey(ccom::WITHOUT_PASSWORD); }},
        {"public key", 130, [&] { ccom->getPublicKey(); }},
        {"signature", 129, [&] { ccom->sign(zs::Bytes(32, 5)); }},
        {"digest", 65,
         [&] {
             ccom->digestInit(GOST_R_3411_2012_256, {});
             ccom->digestFinal(Endian::LITTLE);
         }},
        {"pse part", 263, [&] { ccom->getKeyContainer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_standIn.reportPartLength(c.length);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const CryptoComError& error) {
            EXPECT_EQ(error.code(), 0);
        }
    }
    EXPECT_EQ(ccom->sign(zs::Bytes(32, 5)).size(), 64U);
}

} // namespace filestore_ccomkeys_test
