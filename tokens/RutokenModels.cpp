#include "tokens/RutokenModels.h"

#define MORVANE_RUTOKEN_MODEL(Name, CryptoType, ChipType, Package)                                           \
    Name::Name(std::string_view readerName) : RuToken2(readerName, CryptoType, ChipType, Package) {}         \
    Name::~Name() = default;

// clang-format off
MORVANE_RUTOKEN_MODEL(RuToken2100, "rutoken_2100", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2_2100)
MORVANE_RUTOKEN_MODEL(RuToken3000, "rutoken_3000", "RUTOKEN_ECP_2", PACKAGE_RUTOKEN_ECP_2_3000)
MORVANE_RUTOKEN_MODEL(RuToken3,    "rutoken_3",    "RUTOKEN_ECP_3", PACKAGE_RUTOKEN_ECP_3)
MORVANE_RUTOKEN_MODEL(RuToken3220, "rutoken_3220", "RUTOKEN_ECP_3", PACKAGE_RUTOKEN_ECP_3_3220)
// clang-format on

#undef MORVANE_RUTOKEN_MODEL
