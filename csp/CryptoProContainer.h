#pragma once
// The key container of CryptoPro CSP, reached through the CryptoAPI layer.

class CryptoProContainer
{
public:
    // Returns when CryptoPro CSP is installed; otherwise throws CryptoProCSPLoadError.
    static void checkInstalled();
};
