#pragma once
// Key store of a smart card or token in a PC/SC reader: the reader, the crypto and chip types, the
// device model and the PIN-blocked flags of the store information.

#include <string>

#include "provider/KeyStore.h"
#include "provider/Package.h"

class HardwareDevice : public KeyStore
{
public:
    HardwareDevice(std::string reader, std::string cryptoType, std::string chipType, PACKAGE package);

    std::string cryptoType() override { return m_cryptoType; }
    KeyStoreType type() override { return KEY_STORE_TOKEN; }
    // Connects to the reader first, which proves the device is still there; a failed connection
    // clears the caches and passes on. Then true without a PIN code, else whether a PIN is cached.
    bool isPinSet() override;
    virtual bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                               const AlgorithmId& digestAlgorithm);

    // The reader name.
    std::string name() const { return m_reader; }
    std::string chipType() const { return m_chipType; }
    PACKAGE package() const { return m_package; }
    // The short display name of the crypto type.
    std::string shortName() const;

    bool isUserPinBlocked() const { return m_userPinBlocked; }
    bool isAdminPinBlocked() const { return m_adminPinBlocked; }
    void setIsUserPinBlocked(bool blocked) { m_userPinBlocked = blocked; }
    void setIsAdminPinBlocked(bool blocked) { m_adminPinBlocked = blocked; }

private:
    std::string m_reader;
    std::string m_cryptoType;
    std::string m_chipType;
    PACKAGE m_package;
    bool m_userPinBlocked = false;
    bool m_adminPinBlocked = false;
};
