// On-card signing and key agreement over a private pcscd, checked by OpenSSL's GOST engine: for
// every parameter-set number the card knows, a key pair is generated on the card, its public key
// read, a hash signed as the Cryptoki layer sends it (reversed), and the signature verified with
// `openssl pkeyutl -engine gost -verify`; the VKO answer is recomputed with `pkeyutl -derive`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gost_testcore.h"
#include "module/app.h"
#include "module/intermediate.h"
#include "tests/RunCommand.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/VardoModule.h"
#include "vcard/VizizoFs.h"

namespace vardo_test {
namespace p11_app_signing_bench_test {
namespace {

using vcard::Bytes;

// Pairs the byte the card uses for a parameter set with the gost_testcore curve that the OpenSSL
// side is built from. The curve also fixes the sizes of the hash, the key and the signature.
struct ParamSet
{
    // This byte is passed last to app_generate_keypair and must come back unchanged from
    // app_get_key_params.
    uint8_t number;
    int curveId; // gost_testcore's id of the same curve
};

// The card's parameter-set numbers: 0 and 1 CryptoPro B, 2 A, 3 C, 5 TC26 256 A, 9-11 TC26 512 A-C.
const ParamSet PARAM_SETS[] = {{0, 13}, {1, 13}, {2, 12}, {3, 14}, {5, 51}, {9, 42}, {10, 43}, {11, 44}};

// SetUp returns early when the base fixture skips, so later fields may stay zero. Otherwise it
// installs the Vizizo file system on the card, connects to reader 0 with T0 and reads the
// application configuration. It then makes a scratch directory for the files the openssl commands
// read.
class AppSigningBench : public ModuleBenchTest
{
protected:
    void SetUp() override
    {
        ModuleBenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Kept so a test can steer the card model, as the key-agreement test does with
        // setAgreementAnswer.
        fs = vcard::VizizoFs::install(*card);
        ASSERT_EQ(sc_connect(bench().reader(0).c_str(), "T0", &ctx), 0u);
        ASSERT_EQ(inter_get_vestra11_config(&ctx, &config), 0u);
        // The process id in the name keeps concurrent runs from sharing or removing each other's
        // files.
        dir = std::filesystem::temp_directory_path() / ("vardo_signing_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // ctx starts zeroed, so context is still 0 when SetUp was skipped or the connect failed,
        // and there is nothing to disconnect.
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
        }
        std::filesystem::remove_all(dir);
        ModuleBenchTest::TearDown();
    }
    // Writes raw bytes under the scratch directory and returns the path for an openssl command
    // line. Reusing a name in a later loop pass overwrites the earlier file.
    std::string file(const std::string& name, const Bytes& data) const
    {
        const std::filesystem::path path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return path.string();
    }
    // SubjectPublicKeyInfo (DER) of X||Y, big-endian.
    std::string publicKeyFile(const gtc_curve* curve, const Bytes& xy, const std::string& name) const
    {
        // size goes in as the buffer capacity and comes back as the DER length.
        uint8_t der[512];
        size_t size = sizeof(der);
        // A 64-byte curve, such as sets 9 to 11, needs the 512-bit algorithm; 32-byte curves use
        // the 256-bit one.
        const gtc_algorithm algorithm = gtc_curve_size(curve) == 64 ? GTC_GOST2012_512 : GTC_GOST2012_256;
        EXPECT_EQ(gtc_subject_public_key_info(algorithm, curve, xy.data(), der, &size), GTC_OK);
        return file(name, Bytes(der, der + size));
    }

    std::shared_ptr<vcard::VizizoFs> fs;
    sc_ctx ctx{};
    vestra11_config config{};
    std::filesystem::path dir;
};

TEST_F(AppSigningBench, CardSignaturesVerifyWithOpenSsl)
{
    // Seeded, so every run signs the same hashes.
    oracle::SeededBytes random(60);
    for (const ParamSet& p : PARAM_SETS) {
        SCOPED_TRACE("parameter set " + std::to_string(p.number));
        const gtc_curve* curve = gtc_curve_by_id(p.curveId);
        ASSERT_NE(curve, nullptr);
        const size_t size = gtc_curve_size(curve);
        // app_generate_keypair fills this with the card slot of the new pair, and every later card
        // call uses it.
        int index = -1;
        ASSERT_EQ(app_generate_keypair(&ctx, &config, &index, 0, 1, 0, p.number), 0u);

        uint8_t key[256];
        size_t keyLength = sizeof(key);
        ASSERT_EQ(app_get_public_key(&ctx, index, key, &keyLength), 0u);
        // X and Y come back as one curve size each: 64 bytes on a 32-byte curve, 128 on a 64-byte
        // one.
        ASSERT_EQ(keyLength, 2 * size);
        const Bytes xy(key, key + keyLength);
        uint8_t parameterSet = 0xFF;
        ASSERT_EQ(app_get_key_params(&ctx, index, &parameterSet, nullptr, nullptr), 0u);
        EXPECT_EQ(parameterSet, p.number);

        // The Cryptoki layer sends the hash reversed; OpenSSL takes it as it stands, with s || r.
        const Bytes hash = random.next(size);
        const Bytes sent = oracle::reversed(hash);
        uint8_t signature[256];
        size_t signatureLength = sizeof(signature);
        ASSERT_EQ(app_sign_hash(&ctx, index, sent.data(), sent.size(), signature, &signatureLength), 0u);
        ASSERT_EQ(signatureLength, 2 * size);
        const Bytes rs(signature, signature + signatureLength);
        // The card returns r || s and OpenSSL wants s || r, so the halves are swapped. With size
        // 32, bytes 32..63 go first and bytes 0..31 after them.
        Bytes sr(rs.begin() + static_cast<long>(size), rs.end());
        sr.insert(sr.end(), rs.begin(), rs.begin() + static_cast<long>(size));
        // stderr is dropped, so out holds only stdout, where the success message is searched for.
        const std::string command = "openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey " +
                                    publicKeyFile(curve, xy, "pub.der") + " -in " + file("hash", hash) +
                                    " -sigfile " + file("sig", sr) + " 2>/dev/null";
        int status = -1;
        const std::string out = testutil::run(command, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;

        // The card verifies its own signature and refuses a flipped bit.
        EXPECT_EQ(app_verify_sign(&ctx, index, sent.data(), sent.size(), rs.data(), rs.size()), 0u);
        Bytes flipped = rs;
        // Byte size + 3 lies in the second half of r || s, so the change falls in s.
        flipped[size + 3] ^= 0x10;
        EXPECT_NE(app_verify_sign(&ctx, index, sent.data(), sent.size(), flipped.data(), flipped.size()), 0u);
    }
}

TEST_F(AppSigningBench, KeyAgreementIsTheVkoValueOpenSslDerives)
{
    // Only entries 4 and 5, sets 5 and 9, are tried: one 256-bit and one 512-bit curve.
    for (const ParamSet& p : {PARAM_SETS[4], PARAM_SETS[5]}) {
        SCOPED_TRACE("parameter set " + std::to_string(p.number));
        const gtc_curve* curve = gtc_curve_by_id(p.curveId);
        const size_t size = gtc_curve_size(curve);
        int index = -1;
        // The three flags differ from the signing test's 0, 1, 0, and the same parameter-set byte
        // is passed last.
        ASSERT_EQ(app_generate_keypair(&ctx, &config, &index, 0, 0, 1, p.number), 0u);
        uint8_t key[256];
        size_t keyLength = sizeof(key);
        ASSERT_EQ(app_get_public_key(&ctx, index, key, &keyLength), 0u);
        const Bytes cardXy(key, key + keyLength);

        // The peer key pair is made off the card by gost_testcore: a private scalar of curve size
        // and its X || Y.
        Bytes peerD(size);
        Bytes peerXy(2 * size);
        ASSERT_EQ(gtc_keygen(curve, peerD.data(), peerXy.data()), GTC_OK);
        const Bytes ukm = oracle::unhex("1d80603c8544c727");
        // The card's input: the peer's X and Y big-endian, then the UKM reversed.
        Bytes input = peerXy;
        const Bytes ukmSent = oracle::reversed(ukm);
        input.insert(input.end(), ukmSent.begin(), ukmSent.end());
        uint8_t secret[256];
        size_t secretLength = sizeof(secret);
        ASSERT_EQ(app_get_shared_secret(&ctx, index, input.data(), input.size(), secret, &secretLength), 0u);

        uint8_t der[512];
        size_t derSize = sizeof(der);
        const gtc_algorithm algorithm = size == 64 ? GTC_GOST2012_512 : GTC_GOST2012_256;
        // OpenSSL derives from the peer's private key and the card's public key. The card derives
        // from its private key and the peer's public key, and both must give the same value.
        ASSERT_EQ(gtc_private_key_info(algorithm, curve, peerD.data(), der, &derSize), GTC_OK);
        const std::string peerKey = file("peer.der", Bytes(der, der + derSize));
        const std::string out = dir.string() + "/derived";
        const std::string command = "openssl pkeyutl -engine gost -derive -keyform DER -inkey " + peerKey +
                                    " -peerform DER -peerkey " + publicKeyFile(curve, cardXy, "card.der") +
                                    " -pkeyopt ukmhex:" + oracle::hex(ukm) + " -out " + out + " 2>/dev/null";
        int status = -1;
        // The printed output is ignored; the derived bytes go to the file read below.
        testutil::run(command, &status);
        ASSERT_EQ(status, 0);
        std::ifstream in(out, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(Bytes(secret, secret + secretLength), expected);

        // The knob answers instead of the computation.
        fs->setAgreementAnswer(Bytes(32, 0x5A));
        // The length is in/out, so it is reset to the full buffer before the second call.
        secretLength = sizeof(secret);
        ASSERT_EQ(app_get_shared_secret(&ctx, index, input.data(), input.size(), secret, &secretLength), 0u);
        EXPECT_EQ(Bytes(secret, secret + secretLength), Bytes(32, 0x5A));
        fs->setAgreementAnswer(std::nullopt);
    }
}

} // namespace
} // namespace p11_app_signing_bench_test
} // namespace vardo_test
