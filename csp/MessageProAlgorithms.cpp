#include "csp/MessageProAlgorithms.h"

#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"

namespace mespro {

const std::unordered_map<std::string_view, std::pair<AlgorithmId, std::string_view>>& gost3410AlgParams()
{
    static const std::unordered_map<std::string_view, std::pair<AlgorithmId, std::string_view>> table = {
        {"ECR3410", {GOST_R_3410_2001, crypto_pro_param::TEST}},
        {KEY_ALG_NAME_ECR3410_CP, {GOST_R_3410_2001, crypto_pro_param::A}},
        {"CryptoPro-GostR3410-2001-B-ParamSet", {GOST_R_3410_2001, crypto_pro_param::B}},
        {"CryptoPro-GostR3410-2001-C-ParamSet", {GOST_R_3410_2001, crypto_pro_param::C}},
        {"CryptoPro-GostR3410-2001-XchA-ParamSet", {GOST_R_3410_2001, crypto_pro_param::XchA}},
        {"CryptoPro-GostR3410-2001-XchB-ParamSet", {GOST_R_3410_2001, crypto_pro_param::XchB}},
        {"GOST3410-2012-256-A-ParamSet",
         {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A}},
        {"GOST3410-2012-256-B-ParamSet",
         {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::B}},
        {"GOST3410-2012-256-C-ParamSet",
         {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::C}},
        {"GOST3410-2012-256-XchA-ParamSet",
         {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::XchA}},
        {"GOST3410-2012-256-XchB-ParamSet",
         {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::XchB}},
        {"GOST3410-2012-512-A-ParamSet",
         {GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, tc26_gost_3410::paramSetA_512}},
        {"GOST3410-2012-512-B-ParamSet",
         {GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, tc26_gost_3410::paramSetB_512}},
    };
    return table;
}

std::string getAlgorithmIdByParams(const AlgorithmId& algorithm, std::string_view paramsOid)
{
    for (const auto& [name, entry] : gost3410AlgParams())
        if (entry.first == algorithm && entry.second == paramsOid)
            return std::string(name);
    throw Gost3410ECParamsUnsupported(paramsOid);
}

} // namespace mespro
