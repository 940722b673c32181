/*
 * Turns a library error code into an exception: three codes get their own exception types, codes
 * in a fixed table get a CryptoComError with that table's text, and any other code gets a
 * CryptoComError with a localised message. The check helpers send failed results and null handles
 * here, using the library's last error.
 */
#include "filestore/CryptoComError.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "filestore/CryptoComFunctions.h"
#include "pki/AlgorithmIds.h"

namespace ccom {

namespace {

struct FixedText
{
    int code;
    const char* text;
};

// Library codes whose message is fixed, whatever the language.
constexpr std::array<FixedText, 9> FIXED_TEXTS = {{
    {1, "Ошибка при задании параметров"},
    {4, "Генератор случайных чисел не инициализирован"},
    {6, "Ошибка генератора случайных чисел"},
    {7, "Цифровая подпись не подтверждена"},
    {13, "Неизвестный идентификатор параметров"},
    {14, "Ошибка при генерации ключа"},
    {15, "Ошибка при проверки подписи"},
    {16, "Ошибка при формировании подписи"},
    {22, "Операция прервана"},
}};

// Logs the code and message before throwing. The code is cut to 16 bits, so 65537, for example, is
// reported as 1.
[[noreturn]] void throwCoded(int code, const std::string& message)
{
    const zs::Logger logger("ccom::handleError");
    logger.result("error: " + std::to_string(code) + " message: " + message);
    throw CryptoComError(static_cast<uint16_t>(code), message);
}

} // namespace

void throwLibraryError(int code)
{
    switch (code) {
    case 3:
        throw InvalidPassword(16);
    case 9:
        throw UnknownAlgorithm();
    case 11:
        throw std::bad_alloc();
    default:
        break;
    }
    // A linear scan over nine entries. Codes 3, 9 and 11 never reach it, because the switch has
    // already thrown for them.
    for (const FixedText& entry : FIXED_TEXTS) {
        if (entry.code == code) {
            throwCoded(code, entry.text);
        }
    }
    throwCoded(code, cp::localization.get("CP-000001"));
}

void handleError()
{
    throwLibraryError(getLastError());
}

void checkResponse(RESPONSE response)
{
    if (response == 0) {
        handleError();
    }
}

namespace ctx {

void check(const void* handle)
{
    if (handle == nullptr) {
        handleError();
    }
}

PseNotInitialized::PseNotInitialized() : CryptoComError(101, cp::localization.get("CP-007001")) {}

} // namespace ctx

} // namespace ccom
