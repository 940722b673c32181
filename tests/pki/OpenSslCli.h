#pragma once
// Runs the openssl command line tool for expected values made independently of the code under test.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "common/StringUtils.h"
#include "tests/RunCommand.h"

namespace testutil {

using testutil::run;

// DER that `openssl asn1parse -genstr` makes of the generator string.
inline zs::Bytes opensslGenstr(const std::string& genstr)
{
    const std::string out =
        run("openssl asn1parse -genstr '" + genstr + "' -noout -out /dev/stdout 2>/dev/null");
    return zs::Bytes(out.begin(), out.end());
}

// DER that `openssl asn1parse -genconf` makes of the configuration text (its "asn1" entry).
inline zs::Bytes opensslGenconf(const std::string& config)
{
    char path[] = "/tmp/morvane_genconfXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    const bool written = write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
    close(fd);
    const std::string out =
        written ? run(std::string("openssl asn1parse -genconf ") + path + " -noout -out /dev/stdout 2>/dev/null") : "";
    std::remove(path);
    return zs::Bytes(out.begin(), out.end());
}

} // namespace testutil
