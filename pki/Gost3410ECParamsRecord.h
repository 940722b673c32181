#pragma once
// Explicit GOST R 34.10-2001 curve parameters as kept in XML key records,
// matched to the parameter-set identifiers of the four published curves.

#include <exception>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "pki/Gost3410ECParams.h"

// The curve equals none of the known parameter sets ("X509-003002", looked up
// at each what()).
class Gost3410ECParamsUnknown : public std::exception
{
public:
    const char* what() const noexcept override;
};

// Six big-endian hexadecimal numbers, stored and compared as text (exact,
// case-sensitive).
class Gost3410ECParams
{
public:
    Gost3410ECParams(std::string_view p, std::string_view a, std::string_view b, std::string_view q,
                     std::string_view px, std::string_view py);
    // The published set of a parameter-set OID 1.2.643.2.2.35.0 to 35.3; any
    // other OID throws Gost3410ECParamsUnsupported (Gost3410ECParamsEmpty for an
    // empty one).
    explicit Gost3410ECParams(std::string_view oid);
    // Reads the "param" children (NAME, VALUE) of the node; values shorter than
    // 64 digits are padded with leading zeros, missing ones stay empty.
    explicit Gost3410ECParams(const tinyxml2::XMLNode* node);

    // Appends the six parameters as "param" children of the parent.
    void toXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent) const;

    // A record written before b and the base point were kept.
    bool isOld() const;

    // OID of the known set equal to this record; Gost3410ECParamsUnknown
    // otherwise.
    std::string_view oid() const;

    bool operator==(const Gost3410ECParams& other) const = default;

    std::string p() const { return m_p; }
    std::string a() const { return m_a; }
    std::string b() const { return m_b; }
    std::string q() const { return m_q; }
    std::string px() const { return m_px; }
    std::string py() const { return m_py; }

private:
    std::string m_p;
    std::string m_a;
    std::string m_b;
    std::string m_q;
    std::string m_px;
    std::string m_py;
};
