#pragma once
// Folder from which the PKCS#11 module of the Quorra token is loaded; empty means loading by
// the bare file name through the system search. Safe to set and read from any thread.

#include <string>
#include <string_view>

void setQuorraPkcs11Path(std::string_view folder);
std::string quorraPkcs11Path();
