#pragma once
// One caller-supplied signed attribute of a CMS signature.

#include <cstdint>
#include <string>

struct Pkcs9Attribute {
    std::string oid;   // dotted OID
    uint8_t tag = 0;   // ASN.1 universal tag of the value's type
    std::string value; // the value as text
};
