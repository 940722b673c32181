#pragma once
// Key-algorithm names of the MessagePro library and the GOST R 34.10 algorithm and parameter set
// each stands for.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pki/AlgorithmId.h"

namespace mespro {

inline constexpr std::string_view KEY_ALG_NAME_ECR3410_CP = "ECR3410-CP";

// Name -> (algorithm, parameter-set OID); 2001 rows carry the public-key algorithm, 2012 rows the
// signature algorithms.
const std::unordered_map<std::string_view, std::pair<AlgorithmId, std::string_view>>& gost3410AlgParams();

// The name whose algorithm and parameter set match; Gost3410ECParamsUnsupported with the OID otherwise.
std::string getAlgorithmIdByParams(const AlgorithmId& algorithm, std::string_view paramsOid);

} // namespace mespro
