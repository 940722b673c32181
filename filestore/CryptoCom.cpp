#include "filestore/CryptoCom.h"

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/StringUtils.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComIdentity.h"

#if defined(_WIN32)
#include <thread>

#include "platform/windows/RaiseRngWindow.h"
#endif

namespace {

constexpr const char* INIT_SYMBOL = "CCOM_Init";
constexpr const char* ENTROPY_SYMBOL = "circles_entropy_gathering_cb";
// Length the caller offers for each PSE part.
constexpr int PSE_PART_SIZE = 262;

DynamicLibrary loadLibrary()
{
    try {
        return DynamicLibrary(dll::makeLibraryName("ccom"));
    } catch (const LoadLibraryError&) {
        throw CryptoComLoadError();
    }
}

// Clears the flag on every exit.
class FlagGuard
{
public:
    explicit FlagGuard(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    std::atomic<bool>& m_flag;
};

zs::Bytes readPart(int (*get)(void*, unsigned char*, int*), void* pse)
{
    zs::Bytes buffer(PSE_PART_SIZE, 0);
    int length = PSE_PART_SIZE;
    ccom::checkResponse(get(pse, buffer.data(), &length));
    if (length < 0 || length > PSE_PART_SIZE) {
        zs::secureZero(&buffer);
        throw CryptoComError(0, cp::localization.get("CP-000001"));
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

} // namespace

std::mutex CryptoCom::s_registryMutex;
std::map<std::string, std::shared_ptr<CryptoCom>, std::less<>> CryptoCom::m_instances;

std::shared_ptr<CryptoCom> CryptoCom::instance(std::string_view name)
{
    const std::lock_guard lock(s_registryMutex);
    const auto found = m_instances.find(name);
    if (found != m_instances.end()) {
        return found->second;
    }
    std::shared_ptr<CryptoCom> created(new CryptoCom());
    m_instances.emplace(std::string(name), created);
    return created;
}

// Runs under the registry mutex, which also serialises the fill of the function table.
CryptoCom::CryptoCom() : m_logger("CryptoCom"), m_library(loadLibrary())
{
    m_type = ccom::identifyLibrary(m_library.getPath(INIT_SYMBOL), dll::makeLibraryName("ccom"));
    initFunctions();
    ccom::checkResponse(ccom::init());
}

CryptoCom::~CryptoCom()
{
    m_pse.clear();
    m_currentKey.clear();
    if (m_digestContext != nullptr) {
        ccom::digestFree(m_digestContext);
        m_digestContext = nullptr;
    }
    ccom::close();
}

void CryptoCom::initFunctions() const
{
    ccom::bindFunctions(m_library);
}

std::string CryptoCom::cryptoType() const
{
    return m_type == "ccom33_40_41" ? "ccom33" : m_type;
}

std::string CryptoCom::version() const
{
    const char* text = ccom::getVersion();
    if (text == nullptr) {
        return {};
    }
    const std::vector<std::string> lines = zs::splitVector(text, '\n', false, false);
    return lines.empty() ? std::string() : lines.front();
}

bool CryptoCom::isScbrngHashOk()
{
    const DynamicLibrary library(dll::makeLibraryName("scbrng"));
    return ccom::isExpectedEntropyLibrary(library.getPath(ENTROPY_SYMBOL));
}

ccom::KeyContainer CryptoCom::generateNewKeyContainer(ccom::RandomCallback callback)
{
    const bool entropyMode = cryptoType() == "ccom35";
    if (!entropyMode && callback == nullptr) {
        throw CryptoComError(103, "Функция обратного вызова для инициализации ПДСЧ не установлена");
    }
    const FlagGuard inProcess(m_rndInitializationInProcess);
    m_pse.reset();
    if (entropyMode) {
        if (!isScbrngHashOk()) {
            throw CryptoComError(100, cp::localization.getUtf8("CP-007002", dll::makeLibraryName("scbrng")));
        }
#if defined(_WIN32)
        std::thread(raiseRngWindow).detach();
#endif
    } else {
        ccom::checkResponse(ccom::pseSetRandCallback(m_pse.get(), callback, nullptr));
    }
    try {
        ccom::checkResponse(ccom::pseGenerate(m_pse.get()));
        ccom::checkResponse(ccom::pseRead(m_pse.get()));
        return getKeyContainer();
    } catch (const CryptoComError& error) {
        if (entropyMode && error.code() == 12) {
            throw FunctionCanceled();
        }
        throw;
    }
}

ccom::KeyContainer CryptoCom::getKeyContainer()
{
    void* pse = m_pse.get();
    ccom::KeyContainer container;
    container.setMk(readPart(ccom::getMkey, pse));
    container.setMasks(readPart(ccom::getMasks, pse));
    container.setKek(readPart(ccom::getKek, pse));
    container.setRnd(readPart(ccom::getRand, pse));
    return container;
}
