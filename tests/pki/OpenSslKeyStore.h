#pragma once
// A key store for tests whose digests and signatures come from libcrypto (RSA, and GOST R 34.10-2012
// 256 through the gost engine), with keys and self-signed certificates made by the openssl tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pki/Constants.h"
#include "common/StringUtils.h"
#include "pki/AlgorithmIds.h"
#include "pki/X509.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "tests/pki/LibCrypto.h"
#include "tests/provider/StubKeyStore.h"

namespace ossltest {

// A folder per test process, removed at exit.
inline const std::string& workDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane_signXXXXXX").string();
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    static const struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            if (!dir.empty()) {
                std::filesystem::remove_all(dir, ignored);
            }
        }
    } cleanup;
    return dir;
}

inline std::string path(const std::string& name)
{
    return workDir() + "/" + name;
}

inline void writeFile(const std::string& name, const zs::Bytes& bytes)
{
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline zs::Bytes readFile(const std::string& name)
{
    std::ifstream in(path(name), std::ios::binary);
    return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `openssl <args>` run in the work folder; true on exit status 0. Its output is reported on failure.
inline ::testing::AssertionResult openssl(const std::string& args)
{
    const std::string command = "cd " + workDir() + " && openssl " + args + " >openssl.log 2>&1";
    if (std::system(command.c_str()) == 0) {
        return ::testing::AssertionSuccess();
    }
    const zs::Bytes log = readFile("openssl.log");
    return ::testing::AssertionFailure() << "openssl " << args << "\n" << std::string(log.begin(), log.end());
}

// libcrypto's name of a digest algorithm.
inline std::string mdName(const AlgorithmId& algorithm)
{
    if (algorithm == SHA_1)
        return "SHA1";
    if (algorithm == SHA_224)
        return "SHA224";
    if (algorithm == SHA_256)
        return "SHA256";
    if (algorithm == SHA_384)
        return "SHA384";
    if (algorithm == SHA_512)
        return "SHA512";
    if (algorithm == GOST_R_3411_2012_256)
        return "md_gost12_256";
    if (algorithm == GOST_R_3411_2012_512)
        return "md_gost12_512";
    if (algorithm == GOST_R_3411_1994)
        return "md_gost94";
    throw std::invalid_argument("no digest for '" + algorithm.name() + "'");
}

// LITTLE: the bytes as libcrypto gives them; BIG: reversed.
class OpenSslDigestEngine : public DigestEngine
{
public:
    void init(const AlgorithmId& algorithm, std::string_view paramSet) override
    {
        if (algorithm == GOST_R_3411_1994 && paramSet != gost3411::CRYPTOPRO_PARAM_SET.text()) {
            throw std::invalid_argument("libcrypto has only the CryptoPro set of GOST R 34.11-94");
        }
        m_md = mdName(algorithm);
        m_data.clear();
        calls.push_back(algorithm.name() + "|" + std::string(paramSet));
    }
    void update(const zs::Bytes& data) override { m_data.insert(m_data.end(), data.begin(), data.end()); }
    zs::Bytes doFinal(Endian endian) override
    {
        zs::Bytes out = libcrypto::digest(m_md, m_data);
        if (endian == Endian::BIG) {
            std::reverse(out.begin(), out.end());
        }
        return out;
    }

    // "<algorithm name>|<parameter set>" of each digest started.
    std::vector<std::string> calls;

private:
    std::string m_md;
    zs::Bytes m_data;
};

// A key and its self-signed certificate made by the openssl tool.
struct TestKey
{
    std::string name;
    bool gost = false;
    std::string keyFile;
    std::string certFile;
    X509 certificate;
};

inline TestKey makeKey(const std::string& name, bool gost)
{
    TestKey key{name, gost, name + ".key", name + ".pem", X509()};
    const std::string newkey = gost ? "-engine gost -newkey gost2012_256 -pkeyopt paramset:A -md_gost12_256"
                                    : "-newkey rsa:2048 -sha256";
    EXPECT_TRUE(openssl("req -x509 " + newkey + " -nodes -keyout " + key.keyFile + " -out " + key.certFile +
                        " -subj '/CN=" + name + " signer/O=Morvane test' -days 30 -set_serial 0x0A0B0C"));
    EXPECT_TRUE(openssl("x509" + std::string(gost ? " -engine gost" : "") + " -in " + key.certFile +
                        " -outform DER -out " + name + ".der"));
    key.certificate = X509(readFile(name + ".der"));
    return key;
}

inline const TestKey& rsaKey()
{
    static const TestKey key = makeKey("rsa", false);
    return key;
}

inline const TestKey& gostKey()
{
    static const TestKey key = makeKey("gost", true);
    return key;
}

// Signs with libcrypto; a GOST signature is handed on in the order the stores produce (the halves
// of libcrypto's CMS order exchanged).
class OpenSslKeyStore : public StubKeyStore
{
public:
    explicit OpenSslKeyStore(const TestKey& key)
        : m_key(key), m_engine(std::make_shared<OpenSslDigestEngine>())
    {
    }

    KeyPtr record() const
    {
        const AlgorithmId algorithm =
            m_key.gost ? GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN : SHA256_WITH_RSA_ENCRYPTION;
        auto record = std::make_shared<KeyRecord>(
            m_key.name, algorithm, m_key.gost ? "1.2.643.7.1.2.1.1.1" : "", "test", m_key.certificate);
        record->setExternalId(0x0102);
        return record;
    }
    OpenSslDigestEngine& engine() { return *m_engine; }

    std::shared_ptr<DigestEngine> digestEngine() override { return m_engine; }
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages, bool) override
    {
        std::vector<zs::Bytes> signatures;
        for (const auto& message : messages) {
            zs::Bytes signature =
                libcrypto::sign(path(m_key.keyFile), mdName(key->digestAlgorithm()), message);
            if (m_key.gost) {
                std::rotate(signature.begin(), signature.begin() + static_cast<long>(signature.size() / 2),
                            signature.end());
            }
            signatures.push_back(signature);
        }
        ++signCalls;
        return signatures;
    }
    int signCalls = 0;

private:
    TestKey m_key;
    std::shared_ptr<OpenSslDigestEngine> m_engine;
};

} // namespace ossltest
