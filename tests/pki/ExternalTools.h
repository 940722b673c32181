#pragma once
// Runs independent command-line tools (openssl with the GOST engine, gostsum) over bytes, for cross-checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/RunCommand.h"

namespace testtools {

using Bytes = std::vector<uint8_t>;

inline std::string toHex(const Bytes& bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

inline Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline Bytes patterned(size_t size, uint32_t seed = 1)
{
    Bytes bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// `openssl <args> -in <input file> -out <output file>` (dgst: the input file last) with an optional environment prefix
// ("CRYPT_PARAMS=..."); returns the output file's bytes, or fails the test.
inline Bytes openssl(const std::string& args, const Bytes& input, const std::string& env = "")
{
    char inName[] = "/tmp/morvane_osslXXXXXX";
    const int fd = mkstemp(inName);
    EXPECT_GE(fd, 0);
    if (fd < 0) {
        return {};
    }
    close(fd);
    const std::string outName = std::string(inName) + ".out";
    std::ofstream(inName, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                                  static_cast<std::streamsize>(input.size()));
    const bool digest = args.rfind("dgst", 0) == 0;
    const std::string files = digest ? " -out " + outName + " " + inName : " -in " + std::string(inName) + " -out " + outName;
    const std::string command =
        (env.empty() ? "" : "env " + env + " ") + "openssl " + args + files + " >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    std::ifstream in(outName, std::ios::binary);
    Bytes output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(inName);
    std::remove(outName.c_str());
    return output;
}

// gostsum's hex digest (-t: hash test parameter set, else the CryptoPro set), or fails the test.
inline std::string gostsum(const Bytes& input, bool testSet)
{
    char inName[] = "/tmp/morvane_gostsumXXXXXX";
    const int fd = mkstemp(inName);
    EXPECT_GE(fd, 0);
    if (fd < 0) {
        return {};
    }
    close(fd);
    std::ofstream(inName, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                                  static_cast<std::streamsize>(input.size()));
    const std::string command = std::string("gostsum ") + (testSet ? "-t " : "") + inName + " 2>/dev/null";
    int status = 0;
    const std::string output = testutil::run(command, &status);
    EXPECT_EQ(status, 0) << command;
    std::remove(inName);
    return output.substr(0, output.find(' '));
}

} // namespace testtools
