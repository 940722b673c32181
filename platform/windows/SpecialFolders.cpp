#include "platform/windows/SpecialFolders.h"

#include <array>
#include <stdexcept>

#include "common/Messages.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsSystem.h"

namespace filesys {

std::string specialFolderPath(int32_t folder)
{
    constexpr uint32_t SHGFP_TYPE_CURRENT = 0;
    std::array<char16_t, winsys::MAX_PATH_> path{};
    if (winsys::api().getFolderPath(folder, SHGFP_TYPE_CURRENT, path.data()) < 0) {
        throw std::runtime_error(zs::localization.get("ZS-0004"));
    }
    const std::u16string_view text(path.data(), path.size());
    return winsys::toUtf8(text.substr(0, text.find(u'\0')));
}

std::string programFilesFolder()
{
    return specialFolderPath(winsys::CSIDL_PROGRAM_FILES_);
}

} // namespace filesys
