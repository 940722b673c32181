#include "csp/MessageProTempFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mespro {

namespace {

std::string tempRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root == '/' ? std::string(root) : std::string("/tmp");
}

} // namespace

TempFolder::TempFolder()
{
    std::string pattern = tempRoot() + "/mespro-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder 0700.
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string TempFolder::file(std::string_view name) const
{
    return m_path + "/" + std::string(name);
}

} // namespace mespro
