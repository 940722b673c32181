// Real PKCS#11 consumers load the built module as children of the bench test, so they see its
// private pcscd and the Vizizo card in its first reader: OpenSC's pkcs11-tool and p11-kit (whose
// system module folders are emptied inside the test's private mount namespace; the module comes
// from the user configuration of a HOME the test owns).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/RunCommand.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/CardBlob.h"
#include "tests/module/p11/CardKeyBench.h"
#include "tests/module/p11/EngineVerify.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_consumers_test {

namespace {

using vardo_test::VardoModule;

#ifndef VARDO_CONSUMER_ENV
// Pasted in front of each consumer command by literal concatenation, so a non-empty value must end
// in a space. The empty default runs the tools with the test's own environment.
#define VARDO_CONSUMER_ENV ""
#endif

// The uid and gid that the p11-kit child drops to when the test runs as root.
constexpr uid_t NOBODY = 65534;

// Asks the shell's `command -v` whether the program is on PATH. Output is discarded, and only an
// exit status of zero counts as found.
bool haveTool(const std::string& name)
{
    int status = 0;
    testutil::run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

class ModuleConsumers : public vardo_test::TokenBench
{
protected:
    // Skipping here ends the fixture before any card or pcscd is set up.
    void SetUp() override
    {
#ifdef VARDO_NO_CONSUMERS
        GTEST_SKIP() << "the consumer programs cannot load a thread-sanitizer build of the module";
#endif
        // The base fixture may skip the test, for example when the bench cannot start, and then
        // `card` must not be touched.
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Set after the base setup has created the card and before any consumer process starts, so
        // every pkcs11-tool or p11-kit child reads the same device information.
        card->setDeviceInfo({0x80, 0x06, 'V', 'Z', '-', 'K', '2', '0', 0x81, 0x0A, 'B', 'a', 'n', 'k', ' ', 't', 'o', 'k',
                             'e', 'n', 0x83, 0x02, 0x01, 0x04});
    }

    // Runs pkcs11-tool against the built module with stderr merged into the returned text. That
    // merge is why failures such as CKR_PIN_INCORRECT can be found by searching the output.
    std::string tool(const std::string& arguments) const
    {
        return testutil::run(std::string(VARDO_CONSUMER_ENV "pkcs11-tool --module ") + VardoModule::path() + " " +
                             arguments + " 2>&1");
    }
};

TEST_F(ModuleConsumers, Pkcs11ToolReadsTheLibraryInformation)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    // Uses `-I` to print only library information, so no slot or token has to be opened.
    const std::string out = testutil::run(std::string(VARDO_CONSUMER_ENV "pkcs11-tool --module ") +
                                          VardoModule::path() + " -I 2>&1");
    EXPECT_NE(out.find("Cryptoki version 2.40"), std::string::npos) << out;
    EXPECT_NE(out.find("Manufacturer     ZARMO"), std::string::npos) << out;
    // The build field must be exactly 16 lowercase hex digits, followed by the library version in
    // parentheses.
    EXPECT_TRUE(std::regex_search(out, std::regex("Library +vestra11, build [0-9a-f]{16} \\(ver 1\\.4\\)")))
        << out;
}

TEST_F(ModuleConsumers, Pkcs11ToolListsSlotsTokenAndMechanismsAndLogsIn)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    const std::string slotsOut = tool("-L");
    EXPECT_NE(slotsOut.find("Available slots:"), std::string::npos) << slotsOut;
    // The card slot is id 1 and is named after the bench's first reader. The software-token slot
    // is always listed as id 0.
    EXPECT_TRUE(std::regex_search(slotsOut, std::regex("\\(0x1\\): " + bench().reader(0)))) << slotsOut;
    EXPECT_TRUE(std::regex_search(slotsOut, std::regex("\\(0x0\\): vardo: public software-token slot")))
        << slotsOut;
    EXPECT_TRUE(std::regex_search(slotsOut, std::regex("token label +: Bank token"))) << slotsOut;

    const std::string tokens = tool("-T");
    EXPECT_TRUE(std::regex_search(tokens, std::regex("token label +: Bank token"))) << tokens;
    EXPECT_TRUE(std::regex_search(tokens, std::regex("token manufacturer +: ZodudUvur"))) << tokens;
    EXPECT_TRUE(std::regex_search(tokens, std::regex("token model +: VZ-K20"))) << tokens;
    EXPECT_TRUE(std::regex_search(tokens, std::regex("serial num +: VZ00123456789ABC"))) << tokens;
    EXPECT_NE(tokens.find("login required"), std::string::npos) << tokens;

    // Slot 0 is the software-token slot, so the mechanism count below describes that slot, not the
    // card.
    const std::string mechanisms = tool("--slot 0 -M");
    EXPECT_NE(mechanisms.find("Supported mechanisms:"), std::string::npos) << mechanisms;
    size_t lines = 0;
    // Counts the header position once and then each line that starts with two spaces after it.
    // Output with the header and 105 indented lines gives 106, hence the `lines - 1` check.
    for (size_t at = mechanisms.find("Supported mechanisms:"); at != std::string::npos;
         at = mechanisms.find("\n  ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines - 1, 105u) << mechanisms;

    int status = 0;
    // The 32 random bytes are piped through od as hex words and counted by wc. Exactly 32 words
    // means one word per byte returned by the token.
    const std::string in = testutil::run(std::string(VARDO_CONSUMER_ENV "pkcs11-tool --module ") +
                                             VardoModule::path() + " --slot 1 --login --pin " + vardo_test::USER_PIN +
                                             " --generate-random 32 | od -An -tx1 | wc -w",
                                         &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::stoi(in), 32) << in;
    // Checked after the good login and before the wrong PIN, so the counter reflects only the
    // successful login.
    EXPECT_TRUE(fs->tries(0x05) == 10);
    // An all-zero PIN stands in for any PIN other than the user PIN. The module must report it as
    // incorrect rather than failing some other way.
    const std::string wrong = tool("--slot 1 --login --pin 00000000 --generate-random 8");
    EXPECT_NE(wrong.find("CKR_PIN_INCORRECT"), std::string::npos) << wrong;
}

// A card with a key pair whose key information names it.
class ModuleConsumerObjects : public ModuleConsumers
{
protected:
    // Places one key pair in container 0x08 and puts its key information in file 0xC008. That
    // information is an attribute blob carrying the label and id, padded with zero bytes to 255
    // bytes.
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = ModuleConsumers::profile();
        p.keyContainers = {0x08};
        vardo_test::BlobBytes info =
            vardo_test::blob({{CKA_LABEL, vardo_test::text("bank key")}, {CKA_ID, {0x4B, 0x31, 0x9E}}});
        info.resize(255, 0x00);
        p.files = {{0xC008, info}};
        return p;
    }

    // Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
    static std::string fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Counts the card application's files whose high byte is 0xD1. For example, 0xD103 counts and
    // 0xC008 does not, so each object written through the module shows up here as one file.
    size_t dataFiles() const
    {
        const auto files = fs->appFiles();
        return static_cast<size_t>(std::count_if(files.begin(), files.end(), [](uint16_t f) { return (f >> 8) == 0xD1; }));
    }
};

TEST_F(ModuleConsumerObjects, Pkcs11ToolWritesReadsListsAndDeletesObjects)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    char dir[] = "/tmp/vardo-objects-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string data = std::string(dir) + "/note.bin";
    // The explicit length of 15 keeps the bytes after the embedded NUL: 12 text characters plus
    // NUL, 0x01 and 0xFF. Without it the payload would stop at the NUL.
    std::ofstream(data, std::ios::binary) << std::string("payment note\0\x01\xFF", 15);
    const std::string cert = VARDO_TEST_DATA "/x509/gost2012_256_a.der";
    const std::string login = "--slot 1 --login --pin " + vardo_test::USER_PIN + " ";

    // Each write must add exactly one 0xD1 file: data first, then the certificate.
    const std::string wroteData = tool(login + "--write-object " + data + " --type data --label note");
    EXPECT_EQ(dataFiles(), 1u) << wroteData;
    const std::string wroteCert = tool(login + "--write-object " + cert + " --type cert --label bankcert --id 01");
    EXPECT_EQ(dataFiles(), 2u) << wroteCert;

    const std::string listed = tool(login + "-O");
    // The lazy `(.*\n)*?` skips any attribute lines that the listing prints between an object
    // header and its label.
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(Data object[^\n]*\n(.*\n)*?\s+label:\s+'note')"))) << listed;
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(Certificate Object[^\n]*\n\s+label:\s+bankcert)"))) << listed;
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(subject:\s+DN: C\s*=\s*RU, L\s*=\s*Moscow, CN\s*=\s*GOST 2012-256 A)")))
        << listed;
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(Public Key Object; [^\n]*GOSTR3410[^\n]*\n(\s+.*\n)*?\s+label:\s+bank key)"))) << listed;
    // The private key's label and ID come from the key information blob in the profile. The ID
    // 4b319e is the hex of the CKA_ID bytes stored there.
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(Private Key Object; [^\n]*GOSTR3410[^\n]*\n(\s+.*\n)*?\s+label:\s+bank key\n\s+ID:\s+4b319e\n\s+Usage:\s+sign, derive)"))) << listed;

    const std::string readData = std::string(dir) + "/note.out";
    const std::string readCert = std::string(dir) + "/cert.out";
    // Read back to disk and compared byte for byte. Both the binary data object and the DER
    // certificate must survive the round trip unchanged.
    tool(login + "--read-object --type data --label note -o " + readData);
    tool(login + "--read-object --type cert --label bankcert -o " + readCert);
    EXPECT_EQ(fileBytes(readData), fileBytes(data));
    EXPECT_EQ(fileBytes(readCert), fileBytes(cert));

    // Deleting each object must remove its file, bringing the 0xD1 count back to 1 and then 0. The
    // final listing must not name either object.
    const std::string deleted = tool(login + "--delete-object --type data --label note");
    EXPECT_EQ(dataFiles(), 1u) << deleted;
    tool(login + "--delete-object --type cert --label bankcert");
    EXPECT_EQ(dataFiles(), 0u);
    const std::string after = tool(login + "-O");
    EXPECT_EQ(after.find("note"), std::string::npos) << after;
    EXPECT_EQ(after.find("bankcert"), std::string::npos) << after;
    std::filesystem::remove_all(dir);
}

TEST_F(ModuleConsumerObjects, Pkcs11ToolSignsWithACardKeyAndTheEngineVerifies)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    // The key's CKA_ID and its public key's CKA_VALUE (little-endian X then Y), through the module.
    CK_SESSION_HANDLE session = open(slots(true).at(0));
    // The starting value is overwritten by C_FindObjects. The search is by class only, and exactly
    // one public key must match.
    CK_OBJECT_HANDLE publicKey = OBJ_TAG_PUBLIC_KEY | 0;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE search{CKA_CLASS, &publicClass, sizeof(publicClass)};
    CK_ULONG found = 0;
    ASSERT_EQ(p11()->C_FindObjectsInit(session, &search, 1), CKR_OK);
    ASSERT_EQ(p11()->C_FindObjects(session, &publicKey, 1, &found), CKR_OK);
    ASSERT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
    ASSERT_EQ(found, 1u);
    // Both buffers start at 64 bytes so the module can fill them. The id buffer is then trimmed to
    // the length the module reports, so it can be compared with the three-byte CKA_ID.
    oracle::Bytes id(64);
    oracle::Bytes value(64);
    CK_ATTRIBUTE attributes[] = {{CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())},
                                 {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())}};
    ASSERT_EQ(p11()->C_GetAttributeValue(session, publicKey, attributes, 2), CKR_OK);
    id.resize(attributes[0].ulValueLen);
    ASSERT_EQ(id, (oracle::Bytes{0x4B, 0x31, 0x9E}));
    ASSERT_EQ(attributes[1].ulValueLen, 64u);

    char dir[] = "/tmp/vardo-sign-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = dir;
    // A fixed seed gives the same 32-byte hash on every run, the input size that the GOSTR3410
    // mechanism signs directly.
    const oracle::Bytes hash = oracle::SeededBytes(0x7001).next(32);
    std::ofstream(path + "/hash", std::ios::binary).write(reinterpret_cast<const char*>(hash.data()), 32);
    // The key is chosen by the id read from the module, so signing goes through the same object
    // that was just found.
    const std::string signedOut = tool("--slot 1 --login --pin " + vardo_test::USER_PIN + " --sign -m GOSTR3410 --id " +
                                       oracle::hex(id) + " -i " + path + "/hash -o " + path + "/sig");
    EXPECT_EQ(fileBytes(path + "/sig").size(), 64u) << signedOut;

    // GOST R 34.10-2001 with CryptoPro A (the card's parameter set 2) and the GOST R 34.11-94 digest.
    using vardo_test::derOid;
    using vardo_test::derSeq;
    using vardo_test::derTlv;
    // A SubjectPublicKeyInfo: the algorithm sequence carries the two parameter OIDs named above.
    // The bit string starts with a zero unused-bits byte and wraps an OCTET STRING holding the
    // 64-byte value as the module returned it.
    const oracle::Bytes spki =
        derSeq({derSeq({vardo_test::GOST2001_OID, derSeq({derOid("2a850302022301"), derOid("2a850302021e01")})}),
                derTlv(0x03, vardo_test::derCat({{0x00}, derTlv(0x04, value)}))});
    std::ofstream(path + "/pub.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(spki.data()), static_cast<std::streamsize>(spki.size()));
    // The OpenSSL GOST engine verifies the card's signature over the same hash file, which checks
    // the card's signing independently of the module.
    const std::string verdict = testutil::run("openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey " + path +
                                              "/pub.der -in " + path + "/hash -sigfile " + path + "/sig 2>&1");
    EXPECT_NE(verdict.find("Signature Verified Successfully"), std::string::npos) << verdict;
    std::filesystem::remove_all(path);
}

// pkcs11-tool has the card generate a key pair and signs a hash with it; the GOST engine verifies
// the signature with the public key the card holds.
TEST_F(ModuleConsumers, Pkcs11ToolGeneratesAKeyPairAndSignsWithIt)
{
    if (!haveTool("pkcs11-tool")) {
        GTEST_SKIP() << "pkcs11-tool missing (scripts/deps.sh installs opensc)";
    }
    const std::string login = "--slot 1 --login --pin " + vardo_test::USER_PIN + " ";
    // The card is expected to place the generated pair in container 0x08, the only one that a
    // fresh profile leaves for it.
    const std::string made = tool(login + "--keypairgen --key-type GOSTR3410-2012-256:B --id 02 --label bank");
    ASSERT_TRUE(fs->containerActive(0x08)) << made;
    const oracle::Bytes xy = fs->publicKey(0x08);
    ASSERT_EQ(xy.size(), 64u);
    // The card's public key is X then Y, each 32 bytes little-endian. Each half is reversed to
    // big-endian; for example, xy[31] becomes the first byte of X. The halves are then joined as
    // X||Y for engineVerifies.
    oracle::Bytes point = oracle::reversed(oracle::Bytes(xy.begin(), xy.begin() + 32));
    const oracle::Bytes y = oracle::reversed(oracle::Bytes(xy.begin() + 32, xy.end()));
    point.insert(point.end(), y.begin(), y.end());

    char dir[] = "/tmp/vardo-keygen-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const oracle::Bytes hash = oracle::SeededBytes(0x6502).next(32);
    std::ofstream(d + "/hash", std::ios::binary)
        .write(reinterpret_cast<const char*>(hash.data()), static_cast<std::streamsize>(hash.size()));
    const std::string signedOut =
        tool(login + "--sign -m GOSTR3410 --id 02 -i " + d + "/hash -o " + d + "/sig");
    std::ifstream in(d + "/sig", std::ios::binary);
    // Read before the temporary directory is removed. A missing signature file yields an empty
    // buffer and fails the size check.
    const oracle::Bytes signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(d);
    ASSERT_EQ(signature.size(), 64u) << signedOut;
    // Parameter set B of GOST R 34.10-2012 (256) is the CryptoPro A set, 1.2.643.2.2.35.1 (card number 2).
    EXPECT_TRUE(vardo_test::engineVerifies(oracle::unhex("06072a850302022301"), point, hash, signature))
        << made << signedOut;
    // The pair is found by its id after a new login.
    const std::string listed = tool(login + "-O");
    EXPECT_TRUE(std::regex_search(listed, std::regex(R"(Private Key Object; [^\n]*GOSTR3410[^\n]*\n(\s+.*\n)*?\s+ID:\s+02)")))
        << listed;
}

TEST_F(ModuleConsumers, P11KitListsTheModule)
{
    if (!haveTool("p11-kit")) {
        GTEST_SKIP() << "p11-kit missing (scripts/deps.sh installs it)";
    }
    // The test process has private mounts: the system's modules stay out of the child, which finds
    // this one in the user configuration of a HOME of the test's own.
    std::vector<std::string> mounted;
    // A tmpfs is mounted over each system module folder only if the folder exists and the mount
    // succeeds. Only folders that were actually covered are recorded, so that only they are
    // unmounted later.
    for (const char* dir : {"/usr/share/p11-kit/modules", "/etc/pkcs11/modules"}) {
        if (std::filesystem::is_directory(dir) && mount("tmpfs", dir, "tmpfs", 0, "mode=0755") == 0) {
            mounted.emplace_back(dir);
        }
    }
    char home[] = "/tmp/vardo-p11kit-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    const std::filesystem::path modules = std::filesystem::path(home) / ".config/pkcs11/modules";
    std::filesystem::create_directories(modules);
    // p11-kit names the module after the file, so `vardo.module` is listed as `vardo`.
    std::ofstream(modules / "vardo.module") << "module: " << VardoModule::path() << "\n";
    // p11-kit skips the user configuration of root: as root the child runs as nobody.
    std::string user;
    if (geteuid() == 0) {
        // The recursive iterator does not visit the top directory itself, which is why home is
        // chowned separately after the loop.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
            ASSERT_EQ(chown(entry.path().c_str(), NOBODY, NOBODY), 0);
        }
        ASSERT_EQ(chown(home, NOBODY, NOBODY), 0);
        // setpriv drops both ids to nobody and clears supplementary groups, so p11-kit treats the
        // child as an ordinary user and reads the user configuration.
        user = "setpriv --reuid=" + std::to_string(NOBODY) + " --regid=" + std::to_string(NOBODY) + " --clear-groups ";
    }
    const std::string out = testutil::run(user + "env HOME=" + home + " " VARDO_CONSUMER_ENV "p11-kit list-modules 2>&1");
    // Unmounting and removing the temporary home happen before the checks, so the captured output
    // is all the assertions need.
    for (const std::string& dir : mounted) {
        umount2(dir.c_str(), MNT_DETACH);
    }
    std::filesystem::remove_all(home);
    // The library fields match those pkcs11-tool reported earlier. The token fields come from the
    // card in the first reader.
    EXPECT_NE(out.find(std::string("vardo: ") + VardoModule::path()), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("library-description: vestra11, build [0-9a-f]{16}")))
        << out;
    EXPECT_NE(out.find("library-manufacturer: ZARMO"), std::string::npos) << out;
    EXPECT_NE(out.find("library-version: 1.4"), std::string::npos) << out;
    EXPECT_NE(out.find("token: Bank token"), std::string::npos) << out;
    EXPECT_NE(out.find("manufacturer: ZodudUvur"), std::string::npos) << out;
    EXPECT_NE(out.find("serial-number: VZ00123456789ABC"), std::string::npos) << out;
}

} // namespace

} // namespace p11_consumers_test
