#pragma once
// GOST R 34.10 parameter sets: standard names, compatibility with signature algorithms, vendor
// numbering and key sizes.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "pki/AlgorithmId.h"
#include "pki/ObjectIdentifier.h"

class Gost3410ECParamsIncompatible : public std::exception
{
public:
    const char* what() const noexcept override;
};

class Gost3410ECParamsEmpty : public std::exception
{
public:
    const char* what() const noexcept override;
};

class Gost3410ECParamsUnsupported : public std::exception
{
public:
    // An empty OID throws Gost3410ECParamsEmpty instead.
    explicit Gost3410ECParamsUnsupported(std::string_view oid);
    const char* what() const noexcept override { return m_message.c_str(); }
    std::string oid() const { return m_oid; }

private:
    std::string m_oid;
    std::string m_message;
};

// The standard name of the parameter set in the algorithm's family, or the OID text itself.
std::string gost3410ParamName(const AlgorithmId& algorithm, std::string_view oid);
// Throws Gost3410ECParamsIncompatible when a GOST algorithm may not use the parameter set.
void checkGost3410Params(const AlgorithmId& algorithm, std::string_view oid);
// Smallest number that maps to the OID; the key-exchange sets fall back to the signature sets
// with the same curve (XchA to A, XchB to C).
uint8_t getGost3410AlgParamsId(std::string_view oid, const std::map<uint8_t, std::string_view>& ids);
int getKeyParamBits(std::string_view oid);
int getKeyParamBits(const ObjectIdentifier& oid);
