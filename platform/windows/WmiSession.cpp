#include "platform/windows/WmiSession.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/StringUtils.h"
#include "platform/NativeDetector.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsDetector.h"

namespace {

constexpr int32_t RPC_C_AUTHN_DEFAULT_LIST = -1;
constexpr uint32_t RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr uint32_t RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr uint32_t RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr uint32_t RPC_C_AUTHN_WINNT = 10;
constexpr uint32_t RPC_C_AUTHZ_NONE = 0;
constexpr uint32_t EOAC_NONE = 0;
constexpr int32_t WBEM_FLAG_FORWARD_ONLY_RETURN_IMMEDIATELY = 0x30;
constexpr int32_t WBEM_INFINITE = -1;

void check(winsys::HResult result)
{
    if (result < 0) {
        throw detector::InternalError();
    }
}

// As std::stoi reads it: leading blanks and a sign allowed, trailing characters ignored. A negative
// number is out of range for a version.
uint32_t versionNumber(const std::string& item)
{
    int value = 0;
    try {
        value = std::stoi(item);
    } catch (const std::logic_error&) {
        throw detector::InternalError();
    }
    if (value < 0) {
        throw detector::InternalError();
    }
    return static_cast<uint32_t>(value);
}

} // namespace

WmiSession::ComApartment::ComApartment()
{
    check(winsys::api().coInitializeEx(winsys::COINIT_MULTITHREADED_));
}

WmiSession::ComApartment::~ComApartment()
{
    winsys::api().coUninitialize();
}

WmiSession::WmiSession()
{
    winsys::System& system = winsys::api();
    // Only the first call in a process sets the security; the later ones are told it is too late.
    const winsys::HResult security = system.coInitializeSecurity(RPC_C_AUTHN_DEFAULT_LIST, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                                 RPC_C_IMP_LEVEL_IMPERSONATE, EOAC_NONE);
    if (security != winsys::S_OK_ && security != winsys::RPC_E_TOO_LATE_) {
        throw detector::InternalError();
    }
    winsys::ComObject* locator = nullptr;
    const winsys::HResult created = system.createWbemLocator(locator);
    m_locator.reset(locator);
    check(created);
}

void WmiSession::connect(std::u16string_view nameSpace)
{
    winsys::System& system = winsys::api();
    winsys::ComObject* services = nullptr;
    const winsys::HResult connected = system.connectServer(m_locator.get(), nameSpace, services);
    m_services.reset(services);
    check(connected);
    check(system.setProxyBlanket(m_services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, EOAC_NONE));
}

ComPtr WmiSession::execQuery(std::u16string_view query)
{
    winsys::ComObject* enumerator = nullptr;
    const winsys::HResult result = winsys::api().execQuery(m_services.get(), u"WQL", query,
                                                           WBEM_FLAG_FORWARD_ONLY_RETURN_IMMEDIATELY, enumerator);
    ComPtr owned(enumerator);
    check(result);
    return owned;
}

void wmiOsVersion(WmiSession& session, uint32_t& major, uint32_t& minor, uint32_t& build)
{
    winsys::System& system = winsys::api();
    session.connect(u"ROOT\\CIMV2");
    const ComPtr enumerator = session.execQuery(u"SELECT * FROM Win32_OperatingSystem");
    winsys::ComObject* object = nullptr;
    uint32_t returned = 0;
    const winsys::HResult next = system.next(enumerator.get(), WBEM_INFINITE, object, returned);
    const ComPtr owned(object);
    if (next < 0 || returned == 0) {
        throw detector::InternalError();
    }
    std::optional<std::u16string> text;
    check(system.getProperty(owned.get(), u"version", text));
    // A version that is missing or not text is a failure like any other.
    if (!text) {
        throw detector::InternalError();
    }
    const std::vector<std::string> items = zs::splitVector(winsys::toUtf8(*text), '.', false, false);
    if (items.size() < 3) {
        throw detector::InternalError();
    }
    major = versionNumber(items[0]);
    minor = versionNumber(items[1]);
    build = versionNumber(items[2]);
}
