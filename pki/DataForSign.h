#pragma once
// One document of a CMS signing job and the signed attributes the caller supplies.

#include <cstdint>
#include <string>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"

struct Pkcs9Attribute {
    std::string oid;
    // ASN.1 universal tag number of the value's type.
    uint8_t tag = 0;
    std::string value;
};

struct DataForSign {
    zs::Bytes data;
    bool attached = false;
    bool computeDigest = true;
    bool includeCertificates = false;
    zs::Bytes existingCms;
    std::vector<Pkcs9Attribute> signedAttributes;
    bool addSigningTime = false;
    bool addSigningCertificate = false;
    bool addContentIdentifier = false;
    std::vector<zs::Bytes> contentReferences;
    // Content digest in place of the key's own digest when that is a SHA one; empty: the key's.
    AlgorithmId digestAlgorithm;
};
