#pragma once
// File paths of the token PKCS#11 modules, formed anew at each call from the folders Java set.
// The folder text comes from the trusted client and reaches dlopen as it is; an empty folder leaves
// the bare file name to the system's library search.

#include <string>

// The system's own module of the ZO_VED K token.
std::string pkcs11Zoved();
// The vendor module of the Rutoken ECP tokens.
std::string pkcs11Rutoken();
// The vendor module of the JaCarta GOST token: always the bare file name, found by the system
// search, whatever folder Java set.
std::string pkcs11jcPKCS11();
