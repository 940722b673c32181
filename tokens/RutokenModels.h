#pragma once
// The Rutoken ECP models: RuToken2 under each model's crypto type, chip type and device number.

#include <string_view>

#include "tokens/RuToken2.h"

#define MORVANE_RUTOKEN_MODEL(Name)                                                                          \
    class Name : public RuToken2                                                                             \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(std::string_view readerName);                                                          \
        ~Name() override;                                                                                    \
    };

MORVANE_RUTOKEN_MODEL(RuToken2100)
MORVANE_RUTOKEN_MODEL(RuToken3000)
MORVANE_RUTOKEN_MODEL(RuToken3)
MORVANE_RUTOKEN_MODEL(RuToken3220)

#undef MORVANE_RUTOKEN_MODEL
