#pragma once
// RSA keys made by OpenSSL (tests/data/rsa/make_keys.sh) and data made by the openssl command line,
// for the RSA tests. Data files go to a private directory per process, removed at exit.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "tests/module/oracle/Oracle.h"

namespace vardo_test {

struct RsaKey
{
    int bits = 0;
    uint32_t e = 0;
    std::string pem; // private key file
    oracle::Bytes n; // k bytes, big-endian
    oracle::Bytes d; // k bytes, big-endian
    // The CRT values, k / 2 bytes each (p, q, dP, dQ, qInv).
    oracle::Bytes p, q, dp, dq, qinv;
    size_t k() const { return n.size(); }
};

class RsaWorkDir
{
public:
    static RsaWorkDir& get()
    {
        static RsaWorkDir dir;
        return dir;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write(const std::string& name, const oracle::Bytes& data) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    oracle::Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return oracle::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ~RsaWorkDir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

private:
    RsaWorkDir()
    {
        char tmpl[] = "/tmp/vardo_rsaXXXXXX";
        const char* made = mkdtemp(tmpl);
        if (made == nullptr) {
            throw oracle::Error("mkdtemp");
        }
        dir_ = made;
    }
    std::string dir_;
};

// The hex of one "name:" section of `openssl pkey -text`, padded or trimmed to k bytes.
inline oracle::Bytes pemSection(const std::string& text, const std::string& name, size_t k)
{
    std::istringstream lines(text);
    std::string line;
    std::string hexText;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (inside) {
            if (line.empty() || (line[0] != ' ' && line[0] != '\t')) {
                break;
            }
            for (char c : line) {
                if (std::isxdigit(static_cast<unsigned char>(c))) {
                    hexText += c;
                }
            }
        } else if (line == name + ":") {
            inside = true;
        }
    }
    oracle::Bytes v = oracle::unhex(hexText);
    while (v.size() > k && v.front() == 0) {
        v.erase(v.begin());
    }
    if (v.size() != k) {
        v.insert(v.begin(), k - v.size(), 0);
    }
    return v;
}

inline void crtValues(RsaKey& key, const std::string& text)
{
    const size_t half = (key.k() + 1) / 2;
    key.p = pemSection(text, "prime1", half);
    key.q = pemSection(text, "prime2", half);
    key.dp = pemSection(text, "exponent1", half);
    key.dq = pemSection(text, "exponent2", half);
    key.qinv = pemSection(text, "coefficient", half);
}

// The fixture key of the given size and public exponent (3, 10001 or 65537; the odd sizes of
// make_keys.sh with 65537 only).
inline const RsaKey& rsaKey(int bits, uint32_t e)
{
    static std::map<std::pair<int, uint32_t>, RsaKey> keys;
    auto found = keys.find({bits, e});
    if (found != keys.end()) {
        return found->second;
    }
    RsaKey key;
    key.bits = bits;
    key.e = e;
    key.pem =
        std::string(VARDO_TEST_DATA) + "/rsa/k" + std::to_string(bits) + "_" + std::to_string(e) + ".pem";
    const std::string text = oracle::opensslCli("pkey -in " + key.pem + " -text -noout");
    const size_t k = (static_cast<size_t>(bits) + 7) / 8;
    key.n = pemSection(text, "modulus", k);
    key.d = pemSection(text, "privateExponent", k);
    crtValues(key, text);
    return keys.emplace(std::make_pair(bits, e), key).first->second;
}

// `openssl pkeyutl` over data with the key and options; returns the output file's bytes.
inline oracle::Bytes pkeyutl(const RsaKey& key, const std::string& operation, const oracle::Bytes& data,
                             const std::string& options)
{
    const RsaWorkDir& dir = RsaWorkDir::get();
    dir.write("in.bin", data);
    oracle::opensslCli("pkeyutl " + operation + " -inkey " + key.pem + " -in " + dir.path("in.bin") +
                       " -out " + dir.path("out.bin") + " " + options);
    return dir.read("out.bin");
}

} // namespace vardo_test
