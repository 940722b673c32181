#pragma once
// A key store whose every store-specific operation does nothing: tests derive from it and
// override only what they exercise.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/X509.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

// The stubs over any store base (KeyStore, or a device class that derives from it).
template <typename Base> class StubStoreOf : public Base
{
public:
    using Base::Base;
    using KeyPtr = typename Base::KeyPtr;

    bool isPinSet() override { return false; }
    void setPin(const std::wstring&) override {}
    void changePin(const std::wstring&) override {}
    void setKeyPassword(const KeyPtr&, const std::wstring&) override {}
    void createNewKey(std::string_view, uint16_t, const AlgorithmId&, std::string_view, std::string_view,
                      const std::wstring&) override
    {
    }
    void setKeyExternalId(const KeyPtr&, uint64_t) override {}
    void changeKeyAlias(const KeyPtr&, std::string_view) override {}
    void changeKeyPass(const KeyPtr&, const std::wstring&) override {}
    void deleteKey(const KeyPtr&) override {}
    std::shared_ptr<DigestEngine> digestEngine() override { return nullptr; }
    zs::Bytes importUserCertificate(const KeyPtr&, const zs::Bytes&) override { return {}; }
    void deleteUserCertificate(const KeyPtr&) override {}
    zs::Bytes importCertificate(const zs::Bytes&, CertType) override { return {}; }
    void deleteCertificate(const zs::Bytes&, CertType) override {}
    KeyPtr findKeyByCertificate(const zs::Bytes&, bool) override { return nullptr; }
    X509 findCertificateByKey(const KeyPtr&) override { return X509(); }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        return false;
    }
    zs::Bytes getPublicKey(const KeyPtr&) override { return {}; }
    std::vector<X509> certificateList(CertType) override { return {}; }
    void updateKeysInfo() override {}
    std::vector<zs::Bytes> sign(const KeyPtr&, const std::vector<zs::Bytes>&, bool) override { return {}; }
};

class StubKeyStore : public StubStoreOf<KeyStore>
{
public:
    std::string cryptoType() override { return "test"; }
    KeyStoreType type() override { return KEY_STORE_FILE; }
};
