#pragma once
// Crypto types: the ids that tag every key store, key and digest engine, and their display names.

#include <array>
#include <string>
#include <string_view>
#include <utility>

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

// Full display name of the id, compared exactly; an id in no row throws UnknownCryptoType.
std::string getName(std::string_view id);

// The error for an id this operation does not support, named by its display name; the empty id
// is unnamed rather than unknown. An id in no row throws UnknownCryptoType instead.
UnsupportedCryptoType unsupported(std::string_view id);

} // namespace crypto
