#pragma once
// The CryptoAPI key stores that only the Windows build offers: Signal-COM CSP (type 4) and
// ViPNet CSP (type 8).

namespace capi {

// Registers the key-store factories of types 4 and 8. Runs when the Windows library is loaded;
// elsewhere only tests call it.
void registerWindowsStores();
// Removes them again.
void unregisterWindowsStores();

} // namespace capi
