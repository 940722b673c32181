#pragma once
// Runs a shell command for test expectations made by independent tools.

#include <cstdio>
#include <string>

namespace testutil {

// Standard output of the command; *status receives pclose's status (-1 when it cannot start).
inline std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

} // namespace testutil
