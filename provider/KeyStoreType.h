#pragma once
// Kinds of key store and of certificates a key store keeps.

#include <cstdint>

// Numbers are shared with Java and with the crypto-type registry.
enum class KeyStoreType : int32_t {
    TOKEN = 0,          // PKCS#11 or APDU token in a PC/SC reader
    FILE_KEY_STORE = 1, // protected container file
    CRYPTO_PRO = 2,     // CryptoPro CSP container
    QUORRA = 3,         // the Quorra confirmation token
    SIGNAL_COM = 4,     // Signal-COM CSP container
    KEY_FOLDER = 5,     // folder of key files
    MESSAGE_PRO = 6,    // MessagePro container
    CRYPTO_COM = 7,     // CryptoCom PSE
    VIPNET = 8,         // ViPNet CSP container
    CRYPTO_API = 9,     // routed to the CryptoAPI layer
};

// PKCS#11 certificate categories; CRL is the provider's own addition.
enum class CertType : int32_t {
    UNSPECIFIED = 0,
    USER = 1,
    AUTHORITY = 2,
    OTHER = 3,
    CRL = 4,
};
