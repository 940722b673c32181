#pragma once
// CryptoAPI numbers of the system's algorithms and provider types.

#include <cstdint>

#include "csp/CryptoApiTypes.h"
#include "pki/AlgorithmId.h"

namespace capi {

// The CryptoAPI provider type: 75, 80, 81 and 2, 77, 78 (GOST R 34.10-2001, 2012-256, 2012-512 in
// two numberings), 24 (RSA).
using PROV_TYPE = uint8_t;

// CryptoAPI id of a digest; UnsupportedAlgorithm for one the CSPs do not compute here.
Dword getDigestAlgorithmId(const AlgorithmId& digest);

// CryptoAPI id of a public-key algorithm given by any of its signature ids: 0x2E23 (GOST R 34.10-2001),
// 0x2E49 (2012-256), 0x2E3D (2012-512), 0xA400 (RSA); UnsupportedAlgorithm for others.
Dword getKeyAlgorithmId(const AlgorithmId& algorithm);

// Signature algorithm of a provider type's keys; std::invalid_argument ("CAPI-000022") for an
// unknown type.
AlgorithmId signAlgorithmByProvType(PROV_TYPE type);

// Provider parameter that takes the parameter-set OID of a GOST key about to be generated;
// std::invalid_argument ("CAPI-000022") for a non-GOST type.
Dword getOidParamByProviderType(PROV_TYPE type);

} // namespace capi
