#pragma once
// OpenSSL's GOST engine as the judge of card signatures: a GOST R 34.10-2012 public key in the
// PKCS#11 order (X then Y, each little-endian) with its parameter-set OID becomes a
// SubjectPublicKeyInfo, and `openssl pkeyutl -engine gost -verify` checks a signature (s then r)
// over a hash (a little-endian number, as the module takes it).

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/DerBuild.h"

namespace vardo_test {

// SubjectPublicKeyInfo of a GOST R 34.10-2012 key: paramsOid is the DER of the parameter set's OID.
inline oracle::Bytes gostSpki(const oracle::Bytes& paramsOid, const oracle::Bytes& point)
{
    const bool is512 = point.size() == 128;
    const oracle::Bytes algorithm = oracle::unhex(is512 ? "06082a85030701010102" : "06082a85030701010101");
    const oracle::Bytes digest = oracle::unhex(is512 ? "06082a85030701010203" : "06082a85030701010202");
    return derSeq({derSeq({algorithm, derSeq({paramsOid, digest})}), derTlv(0x03, derCat({{0x00}, derTlv(0x04, point)}))});
}

// The engine's verdict on a signature (s then r) over a hash with the key.
inline bool engineVerifies(const oracle::Bytes& paramsOid, const oracle::Bytes& point, const oracle::Bytes& hash,
                           const oracle::Bytes& signature)
{
    char dir[] = "/tmp/vardo-verify.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return false;
    }
    const std::string d = dir;
    auto write = [&](const char* name, const oracle::Bytes& data) {
        std::ofstream(d + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    };
    write("pub.der", gostSpki(paramsOid, point));
    write("hash", hash);
    write("sig", signature);
    const std::string command = "openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey " + d +
                                "/pub.der -in " + d + "/hash -sigfile " + d + "/sig 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    std::filesystem::remove_all(d);
    return out.find("Signature Verified Successfully") != std::string::npos;
}

} // namespace vardo_test
