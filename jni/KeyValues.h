#pragma once
// The description of a key to create, from the arguments Java gives.

#include <cstdint>
#include <string_view>

#include "provider/KeyInfo.h"

// A MessagePro container (type 6) names its key after itself, and the system id keeps the low
// 16 bits of the Java int.
KeyInfo newKeyDescription(int32_t storeType, std::string_view storeId, std::string_view alias,
                          int32_t systemId, std::string_view signAlgorithmOid, std::string_view algParamsOid);
