#pragma once
// OpenSSL's command line (with the GOST engine where the algorithm needs it) as the independent
// signer of the CryptoAPI layer's tests, working in a folder of the test's own.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/StringUtils.h"
#include "csp/CryptoApiBlob.h"
#include "tests/RunCommand.h"

namespace capitest {

class Oracle
{
public:
    explicit Oracle(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
    }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    void write(const std::string& name, const zs::Bytes& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs "openssl <arguments>" in the folder; true when it exits 0.
    bool openssl(const std::string& arguments) const
    {
        int status = 0;
        testutil::run("cd '" + m_folder.string() + "' && openssl " + arguments + " 2>/dev/null", &status);
        return status == 0;
    }

    std::string output(const std::string& command) const
    {
        return testutil::run("cd '" + m_folder.string() + "' && " + command + " 2>/dev/null");
    }

private:
    std::filesystem::path m_folder;
};

// A GOST R 34.10-2012 key and signature made by OpenSSL's GOST engine, in the key stores' order:
// the key X then Y and the signature r then s, each most significant byte first (OpenSSL writes
// s then r).
struct GostSigned
{
    zs::Bytes data;
    zs::Bytes publicKey;
    zs::Bytes signature;
};

inline GostSigned opensslGostSignature(const Oracle& oracle, const std::string& algorithm,
                                       const std::string& paramSet, const std::string& digest, size_t keySize)
{
    GostSigned made;
    made.data = {'p', 'a', 'y', 'm', 'e', 'n', 't', ' ', '4', '2'};
    oracle.write("data", made.data);
    if (!oracle.openssl("genpkey -engine gost -algorithm " + algorithm + " -pkeyopt paramset:" + paramSet +
                        " -out key.pem") ||
        !oracle.openssl("dgst -engine gost -" + digest + " -sign key.pem -out signature data") ||
        !oracle.openssl("pkey -engine gost -in key.pem -pubout -outform DER -out public.der")) {
        return made;
    }
    // The SubjectPublicKeyInfo ends with the OCTET STRING X_le || Y_le.
    const zs::Bytes info = oracle.read("public.der");
    if (info.size() > keySize) {
        made.publicKey =
            capi::reverseHalves(zs::Bytes(info.end() - static_cast<ptrdiff_t>(keySize), info.end()));
    }
    const zs::Bytes sr = oracle.read("signature");
    made.signature.assign(sr.begin() + static_cast<ptrdiff_t>(sr.size() / 2), sr.end());
    made.signature.insert(made.signature.end(), sr.begin(),
                          sr.begin() + static_cast<ptrdiff_t>(sr.size() / 2));
    return made;
}

} // namespace capitest
