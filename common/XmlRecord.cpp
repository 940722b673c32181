#include "common/XmlRecord.h"

#include <algorithm>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"

void addParamToXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, std::string_view name,
                   const zs::Bytes& value)
{
    addParamToXml(document, parent, name, conv::bytes_to_hex(value));
}

void addParamToXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, std::string_view name,
                   std::string_view value)
{
    tinyxml2::XMLElement* param = document.NewElement("param");
    // VALUE first, then NAME: the order in which they are printed.
    param->SetAttribute("VALUE", std::string(value).c_str());
    param->SetAttribute("NAME", std::string(name).c_str());
    parent->InsertEndChild(param);
}

std::map<std::string, std::string> getXMLAttributes(const tinyxml2::XMLElement* element)
{
    std::map<std::string, std::string> attributes;
    if (element == nullptr) {
        return attributes;
    }
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        attributes[a->Name()] = a->Value();
    }
    return attributes;
}

void binaryToXml(const zs::Bytes& data, tinyxml2::XMLDocument& document)
{
    const auto end = std::find(data.begin(), data.end(), uint8_t{0});
    const std::string text(data.begin(), end);
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) {
        throw XMLParseError();
    }
}

tinyxml2::XMLNode* recursiveCopyXml(const tinyxml2::XMLNode* node, tinyxml2::XMLDocument& target)
{
    tinyxml2::XMLNode* copy = node->ShallowClone(&target);
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        copy->InsertEndChild(recursiveCopyXml(child, target));
    }
    return copy;
}

void addDataToXml(const zs::Bytes& data, tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr) {
        throw XMLParseError();
    }
    tinyxml2::XMLDocument record(true, tinyxml2::PRESERVE_WHITESPACE);
    binaryToXml(data, record);
    const tinyxml2::XMLElement* entry = record.FirstChildElement();
    if (entry == nullptr) {
        throw XMLParseError();
    }
    root->InsertEndChild(recursiveCopyXml(entry, document));
}
