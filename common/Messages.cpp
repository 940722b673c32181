#include "common/Messages.h"

namespace {
const Localization::Messages EMPTY{{Language::RUSSIAN, {}}, {Language::ENGLISH, {}}};
} // namespace

namespace zarmo_signer {
const Localization localization({
    {Language::RUSSIAN,
     {{"ZS-001001", "Сессия не распознана или уже закрыта"},
      {"ZS-008005", "Отсутствует аппаратное устройство с серийным номером \"%1\""}}},
    {Language::ENGLISH,
     {{"ZS-001001", "Session is not recognized or already closed"},
      {"ZS-008005", "Hardware device with serial number \"%1\" is not present"}}},
});
}
namespace cp { const Localization localization(EMPTY); }
namespace pkcs { const Localization localization(EMPTY); }
namespace x509 { const Localization localization(EMPTY); }
namespace asn1 { const Localization localization(EMPTY); }
namespace icrypto { const Localization localization(EMPTY); }
namespace capi { const Localization localization(EMPTY); }
namespace zs { const Localization localization(EMPTY); }
