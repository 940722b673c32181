#include "testbed/winfake/FakeWindows.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace winfake {
namespace {

// Pseudo-handles: the current process, and tokens opened from it.
const winsys::Handle CURRENT_PROCESS = reinterpret_cast<winsys::Handle>(static_cast<intptr_t>(-1));
const winsys::Handle TOKEN = reinterpret_cast<winsys::Handle>(static_cast<intptr_t>(0x44));
constexpr uint32_t ADAPTER_BUFFER_SIZE = 512;
constexpr char ADAPTER_MARK[] = "adapters";
// Far beyond any poll limit the code under test may have: polling on is a fault, not a wait.
constexpr int RUNAWAY_POLLS = 100000;

std::string narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

FakeWindows& fake()
{
    static FakeWindows instance;
    return instance;
}

winsys::HResult FakeWindows::step(const std::string& name) const
{
    const auto found = results.find(name);
    return found == results.end() ? 0 : found->second;
}

winsys::ComObject* FakeWindows::create(const std::string& kind)
{
    auto* object = reinterpret_cast<winsys::ComObject*>(m_nextObject++);
    alive.insert(object);
    m_kinds[object] = kind;
    return object;
}

bool FakeWindows::getVersionEx(winsys::VersionInfo& info)
{
    log.push_back("GetVersionExW");
    if (versionOk) {
        info = version;
    }
    return versionOk;
}

bool FakeWindows::getComputerNameEx(uint32_t format, char* buffer, uint32_t& size)
{
    log.push_back("GetComputerNameExA(" + std::to_string(format) + ")");
    if (buffer == nullptr) {
        lastError = computerNameError != 0 ? computerNameError : winsys::ERROR_MORE_DATA_;
        size = static_cast<uint32_t>(computerName.size() + 1);
        return false;
    }
    if (size < computerName.size() + 1) {
        lastError = winsys::ERROR_MORE_DATA_;
        return false;
    }
    std::memcpy(buffer, computerName.c_str(), computerName.size() + 1);
    size = static_cast<uint32_t>(computerName.size());
    return true;
}

winsys::Handle FakeWindows::getCurrentProcess()
{
    return CURRENT_PROCESS;
}

winsys::Handle FakeWindows::openProcess(uint32_t, uint32_t)
{
    return nullptr;
}

bool FakeWindows::openProcessToken(winsys::Handle process, uint32_t access, winsys::Handle& token)
{
    if (openTokenFails || process != CURRENT_PROCESS || access != winsys::TOKEN_QUERY_) {
        return false;
    }
    ++handlesAlive;
    token = TOKEN;
    return true;
}

bool FakeWindows::getTokenInformation(winsys::Handle token, uint32_t infoClass, void* buffer, uint32_t length,
                                      uint32_t& returnLength)
{
    if (token != TOKEN || infoClass != winsys::TOKEN_GROUPS_CLASS) {
        return false;
    }
    if (m_tokenSids.empty()) {
        for (const auto& group : groups) {
            m_tokenSids.push_back(group.first);
        }
    }
    const uint32_t needed = static_cast<uint32_t>(winsys::TOKEN_GROUPS_ENTRIES_OFFSET +
                                                  std::max<size_t>(groups.size(), 1) * sizeof(winsys::SidAndAttributes));
    returnLength = needed;
    if (buffer == nullptr || length < needed) {
        lastError = winsys::ERROR_INSUFFICIENT_BUFFER_;
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t count = static_cast<uint32_t>(groups.size());
    std::memcpy(bytes, &count, sizeof(count));
    for (size_t i = 0; i < groups.size(); ++i) {
        const winsys::SidAndAttributes entry{&m_tokenSids[i], groups[i].second};
        std::memcpy(bytes + winsys::TOKEN_GROUPS_ENTRIES_OFFSET + i * sizeof(entry), &entry, sizeof(entry));
    }
    return true;
}

void FakeWindows::closeHandle(winsys::Handle handle)
{
    if (handle == TOKEN) {
        --handlesAlive;
    }
}

bool FakeWindows::allocateAndInitializeSid(const std::array<uint8_t, 6>& authority,
                                           std::span<const uint32_t> subAuthorities, void*& sid)
{
    if (sidAllocationFails) {
        return false;
    }
    std::string text = "S-1-" + std::to_string(authority[5]);
    for (const uint32_t sub : subAuthorities) {
        text += "-" + std::to_string(sub);
    }
    sid = new std::string(text);
    ++sidsAlive;
    return true;
}

bool FakeWindows::equalSid(void* first, void* second)
{
    return *static_cast<std::string*>(first) == *static_cast<std::string*>(second);
}

void FakeWindows::freeSid(void* sid)
{
    delete static_cast<std::string*>(sid);
    --sidsAlive;
}

winsys::HResult FakeWindows::coInitializeEx(uint32_t coInit)
{
    log.push_back("CoInitializeEx(" + std::to_string(coInit) + ")");
    if (threadInSta && coInit == winsys::COINIT_MULTITHREADED_) {
        return RPC_E_CHANGED_MODE_;
    }
    const winsys::HResult result = step("CoInitializeEx");
    if (result >= 0) {
        ++apartments;
    }
    return result;
}

void FakeWindows::coUninitialize()
{
    log.push_back("CoUninitialize");
    --apartments;
}

winsys::HResult FakeWindows::coInitializeSecurity(int32_t authnServices, uint32_t authnLevel, uint32_t impLevel,
                                                  uint32_t capabilities)
{
    log.push_back("CoInitializeSecurity(" + std::to_string(authnServices) + "," + std::to_string(authnLevel) + "," +
                  std::to_string(impLevel) + "," + std::to_string(capabilities) + ")");
    return step("CoInitializeSecurity");
}

winsys::HResult FakeWindows::createWbemLocator(winsys::ComObject*& locator)
{
    log.push_back("CoCreateInstance");
    const winsys::HResult result = step("CoCreateInstance");
    locator = result < 0 ? nullptr : create("locator");
    return result;
}

winsys::HResult FakeWindows::connectServer(winsys::ComObject* locator, std::u16string_view nameSpace,
                                           winsys::ComObject*& services)
{
    log.push_back("ConnectServer(" + narrow(nameSpace) + ")");
    const winsys::HResult result = m_kinds[locator] == "locator" ? step("ConnectServer") : E_FAIL_;
    services = result < 0 ? nullptr : create("services");
    return result;
}

winsys::HResult FakeWindows::setProxyBlanket(winsys::ComObject* services, uint32_t authnService,
                                             uint32_t authzService, uint32_t authnLevel, uint32_t impLevel,
                                             uint32_t capabilities)
{
    log.push_back("CoSetProxyBlanket(" + std::to_string(authnService) + "," + std::to_string(authzService) + "," +
                  std::to_string(authnLevel) + "," + std::to_string(impLevel) + "," + std::to_string(capabilities) +
                  ")");
    return m_kinds[services] == "services" ? step("CoSetProxyBlanket") : E_FAIL_;
}

winsys::HResult FakeWindows::execQuery(winsys::ComObject* services, std::u16string_view language,
                                       std::u16string_view query, int32_t flags, winsys::ComObject*& enumerator)
{
    log.push_back("ExecQuery(" + narrow(language) + "," + narrow(query) + "," + std::to_string(flags) + ")");
    const winsys::HResult result = m_kinds[services] == "services" ? step("ExecQuery") : E_FAIL_;
    enumerator = result < 0 ? nullptr : create("enumerator");
    return result;
}

winsys::HResult FakeWindows::next(winsys::ComObject* enumerator, int32_t timeout, winsys::ComObject*& object,
                                  uint32_t& returned)
{
    log.push_back("Next(" + std::to_string(timeout) + ")");
    const winsys::HResult result = m_kinds[enumerator] == "enumerator" ? step("Next") : E_FAIL_;
    returned = result < 0 ? 0 : nextReturns;
    object = returned == 0 ? nullptr : create("object");
    return result;
}

winsys::HResult FakeWindows::getProperty(winsys::ComObject* object, std::u16string_view name,
                                         std::optional<std::u16string>& text)
{
    log.push_back("Get(" + narrow(name) + ")");
    const winsys::HResult result = m_kinds[object] == "object" ? step("Get") : E_FAIL_;
    if (result >= 0 && name == u"version") {
        text = versionText;
    }
    return result;
}

void FakeWindows::release(winsys::ComObject* object)
{
    if (alive.erase(object) == 0) {
        ++releaseErrors;
        return;
    }
    log.push_back("Release(" + m_kinds[object] + ")");
}

uint32_t FakeWindows::getAdaptersAddresses(uint32_t family, uint32_t flags, void* buffer, uint32_t& size)
{
    if (family != winsys::AF_INET_ || flags != winsys::GAA_FLAG_SKIP_MULTICAST_) {
        return 87;
    }
    if (buffer == nullptr) {
        size = ADAPTER_BUFFER_SIZE;
        return adaptersSizeAnswer;
    }
    if (size < ADAPTER_BUFFER_SIZE) {
        return winsys::ERROR_BUFFER_OVERFLOW_;
    }
    std::memcpy(buffer, ADAPTER_MARK, sizeof(ADAPTER_MARK));
    return 0;
}

std::vector<winsys::Adapter> FakeWindows::adapters(const void* buffer)
{
    if (buffer == nullptr || std::memcmp(buffer, ADAPTER_MARK, sizeof(ADAPTER_MARK)) != 0) {
        throw std::logic_error("adapters read from a buffer the call did not fill");
    }
    return adapterList;
}

std::string FakeWindows::inetNtoa(uint32_t address)
{
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof(text));
    return text;
}

winsys::HResult FakeWindows::getFolderPath(int32_t folder, uint32_t, char16_t* path)
{
    folderAsked = folder;
    if (folderResult >= 0) {
        std::copy(folderPath.begin(), folderPath.end(), path);
    }
    return folderResult;
}

winsys::Handle FakeWindows::getModuleHandle(const char* name)
{
    return std::string(name) == "winscard.dll" ? reinterpret_cast<winsys::Handle>(0x5C) : nullptr;
}

uint32_t FakeWindows::formatMessage(uint32_t flags, winsys::Handle module, uint32_t messageId, uint32_t languageId,
                                    char*& buffer)
{
    formatFlags = flags;
    formatLanguage = languageId;
    formatFromWinscard = module == reinterpret_cast<winsys::Handle>(0x5C);
    const auto found = messages.find(messageId);
    if (found == messages.end()) {
        return 0;
    }
    buffer = new char[found->second.size() + 1];
    std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
    ++buffersAlive;
    return static_cast<uint32_t>(found->second.size());
}

void FakeWindows::localFree(void* memory)
{
    delete[] static_cast<char*>(memory);
    --buffersAlive;
}

winsys::Handle FakeWindows::findWindow(const char* className, const char* title)
{
    ++polls;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].className == className && windows[i].title == title && polls >= windows[i].opensAtPoll) {
            return reinterpret_cast<winsys::Handle>(i + 1);
        }
    }
    return nullptr;
}

bool FakeWindows::setForegroundWindow(winsys::Handle window)
{
    const auto index = reinterpret_cast<uintptr_t>(window);
    if (index == 0 || index > windows.size()) {
        return false;
    }
    raised.push_back(windows[index - 1].title);
    return true;
}

void FakeWindows::sleepFor(std::chrono::milliseconds duration)
{
    if (duration != std::chrono::milliseconds(100)) {
        throw std::logic_error("unexpected poll interval");
    }
    ++sleeps;
    if (onSleep) {
        onSleep(sleeps);
    }
    if (sleeps > RUNAWAY_POLLS) {
        throw std::runtime_error("still polling");
    }
}

} // namespace winfake

winsys::System& winsys::api()
{
    return winfake::fake();
}
