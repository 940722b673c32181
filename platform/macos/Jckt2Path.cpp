#include "platform/macos/Jckt2Path.h"

std::string jckt2libPath(std::string_view name)
{
    std::string path = "/Library/Frameworks/jcPKCS11-2.framework/Versions/Current/";
    path += name;
    return path;
}
