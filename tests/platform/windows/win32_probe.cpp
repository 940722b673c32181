// Links the Windows specifics against the Win32 binding; built by scripts/mingw_check.sh, not run.
#include <cstdio>
#include <thread>

#include "platform/NativeDetector.h"
#include "platform/windows/PcscErrorText.h"
#include "platform/windows/RaiseRngWindow.h"
#include "platform/windows/SpecialFolders.h"

int main()
{
    std::jthread raiser(raiseRngWindow);
    const detector::OsCommonInfo info = detector::getOsCommonInfo();
    std::printf("%s %s %d %s\n", info.type.c_str(), info.version.c_str(), info.isServer, info.servicePack.c_str());
    std::printf("%s %s\n", detector::computerName().c_str(), detector::localIp().c_str());
    std::printf("%zu %s\n", detector::macs().size(), filesys::programFilesFolder().c_str());
    std::printf("%s", pcsc_stringify_error(0x8010000CU).c_str());
    return 0;
}
