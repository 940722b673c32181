#pragma once
// Where the JaCarta PKCS#11 module and its companion library live on macOS: inside a framework.

#include <string>
#include <string_view>

// The framework's current version folder, "/" and the name, which is appended as it is.
std::string jckt2libPath(std::string_view name);
