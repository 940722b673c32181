#include "tokens/ResponseAPDU.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "tokens/ApduErrors.h"

namespace tokens_responseapdu_test {

namespace {

zs::Bytes answerOf(uint16_t sw)
{
    return {0xAB, static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
}

// The exception the response to sw raises; fails the test when it passes.
std::exception_ptr raised(uint16_t sw)
{
    try {
        apdu::Response response(answerOf(sw), false);
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << std::hex << sw << " passed";
    return nullptr;
}

// Checks the exact class (typeid), and for DeviceError its code, and the text.
template <typename E> void expectRaised(uint16_t sw, const std::string& text, int code = -1)
{
    const std::exception_ptr error = raised(sw);
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(E)) << std::hex << sw << " raised " << typeid(e).name();
        EXPECT_EQ(e.what(), text) << std::hex << sw;
        if (code >= 0) {
            const auto* device = dynamic_cast<const DeviceError*>(&e);
            ASSERT_NE(device, nullptr) << std::hex << sw;
            EXPECT_EQ(device->code(), code) << std::hex << sw;
        }
    }
}

class ApduResponse : public ::testing::Test
{
protected:
    void TearDown() override { cp::localization.setLanguage(Language::RUSSIAN); }
    static std::string cpText(const char* id) { return cp::localization.get(id); }
};

TEST_F(ApduResponse, KeepsDataAndStatusWord)
{
    const apdu::Response response({0x01, 0x02, 0x03, 0x90, 0x00}, false);
    EXPECT_EQ(response.getData(), (zs::Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(response.getSw(), 0x9000);
    EXPECT_EQ(response.getSw1(), 0x90);
    EXPECT_EQ(response.getSw2(), 0x00);
    EXPECT_TRUE(apdu::Response({0x90, 0x00}, false).getData().empty());
}

TEST_F(ApduResponse, PassingStatusWords)
{
    for (const uint16_t sw :
         {0x9000, 0x0000, 0x6200, 0x6120, 0x6100, 0x61FF, 0x6C10, 0x6C00, 0x3C00, 0x3CA5}) {
        EXPECT_NO_THROW(apdu::Response(answerOf(sw), false)) << std::hex << sw;
    }
    for (const uint16_t sw : {0x9001, 0x6201, 0x0001, 0x6283, 0x6310, 0x6B01}) {
        EXPECT_FALSE(apdu::passes(sw)) << std::hex << sw;
    }
}

TEST_F(ApduResponse, RawKeepsFailingAnswersAndCheckRaisesLater)
{
    const apdu::Response response({0x6A, 0x82}, true);
    EXPECT_EQ(response.getSw(), 0x6A82);
    EXPECT_THROW(response.check(), apdu::FileNotFound);
    EXPECT_NO_THROW(apdu::Response({0x90, 0x00}, true).check());
}

TEST_F(ApduResponse, RefusesAnswersWithoutStatusWord)
{
    for (const zs::Bytes& answer : {zs::Bytes{}, zs::Bytes{0x90}}) {
        for (const bool raw : {false, true}) {
            try {
                apdu::Response response(answer, raw);
                ADD_FAILURE() << answer.size() << " bytes accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Ответ APDU должен быть не менее 2 байт");
            }
        }
    }
}

TEST_F(ApduResponse, DedicatedClasses)
{
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        expectRaised<apdu::jacarta::IncorrectPin>(0x00A0, "Неверный ПИН-код", 0x00A0);
        expectRaised<PinLengthRange>(0x00A2, cpText("CP-008012"));
        expectRaised<PinBlocked>(0x00A4, cpText("CP-008030"));
        expectRaised<apdu::jacarta::WrongSign>(
            0x00C0, "Не удаётся проверить ЭП или ЭП является недействительной", 0x00C0);
        expectRaised<DeviceError>(0x6400, cpText("CP-000001"), 0x6400);
        expectRaised<AccessDenied>(0x6982, cpText("CP-008001"));
        expectRaised<KeyBlocked>(0x6983, cpText("CP-008006"));
        expectRaised<apdu::rutoken::WrongSign>(0x6996, "Неверная ЭЦП", 0x6996);
        expectRaised<apdu::CardNotFormatted>(0x69A6, "Карта еще не отформатирована", 0x69A6);
        expectRaised<FunctionCanceled>(0x69F0, cpText("CP-008011"));
        expectRaised<apdu::FileNotFound>(0x6A82, "Файл не найден или ошибка создания файла", 0x6A82);
        expectRaised<apdu::NoMemory>(0x6A84, "Не хватает места", 0x6A84);
        expectRaised<apdu::rutoken::DataNotFound>(0x6A88, "Отсутствуют необходимые данные", 0x6A88);
        expectRaised<apdu::UnknownCommand>(0x6D00, "Не найдена команда с данным INS", 0x6D00);
        expectRaised<CardIsFull>(0x6F00, cpText("CP-008031"));
        expectRaised<apdu::rutoken::CheckSumFailed>(0x6F87, "Контрольная сумма не совпадает", 0x6F87);
        expectRaised<CardIsFull>(0x9108, cpText("CP-008031"));
        expectRaised<FunctionNotImplemented>(0x9500, cpText("CP-008053"));
    }
}

TEST_F(ApduResponse, PasswordTriesFromTheStatusWord)
{
    const struct
    {
        uint16_t sw;
        int tries;
    } cases[] = {{0x6300, 16}, {0x63C1, 1}, {0x63C3, 3}, {0x63C5, 5}, {0x63CF, 15}};
    for (const auto& c : cases) {
        try {
            apdu::Response response(answerOf(c.sw), false);
            ADD_FAILURE() << std::hex << c.sw << " passed";
        } catch (const InvalidPassword& e) {
            EXPECT_EQ(e.tries(), c.tries) << std::hex << c.sw;
            EXPECT_EQ(std::string(e.what()), InvalidPassword(c.tries).what());
        }
    }
    expectRaised<KeyBlocked>(0x63C0, cpText("CP-008006"));
    // Outside the counter range: the generic device error.
    expectRaised<DeviceError>(0x63D0, cpText("CP-008027"), 0x63D0);
    expectRaised<DeviceError>(0x63BF, cpText("CP-008027"), 0x63BF);
}

TEST_F(ApduResponse, CardTextsOfPlainDeviceErrors)
{
    const struct
    {
        uint16_t sw;
        const char* text;
    } cases[] = {
        {0x0005, "Общий сбой"},
        {0x0170, "Попытка доступа к закрытой информации"},
        {0x6581, "Ошибка целостности EEPROM"},
        {0x6700, "Неверная длина данных"},
        {0x6711, "Значение Lc превышает размер коммуникационного буфера"},
        {0x6985, "Не выполнены предварительные условия"},
        {0x6999, "Ключ не найден"},
        {0x69A5, "Адрес обработчика вне заполненной части текущего раздела"},
        {0x6A86, "Неверные параметры P1-P2"},
        {0x6A95, "Несовместимость алгоритма и назначения ключа или битов назначения ключа"},
        {0x6B00, "Указано смещение за границами файла"},
        {0x6E00, "Не найдена команда с данным CLA"},
        {0x9100, "Аппаратная ошибка"},
        {0x9109, "Повреждены служебные области EEPROM"},
        {0x912C, "Совпадение случайных чисел при выработке сессионного ключа (reflection attack)"},
        {0x912F, "Ошибка выравнивания"},
        {0x9300, "Ошибка в ОС"},
    };
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        for (const auto& c : cases) {
            expectRaised<DeviceError>(c.sw, c.text, c.sw);
        }
    }
}

TEST_F(ApduResponse, UnknownStatusWordsGiveTheGenericDeviceText)
{
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        for (const uint16_t sw : {0x6A87, 0x6283, 0x6F01, 0x9111, 0x0004, 0xFFFF, 0x9501}) {
            expectRaised<DeviceError>(sw, cpText("CP-008027"), sw);
        }
    }
}

} // namespace

} // namespace tokens_responseapdu_test
