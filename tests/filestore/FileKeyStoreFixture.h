#pragma once
// Temporary folders, files and keys for the file key store and key folder tests, against the
// CryptoCom stand-in of testbed/ccom; checks by OpenSSL's GOST engine and rhash.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/Hex.h"
#include "filestore/CryptoCom.h"
#include "filestore/CryptoComIdentity.h"
#include "filestore/FileKeyRecord.h"
#include "filestore/FileKeyStore.h"
#include "gost_testcore.h"
#include "pki/AlgorithmIds.h"
#include "tests/RunCommand.h"
#include "tests/filestore/CcomStandIn.h"

namespace filestoretest {

// CryptoPro A: its order is close to 2^256, so bytes opened under a wrong password still load
// as a key (almost always) and only the public-key hash tells them apart.
inline const std::string PARAMS_OID = "1.2.643.2.2.35.1";
inline const std::wstring PASSWORD = L"пароль-1";

class TempFolder
{
public:
    TempFolder()
    {
        char path[] = "/tmp/morvane_filestoreXXXXXX";
        if (mkdtemp(path) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = path;
    }
    ~TempFolder() { testutil::run("rm -rf '" + m_path + "'"); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string write(const std::string& name, const zs::Bytes& data) const
    {
        const std::string target = file(name);
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return target;
    }

private:
    std::string m_path;
};

inline zs::Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Key presses for the stand-in's random-generator initialisation.
inline int keyPress(int request, int requests, int, void*)
{
    return 'a' + request * requests;
}

// Loads the default CryptoCom instance as the given build. The instance is process-wide; when an
// earlier test of this process made it as another build, the caller skips.
inline bool defaultInstanceIs(const char* tag)
{
    ccomtest::actAs(tag);
    return CryptoCom::instance("")->type() == tag;
}

// A store at the path with one new key, made the way the client does: random initialisation while
// the store asks for it, then the key.
inline std::shared_ptr<FileKeyStore> storeWithKey(const std::string& path, const std::string& alias,
                                                  const std::wstring& password = PASSWORD)
{
    auto store = std::make_shared<FileKeyStore>(path, true);
    for (int round = 0; store->needInitRND(); ++round) {
        if (round > 3) {
            throw std::runtime_error("random initialisation does not end");
        }
        store->initRND(keyPress);
    }
    store->createNewKey(alias, 7, GOST_R_3410_2012_256, PARAMS_OID, "", password);
    return store;
}

inline zs::Bytes swapHalves(const zs::Bytes& value)
{
    const size_t half = value.size() / 2;
    zs::Bytes out(value.begin() + static_cast<std::ptrdiff_t>(half), value.end());
    out.insert(out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(half));
    return out;
}

// OpenSSL's GOST engine verifies a signature of the store (r then s over the GOST R 34.11-2012
// digest of the data) with the public key X then Y, most significant byte first.
inline bool opensslVerifies(const TempFolder& folder, const zs::Bytes& data, const zs::Bytes& signature,
                            const zs::Bytes& publicKey)
{
    const gtc_curve* curve = gtc_curve_by_oid(PARAMS_OID.c_str());
    if (curve == nullptr) {
        throw std::runtime_error("no curve");
    }
    zs::Bytes spki(512);
    size_t spkiSize = spki.size();
    if (gtc_subject_public_key_info(GTC_GOST2012_256, curve, publicKey.data(), spki.data(), &spkiSize) !=
        GTC_OK) {
        throw std::runtime_error("no SubjectPublicKeyInfo");
    }
    spki.resize(spkiSize);
    const std::string dataPath = folder.write("ossl.data", data);
    const std::string digestPath = folder.file("ossl.digest");
    int status = 0;
    testutil::run("openssl dgst -engine gost -md_gost12_256 -binary -out '" + digestPath + "' '" + dataPath +
                      "' 2>/dev/null",
                  &status);
    if (status != 0) {
        throw std::runtime_error("openssl dgst failed");
    }
    const std::string out =
        testutil::run("openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey '" +
                      folder.write("ossl.pub", spki) + "' -in '" + digestPath + "' -sigfile '" +
                      folder.write("ossl.sig", swapHalves(signature)) + "' 2>/dev/null");
    return out.find("Signature Verified Successfully") != std::string::npos;
}

// SHA-256 by rhash, upper-case hexadecimal.
inline std::string rhashSha256(const TempFolder& folder, const zs::Bytes& data)
{
    std::string out = testutil::run("rhash --sha256 --simple '" + folder.write("rhash.in", data) + "'");
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(toupper(c)); });
    return out.substr(0, 64);
}

class FileStoreTest : public ::testing::Test
{
protected:
    void TearDown() override { ccom::resetExpectedDigests(); }

    ccomtest::StandIn m_standIn;
    TempFolder m_folder;
};

} // namespace filestoretest
