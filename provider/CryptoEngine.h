#pragma once
// Crypto types: the ids that tag every key store, key and digest engine; their display names, the
// chip text of the token ids, the key-store types that serve them, the digest and signature
// algorithms each supports, and the container listing of the CryptoAPI key-store types.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pki/AlgorithmId.h"
#include "pki/AlgorithmIds.h"
#include "provider/KeyStoreType.h"
#include "provider/Package.h"

class UnsupportedCryptoType;

namespace crypto {

inline constexpr std::string_view CRYPTO_PRO_CSP = "cryptopro";
inline constexpr std::string_view SIGNAL_COM_CSP = "signalcom";
inline constexpr std::string_view MICROSOFT_CSP = "microsoft";
inline constexpr std::string_view VIP_NET_CSP = "vipnet";
inline constexpr std::string_view MESSAGE_PRO = "messagepro";
inline constexpr std::string_view RUTOKEN_2 = "rutoken_2";
inline constexpr std::string_view RUTOKEN_2100 = "rutoken_2100";
inline constexpr std::string_view RUTOKEN_3000 = "rutoken_3000";
inline constexpr std::string_view RUTOKEN_3 = "rutoken_3";
inline constexpr std::string_view RUTOKEN_3220 = "rutoken_3220";
inline constexpr std::string_view ZOVED_VIZIZO = "vizizo";
inline constexpr std::string_view JACARTA_2 = "jacarta_2";
inline constexpr std::string_view CCOM33 = "ccom33";
inline constexpr std::string_view CCOM33_40_41 = "ccom33_40_41";
inline constexpr std::string_view CCOM34 = "ccom34";
inline constexpr std::string_view CCOM341 = "ccom341";
inline constexpr std::string_view CCOM35 = "ccom35";
inline constexpr std::string_view ZARMO_QUORRA = "zqt";

using NameRow = std::pair<std::string_view, std::string_view>;
using PackageRow = std::pair<std::string_view, PACKAGE>;

// Full display names (id, name), searched in this order. The names are product names and are
// not localised; "std" has an empty one.
// clang-format off
inline constexpr std::array<NameRow, 23> CRYPTO_NAMES{{
    {"cryptopro", "СКЗИ \"КриптоПро CSP\""},
    {"signalcom", "Криптопровайдер Signal-COM CSP"},
    {"microsoft", "Microsoft Enhanced RSA and AES Cryptographic Provider"},
    {"vipnet", "СКЗИ \"ViPNet CSP\""},
    {"messagepro", "СКЗИ \"Message-PRO\""},
    {"rutoken_2", "СКЗИ \"Рутокен ЭЦП 2.0\""},
    {"rutoken_2100", "СКЗИ \"Рутокен ЭЦП 2.0 2100\""},
    {"rutoken_3000", "СКЗИ \"Рутокен ЭЦП 2.0 3000\""},
    {"rutoken_3", "СКЗИ \"Рутокен ЭЦП 3.0\""},
    {"rutoken_3220", "СКЗИ \"Рутокен ЭЦП 3.0\" (вариант исполнения 5)"},
    {"vizizo", "СКЗИ \"ZO_VED K\" – \"АНГАРА\" Исп.8.1.1"},
    {"jacarta_2", "СКЗИ \"Криптотокен 2\" в составе изделия JaCarta ГОСТ"},
    {"ccom33", "СКЗИ \"Крипто-КОМ 3.3\""},
    {"ccom33_40_41", "СКЗИ \"Крипто-КОМ 3.3\""},
    {"ccom34", "СКЗИ \"Крипто-КОМ 3.4\""},
    {"ccom341", "СКЗИ \"Крипто-КОМ 3.4\" (вариант исполнения 42, 43)"},
    {"ccom35", "СКЗИ \"Крипто-КОМ 3.5\""},
    {"zqt", "Quorra ZARMO"},
    {"ccom", "СКЗИ \"Крипто-КОМ 3.2\""},
    {"crc", "ПБЗИ \"Крипто-Си 1.0\""},
    {"crc2", "ПБЗИ \"Крипто-Си\" Версия 2.0"},
    {"agava", "ПБЗИ \"Агава-С 5.0\""},
    {"std", ""},
}};
// clang-format on

// Short display names, in the same row order.
// clang-format off
inline constexpr std::array<NameRow, 23> CRYPTO_SHORT_NAMES{{
    {"cryptopro", "КриптоПро CSP"},
    {"signalcom", "Signal-COM CSP"},
    {"microsoft", "Microsoft AES"},
    {"vipnet", "ViPNet CSP"},
    {"messagepro", "Message-PRO"},
    {"rutoken_2", "Рутокен ЭЦП 2.0"},
    {"rutoken_2100", "Рутокен ЭЦП 2.0 2100"},
    {"rutoken_3000", "Рутокен ЭЦП 2.0 3000"},
    {"rutoken_3", "Рутокен ЭЦП 3.0"},
    {"rutoken_3220", "Рутокен ЭЦП 3.0 3220"},
    {"vizizo", "ZO_VED K – АНГАРА"},
    {"jacarta_2", "JaCarta ГОСТ - Криптотокен 2"},
    {"ccom33", "Крипто-КОМ 3.3"},
    {"ccom33_40_41", "Крипто-КОМ 3.3"},
    {"ccom34", "Крипто-КОМ 3.4"},
    {"ccom341", "Крипто-КОМ 3.4"},
    {"ccom35", "Крипто-КОМ 3.5"},
    {"zqt", "Quorra ZARMO"},
    {"ccom", "Крипто-КОМ 3.2"},
    {"crc", "Крипто-Си 1.0"},
    {"crc2", "Крипто-Си 2.0"},
    {"agava", "Агава-С"},
    {"std", ""},
}};
// clang-format on

// The error for an id this operation does not support, named by its display name; the empty id
// is unnamed rather than unknown. An id in no row throws UnknownCryptoType instead.
UnsupportedCryptoType unsupported(std::string_view id);

} // namespace crypto

namespace chip_types {
inline constexpr std::string_view CHIP_RUTOKEN_ECP_2 = "RUTOKEN_ECP_2";
inline constexpr std::string_view CHIP_RUTOKEN_ECP_3 = "RUTOKEN_ECP_3";
inline constexpr std::string_view CHIP_ZOVED_K = "ZOVED_K";
inline constexpr std::string_view CHIP_JACARTA_GOST = "JACARTA_GOST";
inline constexpr std::string_view CHIP_QUORRA = "QUORRA";
} // namespace chip_types

namespace crypto {

// Chip type and model number of the seven token ids ("zqt" has neither).
inline constexpr std::array<NameRow, 7> CHIP_TYPE{{
    {RUTOKEN_2, chip_types::CHIP_RUTOKEN_ECP_2},
    {RUTOKEN_2100, chip_types::CHIP_RUTOKEN_ECP_2},
    {RUTOKEN_3000, chip_types::CHIP_RUTOKEN_ECP_2},
    {RUTOKEN_3, chip_types::CHIP_RUTOKEN_ECP_3},
    {RUTOKEN_3220, chip_types::CHIP_RUTOKEN_ECP_3},
    {ZOVED_VIZIZO, chip_types::CHIP_ZOVED_K},
    {JACARTA_2, chip_types::CHIP_JACARTA_GOST},
}};

inline constexpr std::array<PackageRow, 7> PACKAGE_BY_CRYPTO{{
    {RUTOKEN_2, PACKAGE_RUTOKEN_ECP_2},
    {RUTOKEN_2100, PACKAGE_RUTOKEN_ECP_2_2100},
    {RUTOKEN_3000, PACKAGE_RUTOKEN_ECP_2_3000},
    {RUTOKEN_3, PACKAGE_RUTOKEN_ECP_3},
    {RUTOKEN_3220, PACKAGE_RUTOKEN_ECP_3_3220},
    {ZOVED_VIZIZO, PACKAGE_ZOVED_K},
    {JACARTA_2, PACKAGE_JACARTA_GOST_2},
}};

// CryptoAPI provider types and the enumeration flag of fully qualified container names.
inline constexpr uint8_t PROV_GOST_2001_DH = 75;
inline constexpr uint8_t PROV_GOST_2012_256 = 80;
inline constexpr uint8_t PROV_GOST_2012_512 = 81;
inline constexpr uint8_t PROV_VIPNET = 2;
inline constexpr uint32_t CRYPT_FQCN = 16;

// Ids are compared exactly (length and bytes): no case folding, no trimming.

// Full display name; an id in no row throws UnknownCryptoType.
std::string getName(std::string_view id);
// Short display name; an id in no row throws UnknownCryptoType.
std::string getShortName(std::string_view id);
// Throws UnknownCryptoType for an id in no row.
void checkKnown(std::string_view id);

// True for the ids that begin with the prefix (an empty prefix included).
bool hasPrefix(std::string_view id, std::string_view prefix);
// The PC/SC token ids: "vizizo", "jacarta_2" and every id beginning "rutoken_".
bool isHardwareDevice(std::string_view id);

// "<chip type>-<model number, three digits at least>", or empty for the ids without a chip type.
std::string getChipTypeByCrypto(std::string_view id);

// The key-store types that serve the id, in the order the client offers them; empty when none.
std::vector<KeyStoreType> getKeyStoreTypesByCrypto(std::string_view id);

// Names of the key containers of a CryptoAPI key-store type, after its provider's installation
// check (whose load error passes on). Types without containers throw FunctionNotImplemented.
std::vector<std::string> getContainers(KeyStoreType type);

// The digest algorithms of an id, in order; an id without a list throws UnsupportedCryptoType.
std::vector<AlgorithmId> supportedDigestAlgorithms(std::string_view id);
// The (signature algorithm, parameter-set OID) pairs of an id, in order; an id without a list
// throws UnsupportedCryptoType.
std::vector<GostParamsRow> supportedSignAlgorithms(std::string_view id);

bool isDigestAlgorithmSupported(std::string_view id, const AlgorithmId& algorithm);
bool isSignAlgorithmSupported(std::string_view id, const GostParamsRow& algorithm);

} // namespace crypto

// The chip text shown to the user: "QUORRA" and 6 give "QUORRA-006"; an empty chip type or a
// model number 0 give the empty text.
std::string makeChipTypeInfo(std::string_view chipType, uint32_t package);
