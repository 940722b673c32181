#pragma once
// Registers the default CryptoCom instance as the CryptoCom probe of the crypto-type scan. Runs
// when the library is loaded; tests call it themselves.

void installCryptoComProbe();
