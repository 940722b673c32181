#pragma once
// A scriptable stand-in for the Windows calls of platform/windows/, for the Linux tests: it answers
// from the fields below, logs the calls that matter for order, and counts what was taken and given
// back (COM objects, SIDs, handles, message buffers). One instance per process, reset per test.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/windows/WindowsSystem.h"

namespace winfake {

constexpr winsys::HResult E_FAIL_ = static_cast<winsys::HResult>(0x80004005U);
constexpr winsys::HResult RPC_E_CHANGED_MODE_ = static_cast<winsys::HResult>(0x80010106U);
constexpr winsys::HResult S_FALSE_ = 1;

struct Window
{
    std::string className;
    std::string title;
    // The window exists from this call of FindWindowA on (1 for the first).
    int opensAtPoll = 1;
};

class FakeWindows final : public winsys::System
{
public:
    void reset() { *this = FakeWindows(); }

    // GetVersionExW.
    bool versionOk = true;
    winsys::VersionInfo version{6, 1, 7601, 1, 0, 1};

    // COM and WMI: a step named here ("CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance",
    // "ConnectServer", "CoSetProxyBlanket", "ExecQuery", "Next", "Get") answers the given result.
    std::map<std::string, winsys::HResult> results;
    // Objects Next hands back.
    uint32_t nextReturns = 1;
    // The "version" property; none: the property is not text.
    std::optional<std::u16string> versionText = u"10.0.19045";
    // The thread is already a single-threaded apartment: CoInitializeEx for the multithreaded one fails.
    bool threadInSta = false;
    // Calls in order, with the arguments that matter.
    std::vector<std::string> log;
    int apartments = 0;      // successful CoInitializeEx calls not yet balanced
    int releaseErrors = 0;   // releases of objects not alive
    std::set<winsys::ComObject*> alive;

    // Process token: the SIDs of the token groups, with their attributes.
    std::vector<std::pair<std::string, uint32_t>> groups;
    bool sidAllocationFails = false;
    bool openTokenFails = false;
    int sidsAlive = 0;
    int handlesAlive = 0;

    // GetComputerNameExA: the name as bytes, or an error for the size query.
    std::string computerName = "HOST";
    uint32_t computerNameError = 0;
    uint32_t lastError = 0;

    // GetAdaptersAddresses: the answer to the size query, and the list.
    uint32_t adaptersSizeAnswer = winsys::ERROR_BUFFER_OVERFLOW_;
    std::vector<winsys::Adapter> adapterList;

    // SHGetFolderPathW.
    winsys::HResult folderResult = 0;
    std::u16string folderPath = u"C:\\Program Files";
    int32_t folderAsked = -1;

    // FormatMessageA: texts by message id (from the WinSCard module or the system).
    std::map<uint32_t, std::string> messages;
    int buffersAlive = 0;
    uint32_t formatFlags = 0;
    uint32_t formatLanguage = 0;
    bool formatFromWinscard = false;

    // Top-level windows, polls, raised windows; onSleep runs at every sleep with the number of sleeps.
    std::vector<Window> windows;
    int polls = 0;
    int sleeps = 0;
    std::vector<std::string> raised;
    std::function<void(int)> onSleep;

    bool getVersionEx(winsys::VersionInfo& info) override;
    uint32_t getLastError() override { return lastError; }
    bool getComputerNameEx(uint32_t format, char* buffer, uint32_t& size) override;
    winsys::Handle getCurrentProcess() override;
    winsys::Handle openProcess(uint32_t access, uint32_t processId) override;
    bool openProcessToken(winsys::Handle process, uint32_t access, winsys::Handle& token) override;
    bool getTokenInformation(winsys::Handle token, uint32_t infoClass, void* buffer, uint32_t length,
                             uint32_t& returnLength) override;
    void closeHandle(winsys::Handle handle) override;
    bool allocateAndInitializeSid(const std::array<uint8_t, 6>& authority, std::span<const uint32_t> subAuthorities,
                                  void*& sid) override;
    bool equalSid(void* first, void* second) override;
    void freeSid(void* sid) override;
    winsys::HResult coInitializeEx(uint32_t coInit) override;
    void coUninitialize() override;
    winsys::HResult coInitializeSecurity(int32_t authnServices, uint32_t authnLevel, uint32_t impLevel,
                                         uint32_t capabilities) override;
    winsys::HResult createWbemLocator(winsys::ComObject*& locator) override;
    winsys::HResult connectServer(winsys::ComObject* locator, std::u16string_view nameSpace,
                                  winsys::ComObject*& services) override;
    winsys::HResult setProxyBlanket(winsys::ComObject* services, uint32_t authnService, uint32_t authzService,
                                    uint32_t authnLevel, uint32_t impLevel, uint32_t capabilities) override;
    winsys::HResult execQuery(winsys::ComObject* services, std::u16string_view language, std::u16string_view query,
                              int32_t flags, winsys::ComObject*& enumerator) override;
    winsys::HResult next(winsys::ComObject* enumerator, int32_t timeout, winsys::ComObject*& object,
                         uint32_t& returned) override;
    winsys::HResult getProperty(winsys::ComObject* object, std::u16string_view name,
                                std::optional<std::u16string>& text) override;
    void release(winsys::ComObject* object) override;
    uint32_t getAdaptersAddresses(uint32_t family, uint32_t flags, void* buffer, uint32_t& size) override;
    std::vector<winsys::Adapter> adapters(const void* buffer) override;
    std::string inetNtoa(uint32_t address) override;
    winsys::HResult getFolderPath(int32_t folder, uint32_t flags, char16_t* path) override;
    winsys::Handle getModuleHandle(const char* name) override;
    uint32_t formatMessage(uint32_t flags, winsys::Handle module, uint32_t messageId, uint32_t languageId,
                           char*& buffer) override;
    void localFree(void* memory) override;
    winsys::Handle findWindow(const char* className, const char* title) override;
    bool setForegroundWindow(winsys::Handle window) override;
    void sleepFor(std::chrono::milliseconds duration) override;

private:
    winsys::HResult step(const std::string& name) const;
    winsys::ComObject* create(const std::string& kind);

    std::map<winsys::ComObject*, std::string> m_kinds;
    std::vector<std::string> m_sidTexts;
    std::vector<std::string> m_tokenSids;
    uintptr_t m_nextObject = 0x1000;
};

FakeWindows& fake();

} // namespace winfake
