#pragma once
// UTF-16 text of the Windows calls to UTF-8.

#include <string>
#include <string_view>

namespace winsys {

std::string toUtf8(std::u16string_view text);

} // namespace winsys
