#include "provider/CryptoEngine.h"

#include <algorithm>
#include <span>

#include "common/CryptoProviderErrors.h"
#include "common/StringUtils.h"
#include "provider/CspServices.h"

namespace crypto {

namespace {

template <typename Row, size_t N> const Row* findRow(const std::array<Row, N>& table, std::string_view id)
{
    for (const auto& row : table) {
        if (row.first == id) {
            return &row;
        }
    }
    return nullptr;
}

template <size_t N> std::string_view findName(const std::array<NameRow, N>& table, std::string_view id)
{
    const NameRow* row = findRow(table, id);
    if (!row) {
        throw UnknownCryptoType();
    }
    return row->second;
}

bool isOneOf(std::string_view id, std::initializer_list<std::string_view> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void append(std::vector<GostParamsRow>& to, std::span<const GostParamsRow> rows)
{
    to.insert(to.end(), rows.begin(), rows.end());
}

std::vector<GostParamsRow> rsaPairs(bool withSha224)
{
    std::vector<GostParamsRow> rows{
        {RSA_ENCRYPTION, RSA_ENCRYPTION_OID}, {RSA_ENCRYPTION, ""}, {SHA1_WITH_RSA_ENCRYPTION, ""}};
    if (withSha224) {
        rows.emplace_back(SHA224_WITH_RSA_ENCRYPTION, "");
    }
    rows.emplace_back(SHA256_WITH_RSA_ENCRYPTION, "");
    rows.emplace_back(SHA384_WITH_RSA_ENCRYPTION, "");
    rows.emplace_back(SHA512_WITH_RSA_ENCRYPTION, "");
    return rows;
}

} // namespace

std::string getName(std::string_view id)
{
    return std::string(findName(CRYPTO_NAMES, id));
}

std::string getShortName(std::string_view id)
{
    return std::string(findName(CRYPTO_SHORT_NAMES, id));
}

void checkKnown(std::string_view id)
{
    findName(CRYPTO_SHORT_NAMES, id);
}

bool hasPrefix(std::string_view id, std::string_view prefix)
{
    return id.find(prefix) == 0;
}

bool isHardwareDevice(std::string_view id)
{
    return id == ZOVED_VIZIZO || id == JACARTA_2 || hasPrefix(id, "rutoken_");
}

std::string getChipTypeByCrypto(std::string_view id)
{
    const NameRow* chip = findRow(CHIP_TYPE, id);
    const PackageRow* package = findRow(PACKAGE_BY_CRYPTO, id);
    if (!chip || !package) {
        return {};
    }
    return makeChipTypeInfo(chip->second, package->second);
}

std::vector<KeyStoreType> getKeyStoreTypesByCrypto(std::string_view id)
{
    if (isHardwareDevice(id)) {
        return {KEY_STORE_TOKEN};
    }
    if (id == CRYPTO_PRO_CSP) {
        return {KEY_STORE_CRYPTOPRO};
    }
    if (id == ZARMO_QUORRA) {
        return {KEY_STORE_QUORRA};
    }
#if !defined(__APPLE__)
    if (hasPrefix(id, "ccom")) {
        return {KEY_STORE_CRYPTOCOM, KEY_STORE_FILE, KEY_STORE_FOLDER, KEY_STORE_QUORRA};
    }
    if (id == MESSAGE_PRO) {
        return {KEY_STORE_MESSAGEPRO};
    }
#endif
#if defined(_WIN32)
    if (id == SIGNAL_COM_CSP) {
        return {KEY_STORE_SIGNALCOM};
    }
    if (id == VIP_NET_CSP) {
        return {KEY_STORE_VIPNET};
    }
#endif
    return {};
}

std::vector<std::string> getContainers(KeyStoreType type)
{
    const std::shared_ptr<CspServices> csp = cspServices();
    switch (type) {
    case KEY_STORE_CRYPTOPRO:
        csp->checkCryptoProInstalled();
        return csp->availableContainers({PROV_GOST_2001_DH}, CRYPT_FQCN);
#if defined(_WIN32)
    case KEY_STORE_SIGNALCOM:
        csp->checkSignalComInstalled();
        return csp->availableContainers({PROV_GOST_2012_512, PROV_GOST_2012_256, PROV_GOST_2001_DH},
                                        CRYPT_FQCN);
    case KEY_STORE_VIPNET:
        csp->checkViPNetInstalled();
        return csp->vipnetContainers();
#endif
    default:
        throw FunctionNotImplemented();
    }
}

std::vector<AlgorithmId> supportedDigestAlgorithms(std::string_view id)
{
    if (isOneOf(id,
                {CRYPTO_PRO_CSP, SIGNAL_COM_CSP, MICROSOFT_CSP, VIP_NET_CSP, MESSAGE_PRO, ZARMO_QUORRA}) ||
        hasPrefix(id, "ccom")) {
        return {GOST_R_3411_1994, GOST_R_3411_2012_256, GOST_R_3411_2012_512};
    }
    if (id == ZOVED_VIZIZO || hasPrefix(id, "rutoken_")) {
        return {GOST_R_3411_2012_256, GOST_R_3411_2012_512};
    }
    if (id == JACARTA_2) {
        return {GOST_R_3411_2012_256};
    }
    throw unsupported(id);
}

std::vector<GostParamsRow> supportedSignAlgorithms(std::string_view id)
{
    std::vector<GostParamsRow> rows;
    if (isOneOf(id, {CRYPTO_PRO_CSP, MESSAGE_PRO, VIP_NET_CSP, CCOM33, CCOM33_40_41, CCOM34, ZARMO_QUORRA})) {
        append(rows, GOST3410_2001_COMPATIBLE_TABLE);
        append(rows, GOST3410_2012_256_COMPATIBLE_TABLE);
        append(rows, GOST3410_2012_512_COMPATIBLE_TABLE);
    } else if (id == SIGNAL_COM_CSP) {
        rows = {{ECR_3410_2001, crypto_pro_param::A},
                {GOST_R_3410_2001, crypto_pro_param::A},
                {GOST_R_3410_2001_GOST_R_3411_1994, crypto_pro_param::A},
                {GOST_R_3410_2012_256, crypto_pro_param::A},
                {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A},
                {GOST_R_3410_2012_512, tc26_gost_3410::paramSetA_512},
                {GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN, tc26_gost_3410::paramSetA_512}};
    } else if (id == ZOVED_VIZIZO || hasPrefix(id, "rutoken_") || id == CCOM341 || id == CCOM35) {
        append(rows, GOST3410_2012_256_COMPATIBLE_TABLE);
        append(rows, GOST3410_2012_512_COMPATIBLE_TABLE);
        if (hasPrefix(id, "rutoken_")) {
            append(rows, rsaPairs(true));
        }
    } else if (id == JACARTA_2) {
        rows = {{GOST_R_3410_2012_256, crypto_pro_param::A},
                {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A}};
    } else if (id == MICROSOFT_CSP) {
        rows = rsaPairs(false);
    } else {
        throw unsupported(id);
    }
    return rows;
}

bool isDigestAlgorithmSupported(std::string_view id, const AlgorithmId& algorithm)
{
    const std::vector<AlgorithmId> algorithms = supportedDigestAlgorithms(id);
    return std::find(algorithms.begin(), algorithms.end(), algorithm) != algorithms.end();
}

bool isSignAlgorithmSupported(std::string_view id, const GostParamsRow& algorithm)
{
    const std::vector<GostParamsRow> rows = supportedSignAlgorithms(id);
    return std::find(rows.begin(), rows.end(), algorithm) != rows.end();
}

UnsupportedCryptoType unsupported(std::string_view id)
{
    return UnsupportedCryptoType(id, id.empty() ? std::string() : getName(id));
}

} // namespace crypto

std::string makeChipTypeInfo(std::string_view chipType, uint32_t package)
{
    if (chipType.empty() || package == 0) {
        return {};
    }
    return zs::replace("%1-%2", chipType, zs::addLeadingZeros(std::to_string(package), 3));
}
