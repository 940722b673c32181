#pragma once
// Key containers of the CryptoAPI providers.

#include <cstdint>
#include <string>
#include <vector>

namespace capi {

// Names of all key containers of the providers of these types, enumerated with the flags (16: fully
// qualified names), as UTF-8, sorted byte-wise, without repeats. A provider that cannot be opened
// contributes nothing and raises nothing.
std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes, uint32_t flags);

// Hands the CryptoAPI layer to the provider core (crypto::setCspServices). Runs when the library
// is loaded; tests that link the layer statically call it themselves.
void installServices();

} // namespace capi
