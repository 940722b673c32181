#pragma once
// Device model numbers of the tokens, shown to the user after the chip type ("RUTOKEN_ECP_2-401").

#include <cstdint>

enum PACKAGE : uint16_t {
    PACKAGE_NONE = 0,
    PACKAGE_QUORRA = 6,
    PACKAGE_ZOVED_K = 202,
    PACKAGE_JACARTA_GOST_2 = 303,
    PACKAGE_RUTOKEN_ECP_2 = 401,
    PACKAGE_RUTOKEN_ECP_2_2100 = 402,
    PACKAGE_RUTOKEN_ECP_2_3000 = 403,
    PACKAGE_RUTOKEN_ECP_3 = 501,
    PACKAGE_RUTOKEN_ECP_3_3220 = 502,
};
