#include "filestore/CryptoCom.h"

#include <algorithm>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/StringUtils.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComIdentity.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"

#if defined(_WIN32)
#include <thread>

#include "platform/windows/RaiseRngWindow.h"
#endif

namespace {

constexpr const char* INIT_SYMBOL = "CCOM_Init";
constexpr const char* ENTROPY_SYMBOL = "circles_entropy_gathering_cb";
// Lengths offered for each PSE part and an encoded private key.
constexpr int PSE_PART_SIZE = 262;
constexpr int PRIVATE_KEY_SIZE = 1024;
constexpr int32_t KEY_TRIES = 16;

DynamicLibrary loadLibrary()
{
    try {
        return DynamicLibrary(dll::makeLibraryName("ccom"));
    } catch (const LoadLibraryError&) {
        throw CryptoComLoadError();
    }
}

// Counts a generation in progress until it ends, however it ends.
class GenerationCount
{
public:
    explicit GenerationCount(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~GenerationCount() { --m_count; }
    GenerationCount(const GenerationCount&) = delete;
    GenerationCount& operator=(const GenerationCount&) = delete;

private:
    std::atomic<int>& m_count;
};

zs::Bytes readPart(int (*get)(void*, unsigned char*, int*), void* pse)
{
    zs::Bytes buffer(PSE_PART_SIZE, 0);
    int length = PSE_PART_SIZE;
    ccom::checkResponse(get(pse, buffer.data(), &length));
    return ccom::ctx::takeReported(std::move(buffer), length);
}

void checkAlias(std::string_view alias)
{
    if (alias.empty()) {
        throw EmptyKeyAlias();
    }
}

// Owns a fresh library private-key handle until it is released to the caller.
class KeyHandle
{
public:
    explicit KeyHandle(void* handle) : m_handle(handle) { ccom::ctx::check(m_handle); }
    ~KeyHandle()
    {
        if (m_handle != nullptr) {
            ccom::privateKeyFree(m_handle);
        }
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    void* get() const { return m_handle; }
    void* release()
    {
        void* handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    void* m_handle;
};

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
    m_digest.reset();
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
    const GenerationCount inProcess(m_rndInitializations);
    // The new PSE is made on a handle of its own, outside the instance's lock: the callback waits for
    // the user's key presses for as long as the user takes, while the instance's PSE and key go on
    // serving the other stores. The handle replaces the instance's PSE when the generation ends, also
    // when it fails.
    ccom::ctx::Pse fresh;
    const auto install = [this, &fresh] {
        const std::lock_guard lock(m_mutex);
        m_pse.set(fresh.release());
    };
    try {
        fresh.reset();
#if defined(_WIN32)
        // Raises the entropy window while the PSE is generated; told to stop, and joined, on every
        // way out of here.
        std::jthread windowRaiser;
#endif
        if (entropyMode) {
            if (!isScbrngHashOk()) {
                throw CryptoComError(100, cp::localization.getUtf8("CP-007002", dll::makeLibraryName("scbrng")));
            }
#if defined(_WIN32)
            windowRaiser = std::jthread(raiseRngWindow);
#endif
        } else {
            ccom::checkResponse(ccom::pseSetRandCallback(fresh.get(), callback, nullptr));
        }
        const int generated = ccom::pseGenerate(fresh.get());
#if defined(_WIN32)
        windowRaiser.request_stop();
#endif
        ccom::checkResponse(generated);
        ccom::checkResponse(ccom::pseRead(fresh.get()));
    } catch (const CryptoComError& error) {
        install();
        if (entropyMode && error.code() == 12) {
            throw FunctionCanceled();
        }
        throw;
    } catch (...) {
        install();
        throw;
    }
    // The container of this PSE, read before another user of the instance can replace it.
    const std::lock_guard lock(m_mutex);
    install();
    try {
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
    const std::lock_guard lock(m_mutex);
    void* pse = m_pse.get();
    ccom::KeyContainer container;
    container.setMk(readPart(ccom::getMkey, pse));
    container.setMasks(readPart(ccom::getMasks, pse));
    container.setKek(readPart(ccom::getKek, pse));
    container.setRnd(readPart(ccom::getRand, pse));
    return container;
}

void CryptoCom::initKeyContainer(const ccom::KeyContainer& container)
{
    const std::lock_guard lock(m_mutex);
    if (container.empty()) {
        throw ccom::ctx::PseNotInitialized();
    }
    m_pse.reset();
    void* pse = m_pse.get();
    const auto set = [pse](int (*setPart)(void*, const unsigned char*, int), zs::Bytes part) {
        const int result = setPart(pse, part.data(), static_cast<int>(part.size()));
        zs::secureZero(&part);
        ccom::checkResponse(result);
    };
    set(ccom::pseSetMkey, container.mk());
    set(ccom::pseSetMasks, container.masks());
    set(ccom::pseSetKek, container.kek());
    set(ccom::pseSetRand, container.rnd());
    ccom::checkResponse(ccom::pseRead(pse));
}

void CryptoCom::checkAlgorithmId(const AlgorithmId& algorithm) const
{
    const std::string type = cryptoType();
    if ((type == "ccom341" || type == "ccom35") && isGost34102001(algorithm)) {
        throw UnsupportedAlgorithm(algorithm.name());
    }
}

void CryptoCom::makeCurrent(std::string_view alias, void* key)
{
    m_currentKey.set(alias, key);
}

zs::Bytes CryptoCom::createNewKey(std::string_view alias, const AlgorithmId& algorithm,
                                  std::string_view paramsOid, std::wstring_view password)
{
    const std::lock_guard lock(m_mutex);
    checkAlias(alias);
    checkAlgorithmId(algorithm);
    const int signatureId = ccom::getSignAlgId(algorithm);
    const int paramId = ccom::getParamId(paramsOid);
    void* pse = m_pse.get();
    void* generated = nullptr;
    {
        ccom::ctx::KeyPair pair(pse);
        generated = pair.generate(signatureId, paramId);
    }
    KeyHandle key(generated);
    if (!password.empty()) {
        ccom::setPassword(key.get(), password);
    }
    makeCurrent(alias, key.release());
    return getPrivateKey(password.empty() ? ccom::WITHOUT_PASSWORD : ccom::WITH_PASSWORD);
}

void CryptoCom::setKey(std::string_view alias, const zs::Bytes& encoded, std::wstring_view password)
{
    const std::lock_guard lock(m_mutex);
    checkAlias(alias);
    if (encoded.empty()) {
        throw KeyNotSelected();
    }
    KeyHandle key(ccom::privateKeyNew());
    ccom::checkResponse(ccom::privateSetPse(key.get(), m_pse.get()));
    ccom::checkResponse(ccom::privateKeySet(key.get(), encoded.data(), encoded.size()));
    ccom::setPassword(key.get(), password);
    if (ccom::privateKeyRead(key.get()) == 0) {
        throw InvalidPassword(KEY_TRIES);
    }
    makeCurrent(alias, key.release());
}

void CryptoCom::setKey(std::string_view alias, const PrivateKeyInfo& info, std::wstring_view password)
{
    const std::lock_guard lock(m_mutex);
    if (info.type == 0) {
        setKey(alias, info.key, password);
        return;
    }
    checkAlias(alias);
    if (info.key.empty()) {
        throw KeyNotSelected();
    }
    checkAlgorithmId(info.algorithm);
    const int signatureId = ccom::getSignAlgId(info.algorithm);
    const int paramId = ccom::getParamId(info.algParamsOid);
    KeyHandle key(ccom::privateKeyNew());
    ccom::checkResponse(ccom::privateSetPse(key.get(), m_pse.get()));
    ccom::checkResponse(ccom::privateKeySet(key.get(), info.key.data(), info.key.size()));
    if (ccom::privateKeyReadRaw(key.get(), signatureId, paramId) == 0) {
        throw InvalidPassword(KEY_TRIES);
    }
    makeCurrent(alias, key.release());
}

bool CryptoCom::isKeySet(std::string_view alias) const
{
    const std::lock_guard lock(m_mutex);
    checkAlias(alias);
    return m_currentKey.alias() == alias;
}

void CryptoCom::forgetKey(std::string_view alias)
{
    {
        const std::lock_guard lock(m_mutex);
        if (isKeySet(alias)) {
            m_currentKey.clear();
        }
    }
    std::shared_ptr<CryptoCom> erased;
    const std::lock_guard lock(s_registryMutex);
    const auto found = m_instances.find(alias);
    if (found != m_instances.end()) {
        // Destroyed (when it was the last holder) after the registry is unlocked.
        erased = std::move(found->second);
        m_instances.erase(found);
    }
}

void CryptoCom::changeAlias(std::string_view alias)
{
    checkAlias(alias);
    std::string oldAlias;
    {
        const std::lock_guard lock(m_mutex);
        oldAlias = m_currentKey.alias();
        m_currentKey.changeAlias(alias);
    }
    if (oldAlias == alias) {
        return;
    }
    std::shared_ptr<CryptoCom> moved = instance(oldAlias);
    std::shared_ptr<CryptoCom> replaced;
    const std::lock_guard lock(s_registryMutex);
    auto target = m_instances.find(alias);
    if (target != m_instances.end()) {
        replaced = std::move(target->second);
        target->second = moved;
    } else {
        m_instances.emplace(std::string(alias), moved);
    }
    m_instances.erase(oldAlias);
}

zs::Bytes CryptoCom::changeKeyPassword(std::wstring_view password)
{
    const std::lock_guard lock(m_mutex);
    ccom::setPassword(m_currentKey.ctx(), password);
    return getPrivateKey(ccom::WITH_PASSWORD);
}

zs::Bytes CryptoCom::getPrivateKey(ccom::PRIVATE_KEY_FORMAT format)
{
    const std::lock_guard lock(m_mutex);
    void* key = m_currentKey.ctx();
    zs::Bytes buffer(PRIVATE_KEY_SIZE, 0);
    int length = PRIVATE_KEY_SIZE;
    const int result = ccom::privateKeyGet(key, buffer.data(), &length, format);
    if (result == 0) {
        zs::secureZero(&buffer);
        ccom::handleError();
    }
    return ccom::ctx::takeReported(std::move(buffer), length);
}

zs::Bytes CryptoCom::getPublicKey()
{
    const std::lock_guard lock(m_mutex);
    const ccom::ctx::PublicKey key(m_currentKey.ctx());
    return key.get();
}

zs::Bytes CryptoCom::sign(const zs::Bytes& digest)
{
    const std::lock_guard lock(m_mutex);
    const ccom::ctx::Sign signer(m_currentKey.ctx());
    return signer.get(digest);
}

bool CryptoCom::verifySign(const zs::Bytes& digest, const zs::Bytes& signature, const zs::Bytes& publicKey,
                           const AlgorithmId& algorithm, std::string_view paramsOid)
{
    const ccom::ctx::PublicKey key(publicKey, ccom::getSignAlgId(algorithm), ccom::getParamId(paramsOid));
    const ccom::ctx::Verify verify(key.data());
    return verify.checkHash(digest, signature);
}

bool CryptoCom::verifySignByContent(const zs::Bytes& content, const zs::Bytes& signature,
                                    const zs::Bytes& publicKey, const AlgorithmId& algorithm,
                                    std::string_view paramsOid)
{
    const ccom::ctx::PublicKey key(publicKey, ccom::getSignAlgId(algorithm), ccom::getParamId(paramsOid));
    const ccom::ctx::Verify verify(key.data());
    return verify.checkContent(content, signature);
}

void CryptoCom::digestInit(const AlgorithmId& algorithm, const ObjectIdentifier& paramSet)
{
    const std::lock_guard lock(m_mutex);
    m_digest.init(algorithm, paramSet);
}

void CryptoCom::digestUpdate(const zs::Bytes& data)
{
    const std::lock_guard lock(m_mutex);
    m_digest.update(data);
}

zs::Bytes CryptoCom::digestFinal(Endian order)
{
    const std::lock_guard lock(m_mutex);
    return m_digest.final(order);
}
