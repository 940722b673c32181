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
#include "filestore/CComAlgorithms.h"
#include "filestore/CComContext.h"
#include "filestore/CComDigest.h"
#include "filestore/CComKeyContainer.h"
#include "filestore/CryptoComFunctions.h"
#include "pki/Endian.h"
#include "pki/ObjectIdentifier.h"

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

    bool isRndInitializationInProcess() const { return m_rndInitializations > 0; }
    // Whether the entropy library found by bare name is the supported build.
    bool isScbrngHashOk();

    // New PSE material, left loaded in this instance. The "ccom35" build gathers entropy itself and
    // ignores the callback (a cancel there is FunctionCanceled); the others ask the callback for
    // key presses, and need one (CryptoComError 103). The generation runs on a PSE of its own and
    // takes the instance's lock only to put it in place: callers hold no lock of the instance around
    // it, as the callback may wait for the user.
    ccom::KeyContainer generateNewKeyContainer(ccom::RandomCallback callback);
    // The four parts of the loaded PSE.
    ccom::KeyContainer getKeyContainer();

    // Rebuilds the PSE from a complete container (an incomplete one: PseNotInitialized, nothing
    // changed). The current key stays loaded.
    void initKeyContainer(const ccom::KeyContainer& container);

    // UnsupportedAlgorithm for GOST R 34.10-2001 on the "ccom341" and "ccom35" builds.
    void checkAlgorithmId(const AlgorithmId& algorithm) const;

    // A new key on the PSE, made current under the alias; its encoding, without password
    // protection when the password is empty.
    zs::Bytes createNewKey(std::string_view alias, const AlgorithmId& algorithm, std::string_view paramsOid,
                           std::wstring_view password);
    // Loads a key and makes it current; a password that does not open it is InvalidPassword and
    // leaves the previous key current.
    void setKey(std::string_view alias, const zs::Bytes& encoded, std::wstring_view password);
    void setKey(std::string_view alias, const PrivateKeyInfo& info, std::wstring_view password);
    bool isKeySet(std::string_view alias) const;
    // Drops the key when it is current, and erases the registry entry of the alias in any case.
    void forgetKey(std::string_view alias);
    // Renames the current key and moves the registry entry of the old alias to the new one.
    void changeAlias(std::string_view alias);
    // Sets a new password on the current key; its password-protected encoding.
    zs::Bytes changeKeyPassword(std::wstring_view password);
    zs::Bytes getPrivateKey(ccom::PRIVATE_KEY_FORMAT format);
    // X then Y, each most significant byte first.
    zs::Bytes getPublicKey();
    // r then s over the digest as given.
    zs::Bytes sign(const zs::Bytes& digest);

    // Uses neither the PSE nor the current key.
    bool verifySign(const zs::Bytes& digest, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& algorithm, std::string_view paramsOid);
    bool verifySignByContent(const zs::Bytes& content, const zs::Bytes& signature, const zs::Bytes& publicKey,
                             const AlgorithmId& algorithm, std::string_view paramsOid);

    // The instance's own digest, one at a time: a new digestInit replaces an unfinished one.
    // Engines that digest for a session keep a ccom::Digest of their own instead.
    void digestInit(const AlgorithmId& algorithm, const ObjectIdentifier& paramSet);
    void digestUpdate(const zs::Bytes& data);
    // The library's order for LITTLE, reversed for BIG.
    zs::Bytes digestFinal(Endian order);

    // Serialises the users of one instance: a store holds it from loading its PSE and key to the
    // end of the operation that uses them. Every operation on the PSE, the key or the digest takes
    // it as well.
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    CryptoCom();
    void initFunctions() const;
    // Frees the current key and makes the handle current under the alias.
    void makeCurrent(std::string_view alias, void* key);

    static std::mutex s_registryMutex;
    static std::map<std::string, std::shared_ptr<CryptoCom>, std::less<>> m_instances;

    zs::Logger m_logger;
    DynamicLibrary m_library;
    ccom::ctx::Pse m_pse;
    ccom::ctx::PrivateKey m_currentKey;
    std::string m_type;
    ccom::Digest m_digest;
    // Generations in progress: they run outside the lock, so more than one may.
    std::atomic<int> m_rndInitializations = 0;
    mutable std::recursive_mutex m_mutex;
};
