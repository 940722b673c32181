#pragma once
// The pieces of the Windows environment detection below the detector interface.

#include <cstdint>
#include <string>

#include "common/StringUtils.h"

class WmiSession;

// "XP", "Server 2019", "6.4" and so on, from the version numbers and the server flag.
std::string windowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool isServer);

// The major, minor and build numbers of the "version" text of Win32_OperatingSystem; throws
// detector::InternalError.
void wmiOsVersion(WmiSession& session, uint32_t& major, uint32_t& minor, uint32_t& build);

// The computer name in the given GetComputerNameExA format, as the system returns it; throws
// SystemError.
std::string computerNameEx(uint32_t format);

namespace detector {

// The GetTokenInformation result for the access token of a process, 0 for the current one; throws
// InternalError.
zs::Bytes tokenInformation(uint32_t infoClass, uint32_t processId);

} // namespace detector
