#pragma once
// Folders from which the PKCS#11 modules of the tokens are loaded, as Java configures them.
// Empty means loading by the bare file name through the system search. Safe to set and read
// from any thread.

#include <string>
#include <string_view>

void setZoVedVizizoPkcs11Path(std::string_view folder);
void setRutokenPkcs11EcpPath(std::string_view folder);

std::string zoVedVizizoPkcs11Path();
std::string rutokenPkcs11EcpPath();
