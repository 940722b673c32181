#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "common/Pkcs11Exception.h"

#include <gtest/gtest.h>

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common_cryptoprovidererrors_test {

namespace {

// Every test leaves the provider table in Russian.
class ProviderErrors : public ::testing::Test
{
protected:
    void TearDown() override { cp::localization.setLanguage(Language::RUSSIAN); }

    static std::string text(const char* id, Language language)
    {
        const Language saved = cp::localization.language();
        cp::localization.setLanguage(language);
        std::string result = cp::localization.get(id);
        cp::localization.setLanguage(saved);
        return result;
    }
};

using Make = std::function<std::unique_ptr<std::exception>()>;

template <typename E, typename... Args> Make make(Args... args)
{
    return [=] { return std::unique_ptr<std::exception>(new E(args...)); };
}

TEST_F(ProviderErrors, FixedTextsFollowTheCurrentLanguage)
{
    const std::pair<Make, const char*> cases[] = {
        {make<AccessDenied>(), "CP-008001"},
        {make<UnknownCryptoType>(), "CP-008002"},
        {make<ScardNoService>(), "CP-008004"},
        {make<KeyStoreNotSelected>(), "CP-008005"},
        {make<KeyBlocked>(), "CP-008006"},
        {make<PinLengthRange>(), "CP-008012"},
        {make<PinRequired>(), "CP-008013"},
        {make<PasswordRequired>("alias"), "CP-008014"},
        {make<KeyNotSelected>(), "CP-008016"},
        {make<KeyNotFound>(), "CP-008017"},
        {make<CertificateNotFound>(), "CP-008018"},
        {make<EmptyKeyAlias>(), "CP-008019"},
        {make<EmptyExtKeyId>(), "CP-008023"},
        {make<KeyIdAlreadySet>(), "CP-008025"},
        {make<PublicKeyEmpty>(), "CP-008026"},
        {make<DeviceNotFound>("0123"), "CP-008028"},
        {make<InvalidDevice>(), "CP-008029"},
        {make<PinBlocked>(), "CP-008030"},
        {make<CardIsFull>(), "CP-008031"},
        {make<NotFileKeyStoreError>(), "CP-008032"},
        {make<OldVersionFileKeyStoreError>(), "CP-008033"},
        {make<OldVersionKeyError>(), "CP-008034"},
        {make<CryptoComLoadError>(), "CP-008035"},
        {make<CryptoProCSPLoadError>(), "CP-008048"},
        {make<SignalComCSPLoadError>(), "CP-008049"},
        {make<ViPNetCSPLoadError>(), "CP-008050"},
        {make<mespro::LoadError>(), "CP-008051"},
        {make<DigestContextNotInitialized>(), "CP-008052"},
        {make<FunctionNotImplemented>(), "CP-008053"},
        {make<XMLParseError>(), "CP-008054"},
        {make<QuorraCryptoComPackageError>(), "CP-008055"},
        {make<NeedReconnectQuorra>(), "CP-008056"},
        {make<KeyAliasContainCyrillic>(), "CP-008058"},
        {make<InvalidKeyForCertificate>(), "CP-008059"},
        {make<CryptoProRndNotSetted>(), "CP-008061"},
        {make<InvalidKeyForPkcs10>(), "CP-008062"},
        {make<InvalidPkcs10Sign>(), "CP-008063"},
    };
    for (const auto& [create, id] : cases) {
        cp::localization.setLanguage(Language::RUSSIAN);
        const auto error = create();
        EXPECT_EQ(error->what(), text(id, Language::RUSSIAN)) << id;
        cp::localization.setLanguage(Language::ENGLISH);
        EXPECT_EQ(error->what(), text(id, Language::ENGLISH)) << id;
    }
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(KeyNotFound().what(), "DS key not found");
}

TEST_F(ProviderErrors, DataKeptApartFromTheText)
{
    const PasswordRequired password("my key");
    EXPECT_EQ(password.alias(), "my key");
    const DeviceNotFound device("12345678");
    EXPECT_EQ(device.serial(), "12345678");
}

TEST_F(ProviderErrors, InvalidPasswordChoosesTheTextByTriesLeft)
{
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_THROW(InvalidPassword(0), KeyBlocked);
    EXPECT_THROW(InvalidPassword(-1), KeyBlocked);
    EXPECT_THROW(InvalidPassword(INT32_MIN), KeyBlocked);

    const std::tuple<int32_t, const char*, const char*> cases[] = {
        {1, "Пароль введен неверно. Осталась 1 попытка ввода",
         "Incorrect password. You have 1 attempt to enter"},
        {2, "Пароль введен неверно. Осталось 2 попытки ввода",
         "Incorrect password. You have 2 attempts to enter"},
        {4, "Пароль введен неверно. Осталось 4 попытки ввода",
         "Incorrect password. You have 4 attempts to enter"},
        {5, "Пароль введен неверно. Осталось 5 попыток ввода",
         "Incorrect password. You have 5 attempts to enter"},
        {15, "Пароль введен неверно. Осталось 15 попыток ввода",
         "Incorrect password. You have 15 attempts to enter"},
        {16, "Пароль введен неверно", "Incorrect password"},
        {INT32_MAX, "Пароль введен неверно", "Incorrect password"},
    };
    for (const auto& [tries, russian, english] : cases) {
        cp::localization.setLanguage(Language::RUSSIAN);
        const InvalidPassword inRussian(tries);
        cp::localization.setLanguage(Language::ENGLISH);
        const InvalidPassword inEnglish(tries);
        EXPECT_STREQ(inRussian.what(), russian) << tries;
        EXPECT_STREQ(inEnglish.what(), english) << tries;
        EXPECT_EQ(inRussian.tries(), tries);
    }
}

TEST_F(ProviderErrors, TextsWithDataKeepTheLanguageOfConstruction)
{
    const KeyIdAlreadyExist keyId(18446744073709551615ull);
    const InvalidPassword password(3);
    const KeyNotFound lookedUp;
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(keyId.what(), "Уже существует ключ ЭП с таким идентификатором \"18446744073709551615\"");
    EXPECT_STREQ(password.what(), "Пароль введен неверно. Осталось 3 попытки ввода");
    EXPECT_STREQ(lookedUp.what(), "DS key not found");
    EXPECT_STREQ(KeyIdAlreadyExist(7).what(), "DS key with the same ID \"7\" already exist");
}

TEST_F(ProviderErrors, TextsBuiltFromData)
{
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(FunctionCanceled().what(), "User canceled operation");
    EXPECT_STREQ(FunctionCanceled("").what(), "User canceled operation");
    EXPECT_STREQ(FunctionCanceled("Отменено %1").what(), "Отменено %1");
    EXPECT_STREQ(Pkcs11LoadError("/usr/lib/libx.so").what(),
                 "Loading PKCS #11 library error: /usr/lib/libx.so");
    EXPECT_STREQ(KeyAliasAlreadyExist("").what(), "DS key with the same name already exist");
    EXPECT_STREQ(KeyAliasAlreadyExist("мой").what(), "DS key with the same name already exist: \"мой\"");
    // The argument is inserted once, never scanned for placeholders itself.
    EXPECT_STREQ(KeyAliasAlreadyExist("%1%2").what(), "DS key with the same name already exist: \"%1%2\"");
    EXPECT_STREQ(InvalidKeyAlias("").what(), "Name of DS key has invalid symbol");
    EXPECT_STREQ(InvalidKeyAlias("\\/").what(), "Name of DS key has invalid symbol \"\\/\"");
}

TEST_F(ProviderErrors, UnsupportedCryptoTypeNamesTheProduct)
{
    cp::localization.setLanguage(Language::ENGLISH);
    const UnsupportedCryptoType named("cryptopro", "СКЗИ \"КриптоПро CSP\"");
    EXPECT_STREQ(named.what(), "Crypto type \"СКЗИ \"КриптоПро CSP\"\" is unsupported");
    EXPECT_EQ(named.cryptoType(), "cryptopro");
    const UnsupportedCryptoType unnamed("std", "");
    EXPECT_STREQ(unnamed.what(), "Crypto type is unsupported");
    EXPECT_EQ(unnamed.cryptoType(), "std");

    cp::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(UnsupportedCryptoType("zqt", "Quorra ZARMO").what(),
                 "Криптосредство \"Quorra ZARMO\" не поддерживается");
}

TEST_F(ProviderErrors, CodedErrors)
{
    const ScardException scard(0x8010001Du, "SCardEstablishContext");
    EXPECT_STREQ(scard.what(), "SCardEstablishContext");
    EXPECT_EQ(scard.code(), 0x8010001Du);
    const SystemError& asSystem = scard;
    EXPECT_STREQ(asSystem.what(), "SCardEstablishContext");

    cp::localization.setLanguage(Language::ENGLISH);
    const DeviceError generic(0x6F00, "");
    EXPECT_STREQ(generic.what(), "Error during working with Hardware device");
    EXPECT_EQ(generic.code(), 0x6F00);
    cp::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(generic.what(), "Error during working with Hardware device"); // built at construction
    EXPECT_STREQ(DeviceError(0x6A82, "file not found").what(), "file not found");

    const CryptoComError ccom(42, "");
    EXPECT_STREQ(ccom.what(), "");
    EXPECT_EQ(ccom.code(), 42);
    EXPECT_STREQ(CryptoComError(7, "bad").what(), "bad");
}

TEST_F(ProviderErrors, Pkcs11ReturnValuesSelectTheirRows)
{
    const std::pair<CK_RV, const char*> cases[] = {
        {CKR_HOST_MEMORY, "CP-017001"},
        {CKR_SLOT_ID_INVALID, "CP-017002"},
        {CKR_FUNCTION_FAILED, "CP-017003"},
        {CKR_ARGUMENTS_BAD, "CP-017004"},
        {CKR_NO_EVENT, "CP-017005"},
        {CKR_CANT_LOCK, "CP-017006"},
        {CKR_ATTRIBUTE_READ_ONLY, "CP-017007"},
        {CKR_ATTRIBUTE_SENSITIVE, "CP-017008"},
        {CKR_ATTRIBUTE_TYPE_INVALID, "CP-017009"},
        {CKR_ATTRIBUTE_VALUE_INVALID, "CP-017010"},
        {CKR_DEVICE_ERROR, "CP-017011"},
        {CKR_DEVICE_MEMORY, "CP-017012"},
        {CKR_DEVICE_REMOVED, "CP-017013"},
        {CKR_ENCRYPTED_DATA_LEN_RANGE, "CP-017014"},
        {CKR_FUNCTION_NOT_SUPPORTED, "CP-017015"},
        {CKR_KEY_HANDLE_INVALID, "CP-017016"},
        {CKR_KEY_SIZE_RANGE, "CP-017017"},
        {CKR_KEY_TYPE_INCONSISTENT, "CP-017018"},
        {CKR_KEY_FUNCTION_NOT_PERMITTED, "CP-017019"},
        {CKR_KEY_NOT_WRAPPABLE, "CP-017020"},
        {CKR_MECHANISM_INVALID, "CP-017021"},
        {CKR_MECHANISM_PARAM_INVALID, "CP-017022"},
        {CKR_OBJECT_HANDLE_INVALID, "CP-017023"},
        {CKR_OPERATION_ACTIVE, "CP-017024"},
        {CKR_OPERATION_NOT_INITIALIZED, "CP-017025"},
        {CKR_PIN_INCORRECT, "CP-017026"},
        {CKR_PIN_INVALID, "CP-017027"},
        {CKR_PIN_LEN_RANGE, "CP-017028"},
        {CKR_PIN_LOCKED, "CP-008030"},
        {CKR_SESSION_CLOSED, "CP-017030"},
        {CKR_SESSION_COUNT, "CP-017031"},
        {CKR_SESSION_HANDLE_INVALID, "CP-017032"},
        {CKR_SESSION_PARALLEL_NOT_SUPPORTED, "CP-017033"},
        {CKR_SESSION_EXISTS, "CP-017034"},
        {CKR_SESSION_READ_ONLY_EXISTS, "CP-017035"},
        {CKR_SESSION_READ_WRITE_SO_EXISTS, "CP-017036"},
        {CKR_SIGNATURE_INVALID, "CP-017037"},
        {CKR_SIGNATURE_LEN_RANGE, "CP-017038"},
        {CKR_TEMPLATE_INCOMPLETE, "CP-017039"},
        {CKR_TEMPLATE_INCONSISTENT, "CP-017040"},
        {CKR_TOKEN_NOT_PRESENT, "CP-017041"},
        {CKR_TOKEN_NOT_RECOGNIZED, "CP-017042"},
        {CKR_TOKEN_WRITE_PROTECTED, "CP-017043"},
        {CKR_USER_ALREADY_LOGGED_IN, "CP-017044"},
        {CKR_USER_NOT_LOGGED_IN, "CP-017045"},
        {CKR_USER_PIN_NOT_INITIALIZED, "CP-017046"},
        {CKR_USER_TYPE_INVALID, "CP-017047"},
        {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, "CP-017048"},
        {CKR_BUFFER_TOO_SMALL, "CP-017049"},
        {CKR_INFORMATION_SENSITIVE, "CP-017050"},
        {CKR_CRYPTOKI_NOT_INITIALIZED, "CP-017051"},
        {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CP-017052"},
        {CKR_FUNCTION_REJECTED, "CP-017053"},
        {CKR_OK, "CP-017055"},
        {CKR_GENERAL_ERROR, "CP-017055"},
        {CKR_DATA_INVALID, "CP-017055"},
        {CKR_VENDOR_DEFINED, "CP-017055"},
        {0xFFFFFFFFu, "CP-017055"},
    };
    for (const auto& [rv, id] : cases) {
        EXPECT_STREQ(pkcs11::messageId(static_cast<uint32_t>(rv)), id) << std::hex << rv;
    }
    const pkcs11::Exception error(CKR_PIN_INCORRECT);
    EXPECT_EQ(error.code(), CKR_PIN_INCORRECT);
    EXPECT_STREQ(error.what(), "Функции передан неверный PIN-код");
    cp::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(error.what(), "Wrong PIN-code passed to function");
}

} // namespace

} // namespace common_cryptoprovidererrors_test
