#pragma once
// Which crypto types this machine offers now (tokens present, products installed), and the version
// text of one crypto type.

#include <string>
#include <string_view>
#include <vector>

#include "provider/DeviceDetection.h"

namespace crypto {

// Ids of the tokens present and the products installed, sorted bytewise without duplicates; with
// a non-empty filter only the ids equal to one of it. Each probe fails on its own: nothing throws.
std::vector<std::string> getAvailableCrypto(const std::vector<std::string>& allowed);

// Token ids and "zqt": the model number of the first device of the type among the stores
// (DeviceNotFound when none); "ccom..." and "cryptopro": the product's version; "messagepro": empty
// once installed; any other id: empty. Product failures pass on.
std::string getVersion(std::string_view id, const KeyStoreMap& stores);

} // namespace crypto
