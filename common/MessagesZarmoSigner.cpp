// JNI layer: message texts in Russian and English.
// clang-format off
#include "common/Messages.h"

namespace zarmo_signer {

const Localization localization({
    {Language::RUSSIAN, {
        {"ZS-001001", "Сессия не распознана или уже закрыта"},
        {"ZS-005001", "Генератор ПДСЧ не инициализирован"},
        {"ZS-006001", "Неизвестная команда"},
        {"ZS-006002", "Внутренняя ошибка"},
        {"ZS-006003", "Некорректные параметры"},
        {"ZS-006004", "Пустые данные"},
        {"ZS-008005", "Отсутствует аппаратное устройство с серийным номером \"%1\""},
        {"ZS-008006", "Устройство не найдено"},
    }},
    {Language::ENGLISH, {
        {"ZS-001001", "Session is not recognized or already closed"},
        {"ZS-005001", "The RNG generator is not initialized"},
        {"ZS-006001", "Unknown command"},
        {"ZS-006002", "Internal error"},
        {"ZS-006003", "Incorrect parameters"},
        {"ZS-006004", "Empty data"},
        {"ZS-008005", "Hardware device with serial number \"%1\" is not present"},
        {"ZS-008006", "Device not found"},
    }},
});

} // namespace zarmo_signer
