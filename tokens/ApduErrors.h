/*
 * Declares the card status words as exception types, each a DeviceError subclass whose default
 * constructor passes a fixed code and Russian message. The classes are grouped into general status
 * words and per-token namespaces, so callers catch a specific condition by type. The generating
 * macro is undefined at the end of the header, so it does not leak into files that include it.
 */
#pragma once
// Card status words that callers catch by class; each carries its fixed code and text.

#include "common/CodedErrors.h"

// Each expansion defines one complete class; a name may appear only once per namespace.
#define MORVANE_APDU_ERROR(Name, Code, Text)                                                                 \
    class Name : public DeviceError                                                                          \
    {                                                                                                        \
    public:                                                                                                  \
        Name() : DeviceError(Code, Text) {}                                                                  \
    };

namespace apdu {

MORVANE_APDU_ERROR(FileNotFound, 0x6A82, "Файл не найден или ошибка создания файла")
MORVANE_APDU_ERROR(CardNotFormatted, 0x69A6, "Карта еще не отформатирована")
MORVANE_APDU_ERROR(NoMemory, 0x6A84, "Не хватает места")
MORVANE_APDU_ERROR(UnknownCommand, 0x6D00, "Не найдена команда с данным INS")

namespace jacarta {
// The jacarta and rutoken WrongSign classes are distinct types with different codes, so a catch
// must name its namespace.
MORVANE_APDU_ERROR(IncorrectPin, 0x00A0, "Неверный ПИН-код")
MORVANE_APDU_ERROR(WrongSign, 0x00C0, "Не удаётся проверить ЭП или ЭП является недействительной")
} // namespace jacarta

namespace rutoken {
MORVANE_APDU_ERROR(DataNotFound, 0x6A88, "Отсутствуют необходимые данные")
MORVANE_APDU_ERROR(CheckSumFailed, 0x6F87, "Контрольная сумма не совпадает")
MORVANE_APDU_ERROR(WrongSign, 0x6996, "Неверная ЭЦП")
} // namespace rutoken

} // namespace apdu

#undef MORVANE_APDU_ERROR
