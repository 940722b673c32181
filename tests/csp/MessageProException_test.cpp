#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "csp/MessageProException.h"

namespace csp_messageproexception_test {

namespace {

class MessageProCheckResponse : public ::testing::Test
{
protected:
    void TearDown() override { cp::localization.setLanguage(m_language); }
    Language m_language = cp::localization.language();
};

template <typename Expected> bool throwsAs(int code)
{
    try {
        mespro::checkResponse(code);
    } catch (const Expected&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

TEST_F(MessageProCheckResponse, CodesWithTheirOwnExceptions)
{
    EXPECT_NO_THROW(mespro::checkResponse(0));
    EXPECT_TRUE(throwsAs<std::bad_alloc>(17));
    EXPECT_TRUE(throwsAs<std::bad_alloc>(103));
    EXPECT_TRUE(throwsAs<KeyNotSelected>(106));
    EXPECT_TRUE(throwsAs<mespro::InitCspError>(169));
    EXPECT_TRUE(throwsAs<mespro::KeyStoreGenError>(179));
    EXPECT_TRUE(throwsAs<mespro::KeyAlreadyExist>(180));
    EXPECT_STREQ(mespro::InitCspError().what(), "Ошибка инициализации СКЗИ");
    EXPECT_STREQ(mespro::KeyStoreGenError().what(), "Ошибка при создании ключевого носителя СКЗИ");
    EXPECT_STREQ(mespro::KeyAlreadyExist().what(),
                 "В заданном каталоге уже существуют ключевые объекты СКЗИ");
}

std::string messageOf(int code)
{
    try {
        mespro::checkResponse(code);
    } catch (const mespro::Exception& e) {
        EXPECT_EQ(e.code(), static_cast<uint32_t>(code));
        return e.what();
    }
    ADD_FAILURE() << "no mespro::Exception for " << code;
    return {};
}

TEST_F(MessageProCheckResponse, FixedTextsWhateverTheLanguage)
{
    for (Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        EXPECT_EQ(messageOf(107), "Ошибка при чтении закрытого ключа");
        EXPECT_EQ(messageOf(2), "Невозможно получить сертификат Удостоверяющего центра (УЦ)");
        EXPECT_EQ(messageOf(216), "Ошибка при записи объектов ключевого носителя СКЗИ");
    }
}

TEST_F(MessageProCheckResponse, CaNotFoundAndDefaultFollowTheLanguageAtWhat)
{
    cp::localization.setLanguage(Language::ENGLISH);
    const mespro::Exception caNotFound(20);
    const mespro::Exception unknown(217);
    EXPECT_STREQ(caNotFound.what(), "CA certificate not found");
    EXPECT_STREQ(unknown.what(), "Error during working with \"Message-PRO\"");
    cp::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(caNotFound.what(), "Сертификат УЦ не найден");
    EXPECT_STREQ(unknown.what(), "Ошибка при работе с СКЗИ \"Message-PRO\"");
    // Unlisted codes below 217 and negative results take the default text too.
    EXPECT_EQ(messageOf(1), cp::localization.get("CP-012001"));
    EXPECT_EQ(messageOf(-5), cp::localization.get("CP-012001"));
}

} // namespace

} // namespace csp_messageproexception_test
