// ASN.1 decoding: message texts in Russian and English.
// clang-format off
#include "common/Messages.h"

namespace asn1 {

const Localization localization({
    {Language::RUSSIAN, {
        {"ASN1-001001", "Ошибка расшифровки ASN.1 данных"},
        {"ASN1-001002", "Время должно быть представлено в формате UTC и заканчиваться 'Z'"},
    }},
    {Language::ENGLISH, {
        {"ASN1-001001", "Error parsing ASN.1 data"},
        {"ASN1-001002", "Time value must be in universal coordinated time format and must end with 'Z'"},
    }},
});

} // namespace asn1
