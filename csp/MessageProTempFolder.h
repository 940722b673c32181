#pragma once
// A private folder for the files handed to the MessagePro library for one operation: created
// owner-only under $TMPDIR (or /tmp) and removed with everything in it when the object goes.

#include <string>
#include <string_view>

namespace mespro {

class TempFolder
{
public:
    // std::system_error when the folder cannot be made.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name.
    std::string file(std::string_view name) const;

private:
    std::string m_path;
};

} // namespace mespro
