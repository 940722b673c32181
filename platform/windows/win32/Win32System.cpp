// The Windows calls bound to Win32. Compiled in the Windows build only.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <wbemidl.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/windows/WindowsSystem.h"

namespace winsys {
namespace {

static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(SidAndAttributes) == sizeof(SID_AND_ATTRIBUTES));
static_assert(offsetof(TOKEN_GROUPS, Groups) == TOKEN_GROUPS_ENTRIES_OFFSET);
static_assert(RPC_E_TOO_LATE_ == RPC_E_TOO_LATE && S_OK_ == S_OK);
static_assert(COINIT_MULTITHREADED_ == COINIT_MULTITHREADED && VER_NT_WORKSTATION_ == VER_NT_WORKSTATION);
static_assert(ERROR_INSUFFICIENT_BUFFER_ == ERROR_INSUFFICIENT_BUFFER && ERROR_BUFFER_OVERFLOW_ == ERROR_BUFFER_OVERFLOW);
static_assert(ERROR_MORE_DATA_ == ERROR_MORE_DATA && ERROR_NO_DATA_ == ERROR_NO_DATA);
static_assert(PROCESS_QUERY_INFORMATION_ == PROCESS_QUERY_INFORMATION && TOKEN_QUERY_ == TOKEN_QUERY);
static_assert(TOKEN_GROUPS_CLASS == TokenGroups && AF_INET_ == AF_INET);
static_assert(GAA_FLAG_SKIP_MULTICAST_ == GAA_FLAG_SKIP_MULTICAST && IF_OPER_STATUS_UP == IfOperStatusUp);
static_assert(CSIDL_PROGRAM_FILES_ == CSIDL_PROGRAM_FILES && MAX_PATH_ == MAX_PATH);

template <typename T>
T* as(ComObject* object)
{
    return reinterpret_cast<T*>(object);
}

ComObject* opaque(IUnknown* object)
{
    return reinterpret_cast<ComObject*>(object);
}

// wchar_t is UTF-16 here.
std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

class Bstr
{
public:
    explicit Bstr(std::u16string_view text) : m_text(SysAllocStringLen(wide(text).c_str(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};

class Variant
{
public:
    Variant() { VariantInit(&m_value); }
    ~Variant() { VariantClear(&m_value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &m_value; }

private:
    VARIANT m_value;
};

class Win32System final : public System
{
public:
    bool getVersionEx(VersionInfo& info) override
    {
        OSVERSIONINFOEXW version{};
        version.dwOSVersionInfoSize = sizeof(version);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
            return false;
        }
        info.major = version.dwMajorVersion;
        info.minor = version.dwMinorVersion;
        info.build = version.dwBuildNumber;
        info.servicePackMajor = version.wServicePackMajor;
        info.servicePackMinor = version.wServicePackMinor;
        info.productType = version.wProductType;
        return true;
    }

    uint32_t getLastError() override { return GetLastError(); }

    bool getComputerNameEx(uint32_t format, char* buffer, uint32_t& size) override
    {
        DWORD length = size;
        const BOOL ok = GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(format), buffer, &length);
        size = length;
        return ok != FALSE;
    }

    Handle getCurrentProcess() override { return GetCurrentProcess(); }

    Handle openProcess(uint32_t access, uint32_t processId) override
    {
        return OpenProcess(access, FALSE, processId);
    }

    bool openProcessToken(Handle process, uint32_t access, Handle& token) override
    {
        HANDLE opened = nullptr;
        const BOOL ok = OpenProcessToken(process, access, &opened);
        token = opened;
        return ok != FALSE;
    }

    bool getTokenInformation(Handle token, uint32_t infoClass, void* buffer, uint32_t length,
                             uint32_t& returnLength) override
    {
        DWORD returned = 0;
        const BOOL ok = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(infoClass), buffer, length,
                                            &returned);
        returnLength = returned;
        return ok != FALSE;
    }

    void closeHandle(Handle handle) override { CloseHandle(handle); }

    bool allocateAndInitializeSid(const std::array<uint8_t, 6>& authority, std::span<const uint32_t> subAuthorities,
                                  void*& sid) override
    {
        SID_IDENTIFIER_AUTHORITY identifier{};
        std::memcpy(identifier.Value, authority.data(), authority.size());
        DWORD sub[8] = {};
        const size_t count = std::min<size_t>(subAuthorities.size(), 8);
        std::copy_n(subAuthorities.begin(), count, sub);
        PSID allocated = nullptr;
        const BOOL ok = AllocateAndInitializeSid(&identifier, static_cast<BYTE>(count), sub[0], sub[1], sub[2], sub[3],
                                                 sub[4], sub[5], sub[6], sub[7], &allocated);
        sid = allocated;
        return ok != FALSE;
    }

    bool equalSid(void* first, void* second) override { return EqualSid(first, second) != FALSE; }

    void freeSid(void* sid) override { FreeSid(sid); }

    HResult coInitializeEx(uint32_t coInit) override { return CoInitializeEx(nullptr, coInit); }

    void coUninitialize() override { CoUninitialize(); }

    HResult coInitializeSecurity(int32_t authnServices, uint32_t authnLevel, uint32_t impLevel,
                                 uint32_t capabilities) override
    {
        return CoInitializeSecurity(nullptr, authnServices, nullptr, nullptr, authnLevel, impLevel, nullptr,
                                    capabilities, nullptr);
    }

    HResult createWbemLocator(ComObject*& locator) override
    {
        IWbemLocator* created = nullptr;
        const HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                                reinterpret_cast<void**>(&created));
        locator = opaque(created);
        return result;
    }

    HResult connectServer(ComObject* locator, std::u16string_view nameSpace, ComObject*& services) override
    {
        const Bstr name(nameSpace);
        IWbemServices* connected = nullptr;
        const HRESULT result =
            as<IWbemLocator>(locator)->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &connected);
        services = opaque(connected);
        return result;
    }

    HResult setProxyBlanket(ComObject* services, uint32_t authnService, uint32_t authzService, uint32_t authnLevel,
                            uint32_t impLevel, uint32_t capabilities) override
    {
        return CoSetProxyBlanket(as<IUnknown>(services), authnService, authzService, nullptr, authnLevel, impLevel,
                                 nullptr, capabilities);
    }

    HResult execQuery(ComObject* services, std::u16string_view language, std::u16string_view query, int32_t flags,
                      ComObject*& enumerator) override
    {
        const Bstr languageText(language);
        const Bstr queryText(query);
        IEnumWbemClassObject* results = nullptr;
        const HRESULT result =
            as<IWbemServices>(services)->ExecQuery(languageText.get(), queryText.get(), flags, nullptr, &results);
        enumerator = opaque(results);
        return result;
    }

    HResult next(ComObject* enumerator, int32_t timeout, ComObject*& object, uint32_t& returned) override
    {
        IWbemClassObject* found = nullptr;
        ULONG count = 0;
        const HRESULT result = as<IEnumWbemClassObject>(enumerator)->Next(timeout, 1, &found, &count);
        object = opaque(found);
        returned = count;
        return result;
    }

    HResult getProperty(ComObject* object, std::u16string_view name, std::optional<std::u16string>& text) override
    {
        const std::wstring property = wide(name);
        Variant value;
        const HRESULT result = as<IWbemClassObject>(object)->Get(property.c_str(), 0, value.get(), nullptr, nullptr);
        if (SUCCEEDED(result) && value.get()->vt == VT_BSTR && value.get()->bstrVal != nullptr) {
            text.emplace(reinterpret_cast<const char16_t*>(value.get()->bstrVal));
        }
        return result;
    }

    void release(ComObject* object) override { as<IUnknown>(object)->Release(); }

    uint32_t getAdaptersAddresses(uint32_t family, uint32_t flags, void* buffer, uint32_t& size) override
    {
        ULONG length = size;
        const ULONG result = GetAdaptersAddresses(family, flags, nullptr, static_cast<IP_ADAPTER_ADDRESSES*>(buffer), &length);
        size = length;
        return result;
    }

    std::vector<Adapter> adapters(const void* buffer) override
    {
        std::vector<Adapter> list;
        for (auto* record = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer); record != nullptr; record = record->Next) {
            Adapter adapter;
            adapter.operStatus = record->OperStatus;
            const IP_ADAPTER_UNICAST_ADDRESS* unicast = record->FirstUnicastAddress;
            if (unicast != nullptr && unicast->Address.lpSockaddr != nullptr) {
                adapter.firstUnicastIpv4 = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr)->sin_addr.s_addr;
            }
            const size_t length = std::min<size_t>(record->PhysicalAddressLength, sizeof(record->PhysicalAddress));
            adapter.physicalAddress.assign(record->PhysicalAddress, record->PhysicalAddress + length);
            list.push_back(std::move(adapter));
        }
        return list;
    }

    std::string inetNtoa(uint32_t address) override
    {
        in_addr value{};
        value.s_addr = address;
        return inet_ntoa(value);
    }

    HResult getFolderPath(int32_t folder, uint32_t flags, char16_t* path) override
    {
        return SHGetFolderPathW(nullptr, folder, nullptr, flags, reinterpret_cast<wchar_t*>(path));
    }

    Handle getModuleHandle(const char* name) override { return GetModuleHandleA(name); }

    uint32_t formatMessage(uint32_t flags, Handle module, uint32_t messageId, uint32_t languageId,
                           char*& buffer) override
    {
        char* allocated = nullptr;
        const DWORD length = FormatMessageA(flags, module, messageId, languageId, reinterpret_cast<LPSTR>(&allocated),
                                            0, nullptr);
        buffer = allocated;
        return length;
    }

    void localFree(void* memory) override { LocalFree(memory); }

    Handle findWindow(const char* className, const char* title) override { return FindWindowA(className, title); }

    bool setForegroundWindow(Handle window) override { return SetForegroundWindow(static_cast<HWND>(window)) != FALSE; }

    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

System& api()
{
    static Win32System binding;
    return binding;
}

} // namespace winsys
