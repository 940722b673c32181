#pragma once
// Binding of the CryptoCom library: process-wide named instances, each loading the library, binding
// its entry points and holding one PSE, one private key and one digest in progress.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/DynamicLibrary.h"
#include "common/Logger.h"
#include "filestore/CComContext.h"
#include "filestore/CComKeyContainer.h"
#include "filestore/CryptoComFunctions.h"

class CryptoCom
{
public:
    // The instance registered under the name (empty: the default instance), constructed on first
    // use. A construction that fails registers nothing, so the next call loads the library again.
    static std::shared_ptr<CryptoCom> instance(std::string_view name);

    ~CryptoCom();
    CryptoCom(const CryptoCom&) = delete;
    CryptoCom& operator=(const CryptoCom&) = delete;

    // Version tag of the loaded build: "ccom35", "ccom34", "ccom33_40_41", "ccom341" or "ccom33".
    std::string type() const { return m_type; }
    // Crypto-type id of the keys made with it: the tag, "ccom33_40_41" reported as "ccom33".
    std::string cryptoType() const;
    // First non-empty line of the library's version text; empty when it has none.
    std::string version() const;

    bool isRndInitializationInProcess() const { return m_rndInitializationInProcess; }
    // Whether the entropy library found by bare name is the supported build.
    bool isScbrngHashOk();

    // New PSE material, left loaded in this instance. The "ccom35" build gathers entropy itself and
    // ignores the callback (a cancel there is FunctionCanceled); the others ask the callback for
    // key presses, and need one (CryptoComError 103).
    ccom::KeyContainer generateNewKeyContainer(ccom::RandomCallback callback);
    // The four parts of the loaded PSE.
    ccom::KeyContainer getKeyContainer();

    // Serialises the users of one instance: a store holds it from loading its PSE and key to the
    // end of the operation that uses them.
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    CryptoCom();
    void initFunctions() const;

    static std::mutex s_registryMutex;
    static std::map<std::string, std::shared_ptr<CryptoCom>, std::less<>> m_instances;

    zs::Logger m_logger;
    DynamicLibrary m_library;
    ccom::ctx::Pse m_pse;
    ccom::ctx::PrivateKey m_currentKey;
    std::string m_type;
    void* m_digestContext = nullptr;
    std::atomic<bool> m_rndInitializationInProcess = false;
    std::recursive_mutex m_mutex;
};
