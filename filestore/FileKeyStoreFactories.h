#pragma once
// Registers the file key store (type 1), the key folder (type 5) and the CryptoCom PSE folder (type 7) with
// the provider core's key-store factories. Runs when the library is loaded; tests that link the layer
// statically call it themselves.

void installFileKeyStores();
