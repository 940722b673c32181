#pragma once
// Paths of the shell's special folders (Windows build).

#include <cstdint>
#include <string>

namespace filesys {

// The current path of a CSIDL folder in UTF-8; throws std::runtime_error with the "ZS-0004" text.
std::string specialFolderPath(int32_t folder);
std::string programFilesFolder();

} // namespace filesys
