// Certificates, requests and algorithms: message texts in Russian and English.
// clang-format off
#include "common/Messages.h"

namespace x509 {

const Localization localization({
    {Language::RUSSIAN, {
        {"X509-000001", "Неизвестный криптографический алгоритм"},
        {"X509-000002", "Алгоритм \"%1\" не поддерживается"},
        {"X509-000003", "Недопустимые параметры алгоритма"},
        {"X509-001001", "Ошибка парсинга PKCS #10 запроса на сертификат"},
        {"X509-001002", "Данные запроса на сертификат представлены в формате отличном от PEM"},
        {"X509-002001", "Ошибка разбора X.509 сертификата"},
        {"X509-002002", "Данные сертификата представлены в формате отличном от PEM"},
        {"X509-003001", "Не заполнены параметры алгоритма"},
        {"X509-003002", "Неизвестные параметры алгоритма"},
        {"X509-003003", "Набор параметров алгоритма %1 не поддерживается"},
        {"x509-004001", "Неизвестный тип открытого ключа"},
    }},
    {Language::ENGLISH, {
        {"X509-000001", "Unknown cryptographic algorithm"},
        {"X509-000002", "Algorithm \"%1\" is unsupported"},
        {"X509-000003", "Invalid params of algorithm"},
        {"X509-001001", "Error parsing PKCS #10 request"},
        {"X509-001002", "Certificate request data format is not PEM"},
        {"X509-002001", "Error parsing X.509 certificate"},
        {"X509-002002", "Certificate data format is not PEM"},
        {"X509-003001", "Algorithm params are empty"},
        {"X509-003002", "Unknown algorithm params"},
        {"X509-003003", "Algorithm params %1 is unsupported"},
        {"x509-004001", "Unknown public key type"},
    }},
});

} // namespace x509
