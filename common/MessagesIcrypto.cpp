// Software cryptography: message texts in Russian and English.
// clang-format off
#include "common/Messages.h"

namespace icrypto {

const Localization localization({
    {Language::RUSSIAN, {
        {"IC-001001", "Ошибка при вычислении хеш-вектора"},
        {"IC-001002", "Ошибка шифрования в режиме гаммирования"},
        {"IC-001003", "Ошибка при выработке имитовставки"},
        {"IC-001004", "Ошибка при генерации псевдослучайных чисел"},
        {"IC-001005", "Неизвестные параметры алгоритма"},
    }},
    {Language::ENGLISH, {
        {"IC-001001", "Error calculating hash-vector"},
        {"IC-001002", "Error encrypting in gamma mode"},
        {"IC-001003", "Error producing MAC"},
        {"IC-001004", "Error generating pseudorandom numbers"},
        {"IC-001005", "Unknown algorithm params"},
    }},
});

} // namespace icrypto
