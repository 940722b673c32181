#include "pki/Gost3410ECParamsRecord.h"

#include <array>

#include "common/Messages.h"
#include "common/XmlRecord.h"

namespace {

constexpr size_t HEX_DIGITS = 64;

struct KnownSet
{
    std::string_view oid;
    Gost3410ECParams params;
};

// The GOST R 34.10-2001 parameter sets of RFC 4357, built on first use.
const std::array<KnownSet, 4>& knownSets()
{
    static const std::array<KnownSet, 4> sets{{
        // id-GostR3410-2001-TestParamSet
        {"1.2.643.2.2.35.0",
         Gost3410ECParams("8000000000000000000000000000000000000000000000000000000000000431",
                          "0000000000000000000000000000000000000000000000000000000000000007",
                          "5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E",
                          "8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3",
                          "0000000000000000000000000000000000000000000000000000000000000002",
                          "08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8")},
        // id-GostR3410-2001-CryptoPro-A-ParamSet
        {"1.2.643.2.2.35.1",
         Gost3410ECParams("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94",
                          "00000000000000000000000000000000000000000000000000000000000000A6",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893",
                          "0000000000000000000000000000000000000000000000000000000000000001",
                          "8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14")},
        // id-GostR3410-2001-CryptoPro-B-ParamSet
        {"1.2.643.2.2.35.2",
         Gost3410ECParams("8000000000000000000000000000000000000000000000000000000000000C99",
                          "8000000000000000000000000000000000000000000000000000000000000C96",
                          "3E1AF419A269A5F866A7D3C25C3DF80AE979259373FF2B182F49D4CE7E1BBC8B",
                          "800000000000000000000000000000015F700CFFF1A624E5E497161BCC8A198F",
                          "0000000000000000000000000000000000000000000000000000000000000001",
                          "3FA8124359F96680B83D1C3EB2C070E5C545C9858D03ECFB744BF8D717717EFC")},
        // id-GostR3410-2001-CryptoPro-C-ParamSet
        {"1.2.643.2.2.35.3",
         Gost3410ECParams("9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D759B",
                          "9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D7598",
                          "000000000000000000000000000000000000000000000000000000000000805A",
                          "9B9F605F5A858107AB1EC85E6B41C8AA582CA3511EDDFB74F02F3A6598980BB9",
                          "0000000000000000000000000000000000000000000000000000000000000000",
                          "41ECE55743711A8C3CBF3783CD08C0EE4D4DC440D4641A8F366E550DFDB3BB67")},
    }};
    return sets;
}

const Gost3410ECParams& knownSet(std::string_view oid)
{
    for (const auto& set : knownSets()) {
        if (set.oid == oid) {
            return set.params;
        }
    }
    throw Gost3410ECParamsUnsupported(oid);
}

} // namespace

const char* Gost3410ECParamsUnknown::what() const noexcept
{
    return x509::localization.text("X509-003002");
}

Gost3410ECParams::Gost3410ECParams(std::string_view p, std::string_view a, std::string_view b,
                                   std::string_view q, std::string_view px, std::string_view py)
    : m_p(p), m_a(a), m_b(b), m_q(q), m_px(px), m_py(py)
{
}

Gost3410ECParams::Gost3410ECParams(std::string_view oid) : Gost3410ECParams(knownSet(oid)) {}

Gost3410ECParams::Gost3410ECParams(const tinyxml2::XMLNode* node)
{
    if (node == nullptr) {
        return;
    }
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const tinyxml2::XMLElement* element = child->ToElement();
        // Only param elements carry parameters; comments, text and other elements
        // are skipped.
        if (element == nullptr || std::string_view(element->Name()) != "param") {
            continue;
        }
        auto attributes = getXMLAttributes(element);
        const std::string& name = attributes["NAME"];
        std::string value = zs::addLeadingZeros(attributes["VALUE"], HEX_DIGITS);
        if (name == "P") {
            m_p = std::move(value);
        } else if (name == "A") {
            m_a = std::move(value);
        } else if (name == "B") {
            m_b = std::move(value);
        } else if (name == "Q") {
            m_q = std::move(value);
        } else if (name == "Px") {
            m_px = std::move(value);
        } else if (name == "Py") {
            m_py = std::move(value);
        }
    }
}

void Gost3410ECParams::toXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent) const
{
    addParamToXml(document, parent, "P", m_p);
    addParamToXml(document, parent, "A", m_a);
    addParamToXml(document, parent, "B", m_b);
    addParamToXml(document, parent, "Q", m_q);
    addParamToXml(document, parent, "Px", m_px);
    addParamToXml(document, parent, "Py", m_py);
}

bool Gost3410ECParams::isOld() const
{
    return m_b.empty() || m_px.empty() || m_py.empty();
}

std::string_view Gost3410ECParams::oid() const
{
    for (const auto& set : knownSets()) {
        if (*this == set.params) {
            return set.oid;
        }
    }
    throw Gost3410ECParamsUnknown();
}
