#pragma once
// Certificate files of a PSE folder: the folder itself and its subfolders "cert" and "ca".

#include <string_view>
#include <vector>

#include "pki/X509.h"
#include "provider/KeyStoreType.h"

// The certificates of one type, the folder's own files first, then the subfolder's, each group in
// listing order; every certificate's id is its serial octets. Names by type: 1 "cert*.pem" (at least
// 8 characters), 2 "ca*.pem" (at least 6), 0 and 3 any other "*.pem" (at least 5), looked for in the
// folder and in "/cert/" (type 2: "/ca/"). A file that cannot be read or is not a certificate (PEM or
// DER) is skipped; a missing directory gives nothing. Another type throws std::invalid_argument with
// the "CP-012003" text before the disk is touched.
// The certificate a file holds, PEM or DER, with its serial octets as id; anything else throws a
// std::exception (X509ParseError or Asn1DecodingError, std::invalid_argument for a bad PEM body).
X509 certificateFromFile(const zs::Bytes& content);

std::vector<X509> findCertificatesInFolder(std::string_view folder, CertType certType);
