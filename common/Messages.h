#pragma once
// The eight process-wide message tables, one per component.

#include "common/Localization.h"

namespace zarmo_signer { extern const Localization localization; }
namespace cp { extern const Localization localization; }
namespace pkcs { extern const Localization localization; }
namespace x509 { extern const Localization localization; }
namespace asn1 { extern const Localization localization; }
namespace icrypto { extern const Localization localization; }
namespace capi { extern const Localization localization; }
namespace zs { extern const Localization localization; }
