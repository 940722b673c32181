#include "pki/Gost3410ECParams.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "pki/Constants.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"

namespace {

using NameTable = std::vector<std::pair<std::string_view, std::string_view>>;

const NameTable NAMES_2001{
    {"secp256r1", crypto_pro_param::SECP256R1},
    {"id-GostR3410-2001-TestParamSet", crypto_pro_param::TEST},
    {"id-GostR3410-2001-CryptoPro-A-ParamSet", crypto_pro_param::A},
    {"id-GostR3410-2001-CryptoPro-XchA-ParamSet", crypto_pro_param::XchA},
    {"id-GostR3410-2001-CryptoPro-B-ParamSet", crypto_pro_param::B},
    {"id-GostR3410-2001-CryptoPro-XchB-ParamSet", crypto_pro_param::XchB},
    {"id-GostR3410-2001-CryptoPro-C-ParamSet", crypto_pro_param::C},
};

const NameTable NAMES_2012_256{
    {"id-GostR3410-2012-256-CryptoPro-A-ParamSet", crypto_pro_param::A},
    {"id-GostR3410-2012-256-CryptoPro-XchA-ParamSet", crypto_pro_param::XchA},
    {"id-GostR3410-2012-256-CryptoPro-B-ParamSet", crypto_pro_param::B},
    {"id-GostR3410-2012-256-CryptoPro-XchB-ParamSet", crypto_pro_param::XchB},
    {"id-GostR3410-2012-256-CryptoPro-C-ParamSet", crypto_pro_param::C},
    {"id-tc26-gost-3410-12-256-paramSetA", tc26_gost_3410::paramSetA_256},
    {"id-tc26-gost-3410-12-256-paramSetB", tc26_gost_3410::paramSetB_256},
    {"id-tc26-gost-3410-12-256-paramSetC", tc26_gost_3410::paramSetC_256},
    {"id-tc26-gost-3410-12-256-paramSetD", tc26_gost_3410::paramSetD_256},
};

const NameTable NAMES_2012_512{
    {"id-tc26-gost-3410-12-512-paramSetA", tc26_gost_3410::paramSetA_512},
    {"id-tc26-gost-3410-12-512-paramSetB", tc26_gost_3410::paramSetB_512},
    {"id-tc26-gost-3410-12-512-paramSetC", tc26_gost_3410::paramSetC_512},
};

constexpr std::array<std::span<const GostParamsRow>, 3> GOST3410_COMPATIBLE_TABLE{
    GOST3410_2001_COMPATIBLE_TABLE, GOST3410_2012_256_COMPATIBLE_TABLE, GOST3410_2012_512_COMPATIBLE_TABLE};

const std::string_view KEY_256[] = {
    crypto_pro_param::TEST,        crypto_pro_param::A,           crypto_pro_param::B,
    crypto_pro_param::C,           crypto_pro_param::XchA,        crypto_pro_param::XchB,
    crypto_pro_param::SECP256R1,   tc26_gost_3410::paramSetA_256, tc26_gost_3410::paramSetB_256,
    tc26_gost_3410::paramSetC_256, tc26_gost_3410::paramSetD_256};
const std::string_view KEY_512[] = {tc26_gost_3410::paramSetA_512, tc26_gost_3410::paramSetB_512,
                                    tc26_gost_3410::paramSetC_512};

const uint8_t* findId(std::string_view oid, const std::map<uint8_t, std::string_view>& ids)
{
    for (const auto& entry : ids) {
        if (entry.second == oid) {
            return &entry.first;
        }
    }
    return nullptr;
}

} // namespace

const char* Gost3410ECParamsIncompatible::what() const noexcept
{
    return x509::localization.text("X509-000003");
}

const char* Gost3410ECParamsEmpty::what() const noexcept
{
    return x509::localization.text("X509-003001");
}

Gost3410ECParamsUnsupported::Gost3410ECParamsUnsupported(std::string_view oid)
    : m_oid(oid), m_message(zs::replace(x509::localization.text("X509-003003"), oid))
{
    if (m_oid.empty()) {
        throw Gost3410ECParamsEmpty();
    }
}

std::string gost3410ParamName(const AlgorithmId& algorithm, std::string_view oid)
{
    const NameTable* table = nullptr;
    if (isGost2001(algorithm)) {
        table = &NAMES_2001;
    } else if (isGost2012_256(algorithm)) {
        table = &NAMES_2012_256;
    } else if (isGost2012_512(algorithm)) {
        table = &NAMES_2012_512;
    }
    if (table) {
        for (const auto& [name, setOid] : *table) {
            if (setOid == oid) {
                return std::string(name);
            }
        }
    }
    return std::string(oid);
}

void checkGost3410Params(const AlgorithmId& algorithm, std::string_view oid)
{
    if (!algorithm.isGost()) {
        return;
    }
    for (const auto& table : GOST3410_COMPATIBLE_TABLE) {
        for (const auto& [id, setOid] : table) {
            if (id == algorithm && setOid == oid) {
                return;
            }
        }
    }
    throw Gost3410ECParamsIncompatible();
}

uint8_t getGost3410AlgParamsId(std::string_view oid, const std::map<uint8_t, std::string_view>& ids)
{
    std::string_view searched = oid;
    const uint8_t* found = findId(searched, ids);
    if (!found) {
        if (oid == crypto_pro_param::XchA) {
            searched = crypto_pro_param::A;
            found = findId(searched, ids);
        } else if (oid == crypto_pro_param::XchB) {
            searched = crypto_pro_param::C;
            found = findId(searched, ids);
        }
    }
    if (!found) {
        throw Gost3410ECParamsUnsupported(searched);
    }
    return *found;
}

int getKeyParamBits(std::string_view oid)
{
    for (const auto set : KEY_256) {
        if (set == oid) {
            return 256;
        }
    }
    for (const auto set : KEY_512) {
        if (set == oid) {
            return 512;
        }
    }
    throw Gost3410ECParamsUnsupported(oid);
}

int getKeyParamBits(const ObjectIdentifier& oid)
{
    return getKeyParamBits(std::string_view(oid.text()));
}
