// CMS and PKCS#9: message texts in Russian and English.
// clang-format off
#include "common/Messages.h"

namespace pkcs {

const Localization localization({
    {Language::RUSSIAN, {
        {"PKCS-000001", "Некорректный PKCS9 атрибут"},
        {"PKCS-000002", "Ошибка разбора контейнера CMS: %1"},
        {"PKCS-001001", "Ошибка парсинга контейнера CMS"},
        {"PKCS-001002", "Отсутствует информация о подписантах"},
        {"PKCS-001003", "Ошибка парсинга контейнера CMS enveloped"},
        {"PKCS-001004", "Отсутствует информация о получателях"},
        {"PKCS-002001", "Некорректная информация об издателе и серийном номере"},
        {"PKCS-002002", "Отсутствует хэш сообщения"},
        {"PKCS-002003", "Подпись пуста"},
        {"PKCS-002004", "Неизвестный формат подписи"},
        {"PKCS-003001", "Некорректная информация об издателе и серийном номере"},
        {"PKCS-003002", "Ошибка парсинга информации о получателе"},
        {"PKCS-004001", "Атрибут %1 с одним значением имеет несколько значений"},
        {"PKCS-004002", "Отсутствует атрибут %1"},
    }},
    {Language::ENGLISH, {
        {"PKCS-000001", "Incorrect PKCS9 attribute"},
        {"PKCS-000002", "Parsing CMS error: %1"},
        {"PKCS-001001", "Error parsing CMS sign"},
        {"PKCS-001002", "No information about signers"},
        {"PKCS-001003", "Error parsing CMS enveloped"},
        {"PKCS-001004", "No information about recipients"},
        {"PKCS-002001", "Incorrect issuer and serial number info"},
        {"PKCS-002002", "No message digest"},
        {"PKCS-002003", "Signature is empty"},
        {"PKCS-002004", "Unknown signature format"},
        {"PKCS-003001", "Incorrect issuer and serial number info"},
        {"PKCS-003002", "Error parsing recipient info"},
        {"PKCS-004001", "Single-value attribute %1 has multiple values"},
        {"PKCS-004002", "No attribute %1"},
    }},
});

} // namespace pkcs
