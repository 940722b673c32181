// Shared state and the test controls.
#include "StubState.h"

#include "../PerThreadValue.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace stub {

namespace {
testbed::PerThreadValue g_lastError;
} // namespace

State& state()
{
    static State instance;
    return instance;
}

Bool fail(Dword code)
{
    g_lastError.set(static_cast<intptr_t>(code));
    return 0;
}

std::optional<Dword> enter(const char* function)
{
    State& s = state();
    ++s.calls[function];
    const auto failure = s.failures.find(function);
    if (failure == s.failures.end()) {
        return std::nullopt;
    }
    const Dword code = failure->second;
    s.failures.erase(failure);
    return code;
}

std::optional<std::filesystem::path> home()
{
    const char* folder = std::getenv("CAPISTUB_HOME");
    if (folder == nullptr || folder[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

Bool output(const Bytes& value, uint8_t* data, Dword* length)
{
    if (length == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const Dword available = *length;
    *length = static_cast<Dword>(value.size());
    if (data == nullptr) {
        return 1;
    }
    if (available < value.size()) {
        return fail(ERROR_MORE_DATA);
    }
    std::copy(value.begin(), value.end(), data);
    return 1;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace stub

using namespace stub;

Dword capistub_GetLastError()
{
    return static_cast<Dword>(g_lastError.get());
}

void capistub_failNext(const char* function, Dword code)
{
    const std::lock_guard lock(state().mutex);
    if (code == 0) {
        state().failures.erase(function);
    } else {
        state().failures[function] = code;
    }
}

Dword capistub_callCount(const char* function)
{
    const std::lock_guard lock(state().mutex);
    const auto found = state().calls.find(function);
    return found == state().calls.end() ? 0 : found->second;
}

void capistub_reset()
{
    const std::lock_guard lock(state().mutex);
    state().failures.clear();
    state().calls.clear();
    state().lastContainerName.reset();
    state().lastParamSetOid.clear();
    state().lastHashParamSet.clear();
    state().lastProviderType = 0;
    state().vendors.clear();
    state().typeKnobs.clear();
    state().acquisitions.clear();
    state().enumerationFlags.clear();
}

Dword capistub_openHandles()
{
    const std::lock_guard lock(state().mutex);
    const State& s = state();
    return static_cast<Dword>(s.contexts.size() + s.keys.size() + s.hashes.size() + s.certificates.size() +
                              s.stores.size());
}

const char* capistub_lastContainerName()
{
    const std::lock_guard lock(state().mutex);
    return state().lastContainerName ? state().lastContainerName->c_str() : nullptr;
}

const char* capistub_lastParamSetOid()
{
    const std::lock_guard lock(state().mutex);
    return state().lastParamSetOid.c_str();
}

const char* capistub_lastHashParamSet()
{
    const std::lock_guard lock(state().mutex);
    return state().lastHashParamSet.c_str();
}

Dword capistub_lastProviderType()
{
    const std::lock_guard lock(state().mutex);
    return state().lastProviderType;
}
