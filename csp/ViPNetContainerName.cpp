// ViPNet container names: the CSP's fully qualified form and the display form, and the token types.
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/StringUtils.h"
#include "csp/ViPNetContainer.h"

const std::map<std::string, std::string> VIPNET_TOKEN_NAMES = {
    {"300", "SafeNet eToken (eToken Aladdin)"},
    {"1200", "Rutoken/Rutoken S"},
    {"1250", "Rutoken ECP/Rutoken Lite"},
    {"1400", "eToken GOST/JaCarta GOST"},
    {"2300", "JCDS"},
    {"2350", "JaCarta"},
    {"2500", "ViPNet HSM"},
    {"3000", "Infotecs Software Token"},
    {"4000", "ESMART Token"},
    {"2700", "A-Key"},
    {"5000", "UEC"},
};

namespace {

constexpr std::string_view DISPLAY_MARKER = "\\\\!\\";
constexpr std::string_view CSP_MARKER = "1|2\\5|";

void replaceFirst(std::string& text, std::string_view what, std::string_view with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
}

} // namespace

std::string ViPNetContainer::makeContainerName(std::string_view name)
{
    if (name.size() < DISPLAY_MARKER.size() || name.find(DISPLAY_MARKER) == std::string_view::npos) {
        return std::string(name);
    }
    // "!", the token's display name, the two items.
    const std::vector<std::string> items = zs::splitVector(name, '\\', false, false);
    const std::string& tokenName = items.at(1);
    const std::string& first = items.at(2);
    const std::string& second = items.at(3);
    // In the CSP form a first item opening with "8|" would read back as other items: another
    // container, so such a name is not of this form.
    if (first.starts_with("8|")) {
        throw std::out_of_range("ViPNet container name: ambiguous first item");
    }
    for (const auto& [code, display] : VIPNET_TOKEN_NAMES) {
        if (display == tokenName) {
            return zs::replace("1|2\\5|%1\\17|%2\\8|%3", code, first, second);
        }
    }
    throw UnknownDevice();
}

std::string ViPNetContainer::convertContainerName(std::string_view name)
{
    if (name.size() < CSP_MARKER.size() || name.find(CSP_MARKER) == std::string_view::npos) {
        return std::string(name);
    }
    std::string text(name);
    replaceFirst(text, CSP_MARKER, "");
    replaceFirst(text, "\\17|", "\\");
    replaceFirst(text, "\\8|", "\\");
    // The code, the two items.
    const std::vector<std::string> items = zs::splitVector(text, '\\', false, false);
    const std::string& first = items.at(1);
    const std::string& second = items.at(2);
    return zs::replace("\\\\!\\%1\\%2\\%3", VIPNET_TOKEN_NAMES.at(items.at(0)), first, second);
}
