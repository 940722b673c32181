#include "common/CryptoProviderErrors.h"

#include "common/Messages.h"

#define MORVANE_CP_ERROR_TEXT(Name, Id)                                                                      \
    const char* Name::what() const noexcept                                                                  \
    {                                                                                                        \
        return cp::localization.text(Id);                                                                    \
    }

MORVANE_CP_ERROR_TEXT(AccessDenied, "CP-008001")
MORVANE_CP_ERROR_TEXT(UnknownCryptoType, "CP-008002")
MORVANE_CP_ERROR_TEXT(ScardNoService, "CP-008004")
MORVANE_CP_ERROR_TEXT(KeyStoreNotSelected, "CP-008005")
MORVANE_CP_ERROR_TEXT(KeyBlocked, "CP-008006")
MORVANE_CP_ERROR_TEXT(PinLengthRange, "CP-008012")
MORVANE_CP_ERROR_TEXT(PinRequired, "CP-008013")
MORVANE_CP_ERROR_TEXT(KeyNotSelected, "CP-008016")
MORVANE_CP_ERROR_TEXT(KeyNotFound, "CP-008017")
MORVANE_CP_ERROR_TEXT(CertificateNotFound, "CP-008018")
MORVANE_CP_ERROR_TEXT(EmptyKeyAlias, "CP-008019")
MORVANE_CP_ERROR_TEXT(EmptyExtKeyId, "CP-008023")
MORVANE_CP_ERROR_TEXT(KeyIdAlreadySet, "CP-008025")
MORVANE_CP_ERROR_TEXT(PublicKeyEmpty, "CP-008026")
MORVANE_CP_ERROR_TEXT(InvalidDevice, "CP-008029")
MORVANE_CP_ERROR_TEXT(PinBlocked, "CP-008030")
MORVANE_CP_ERROR_TEXT(CardIsFull, "CP-008031")
MORVANE_CP_ERROR_TEXT(NotFileKeyStoreError, "CP-008032")
MORVANE_CP_ERROR_TEXT(OldVersionFileKeyStoreError, "CP-008033")
MORVANE_CP_ERROR_TEXT(OldVersionKeyError, "CP-008034")
MORVANE_CP_ERROR_TEXT(CryptoComLoadError, "CP-008035")
MORVANE_CP_ERROR_TEXT(CryptoProCSPLoadError, "CP-008048")
MORVANE_CP_ERROR_TEXT(SignalComCSPLoadError, "CP-008049")
MORVANE_CP_ERROR_TEXT(ViPNetCSPLoadError, "CP-008050")
MORVANE_CP_ERROR_TEXT(UnknownDevice, "CP-010001")
MORVANE_CP_ERROR_TEXT(mespro::LoadError, "CP-008051")
MORVANE_CP_ERROR_TEXT(DigestContextNotInitialized, "CP-008052")
MORVANE_CP_ERROR_TEXT(FunctionNotImplemented, "CP-008053")
MORVANE_CP_ERROR_TEXT(XMLParseError, "CP-008054")
MORVANE_CP_ERROR_TEXT(QuorraCryptoComPackageError, "CP-008055")
MORVANE_CP_ERROR_TEXT(NeedReconnectQuorra, "CP-008056")
MORVANE_CP_ERROR_TEXT(KeyAliasContainCyrillic, "CP-008058")
MORVANE_CP_ERROR_TEXT(InvalidKeyForCertificate, "CP-008059")
MORVANE_CP_ERROR_TEXT(CryptoProRndNotSetted, "CP-008061")
MORVANE_CP_ERROR_TEXT(InvalidKeyForPkcs10, "CP-008062")
MORVANE_CP_ERROR_TEXT(InvalidPkcs10Sign, "CP-008063")
MORVANE_CP_ERROR_TEXT(PasswordRequired, "CP-008014")
MORVANE_CP_ERROR_TEXT(DeviceNotFound, "CP-008028")

#undef MORVANE_CP_ERROR_TEXT

namespace {

std::string textOf(const char* id)
{
    return cp::localization.get(id);
}

} // namespace

InvalidPassword::InvalidPassword(int32_t tries) : m_tries(tries)
{
    if (tries <= 0) {
        throw KeyBlocked();
    }
    if (tries == 1) {
        m_text = textOf("CP-008009");
    } else if (tries <= 4) {
        m_text = cp::localization.getUtf8("CP-008008", std::to_string(tries));
    } else if (tries <= 15) {
        m_text = cp::localization.getUtf8("CP-008007", std::to_string(tries));
    } else {
        m_text = textOf("CP-008010");
    }
}

const char* InvalidPassword::what() const noexcept
{
    return m_text.c_str();
}

FunctionCanceled::FunctionCanceled(std::string_view message)
    : m_text(message.empty() ? textOf("CP-008011") : std::string(message))
{
}

const char* FunctionCanceled::what() const noexcept
{
    return m_text.c_str();
}

KeyIdAlreadyExist::KeyIdAlreadyExist(uint64_t keyId)
    : m_text(cp::localization.getUtf8("CP-008024", std::to_string(keyId)))
{
}

const char* KeyIdAlreadyExist::what() const noexcept
{
    return m_text.c_str();
}

Pkcs11LoadError::Pkcs11LoadError(std::string_view modulePath)
    : m_text(cp::localization.getUtf8("CP-008043", modulePath))
{
}

const char* Pkcs11LoadError::what() const noexcept
{
    return m_text.c_str();
}

KeyAliasAlreadyExist::KeyAliasAlreadyExist(std::string_view alias)
    : m_text(alias.empty() ? textOf("CP-008021") : cp::localization.getUtf8("CP-008022", alias))
{
}

const char* KeyAliasAlreadyExist::what() const noexcept
{
    return m_text.c_str();
}

InvalidKeyAlias::InvalidKeyAlias(std::string_view forbidden)
    : m_text(forbidden.empty() ? textOf("CP-008064") : cp::localization.getUtf8("CP-008020", forbidden))
{
}

const char* InvalidKeyAlias::what() const noexcept
{
    return m_text.c_str();
}

UnsupportedCryptoType::UnsupportedCryptoType(std::string_view cryptoType, std::string_view displayName)
    : m_cryptoType(cryptoType),
      m_text(displayName.empty() ? textOf("CP-008036") : cp::localization.getUtf8("CP-008037", displayName))
{
}

const char* UnsupportedCryptoType::what() const noexcept
{
    return m_text.c_str();
}
