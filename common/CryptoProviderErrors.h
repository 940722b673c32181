#pragma once
// Errors of the crypto provider, the key stores and the devices, with texts from cp::localization.
// Classes without data, and those keeping their data apart from the text, look the text up at each
// what() and so follow the current language; classes whose text holds data build it in the
// constructor and keep the language of that moment.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Fixed text, looked up at each what().
#define MORVANE_CP_ERROR(Name)                                                                               \
    class Name : public std::exception                                                                       \
    {                                                                                                        \
    public:                                                                                                  \
        const char* what() const noexcept override;                                                          \
    };

MORVANE_CP_ERROR(AccessDenied)
MORVANE_CP_ERROR(UnknownCryptoType)
MORVANE_CP_ERROR(ScardNoService)
MORVANE_CP_ERROR(KeyStoreNotSelected)
MORVANE_CP_ERROR(KeyBlocked)
MORVANE_CP_ERROR(PinLengthRange)
MORVANE_CP_ERROR(PinRequired)
MORVANE_CP_ERROR(KeyNotSelected)
MORVANE_CP_ERROR(KeyNotFound)
MORVANE_CP_ERROR(CertificateNotFound)
MORVANE_CP_ERROR(EmptyKeyAlias)
MORVANE_CP_ERROR(EmptyExtKeyId)
MORVANE_CP_ERROR(KeyIdAlreadySet)
MORVANE_CP_ERROR(PublicKeyEmpty)
MORVANE_CP_ERROR(InvalidDevice)
MORVANE_CP_ERROR(PinBlocked)
MORVANE_CP_ERROR(CardIsFull)
MORVANE_CP_ERROR(NotFileKeyStoreError)
MORVANE_CP_ERROR(OldVersionFileKeyStoreError)
MORVANE_CP_ERROR(OldVersionKeyError)
MORVANE_CP_ERROR(CryptoComLoadError)
MORVANE_CP_ERROR(CryptoProCSPLoadError)
MORVANE_CP_ERROR(SignalComCSPLoadError)
MORVANE_CP_ERROR(ViPNetCSPLoadError)
MORVANE_CP_ERROR(UnknownDevice)
MORVANE_CP_ERROR(DigestContextNotInitialized)
MORVANE_CP_ERROR(FunctionNotImplemented)
MORVANE_CP_ERROR(XMLParseError)
MORVANE_CP_ERROR(QuorraCryptoComPackageError)
MORVANE_CP_ERROR(NeedReconnectQuorra)
MORVANE_CP_ERROR(KeyAliasContainCyrillic)
MORVANE_CP_ERROR(InvalidKeyForCertificate)
MORVANE_CP_ERROR(CryptoProRndNotSetted)
MORVANE_CP_ERROR(InvalidKeyForPkcs10)
MORVANE_CP_ERROR(InvalidPkcs10Sign)

namespace mespro {
MORVANE_CP_ERROR(LoadError)
} // namespace mespro

#undef MORVANE_CP_ERROR

// Fixed text, looked up at each what(); the data is kept apart.
class PasswordRequired : public std::exception
{
public:
    explicit PasswordRequired(std::string_view alias = {}) : m_alias(alias) {}
    const char* what() const noexcept override;
    std::string alias() const { return m_alias; }

private:
    std::string m_alias;
};

class DeviceNotFound : public std::exception
{
public:
    explicit DeviceNotFound(std::string_view serial = {}) : m_serial(serial) {}
    const char* what() const noexcept override;
    std::string serial() const { return m_serial; }

private:
    std::string m_serial;
};

// Texts built in the constructor.

// Wrong password with the number of tries left; 0 or less throws KeyBlocked instead.
class InvalidPassword : public std::exception
{
public:
    explicit InvalidPassword(int32_t tries);
    const char* what() const noexcept override;
    int32_t tries() const { return m_tries; }

private:
    int32_t m_tries;
    std::string m_text;
};

// The message given, or the "operation cancelled" text when it is empty.
class FunctionCanceled : public std::exception
{
public:
    explicit FunctionCanceled(std::string_view message = {});
    const char* what() const noexcept override;

private:
    std::string m_text;
};

class KeyIdAlreadyExist : public std::exception
{
public:
    explicit KeyIdAlreadyExist(uint64_t keyId);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

class Pkcs11LoadError : public std::exception
{
public:
    explicit Pkcs11LoadError(std::string_view modulePath);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

class KeyAliasAlreadyExist : public std::exception
{
public:
    explicit KeyAliasAlreadyExist(std::string_view alias);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

class InvalidKeyAlias : public std::exception
{
public:
    explicit InvalidKeyAlias(std::string_view forbidden);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

// Names the crypto type by its display name. An empty id, or one whose display name is empty,
// gives the unnamed text; an id the registry does not know throws UnknownCryptoType instead.
class UnsupportedCryptoType : public std::exception
{
public:
    // displayName: the product name of the id (crypto::getName), empty when it has none.
    UnsupportedCryptoType(std::string_view cryptoType, std::string_view displayName);
    const char* what() const noexcept override;
    std::string cryptoType() const { return m_cryptoType; }

private:
    std::string m_cryptoType;
    std::string m_text;
};
