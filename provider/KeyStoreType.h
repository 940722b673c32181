#pragma once
// Kinds of key stores and of certificates, as the Java client numbers them.

#include <cstdint>

enum KeyStoreType : int32_t {
    KEY_STORE_TOKEN = 0,
    KEY_STORE_FILE = 1,
    KEY_STORE_CRYPTOPRO = 2,
    KEY_STORE_QUORRA = 3,
    KEY_STORE_SIGNALCOM = 4,
    KEY_STORE_FOLDER = 5,
    KEY_STORE_MESSAGEPRO = 6,
    KEY_STORE_CRYPTOCOM = 7,
    KEY_STORE_VIPNET = 8,
    KEY_STORE_CAPI = 9,
};

enum CertType : int32_t {
    CERT_UNSPECIFIED = 0,
    CERT_USER = 1,
    CERT_AUTHORITY = 2,
    CERT_OTHER = 3,
    CERT_CRL = 4,
};

// CryptoPro, Signal-COM, ViPNet and the system CSP: containers of the CryptoAPI layer.
inline bool isCryptoApiKeyStoreType(KeyStoreType type)
{
    return type == KEY_STORE_CRYPTOPRO || type == KEY_STORE_SIGNALCOM || type == KEY_STORE_VIPNET ||
           type == KEY_STORE_CAPI;
}
