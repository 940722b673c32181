#pragma once
// Helpers that move key records between XML trees and byte strings.

#include <map>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "common/StringUtils.h"

// Appends <param VALUE="..." NAME="..."/> to the parent: the value as upper-case hexadecimal text.
void addParamToXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, std::string_view name,
                   const zs::Bytes& value);
// The same with the value text as it is (texts end at their first zero byte).
void addParamToXml(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, std::string_view name,
                   std::string_view value);

// Every attribute of the element, name to decoded value; empty for a null element.
std::map<std::string, std::string> getXMLAttributes(const tinyxml2::XMLElement* element);

// Parses the bytes up to the first zero byte into the document, replacing its content; any parse
// error throws XMLParseError.
void binaryToXml(const zs::Bytes& data, tinyxml2::XMLDocument& document);

// Deep copy of the node made in the target document, not yet linked into it.
tinyxml2::XMLNode* recursiveCopyXml(const tinyxml2::XMLNode* node, tinyxml2::XMLDocument& target);

// Parses one serialised record and appends a copy of its first element as the last child of the
// document's first element. Text that does not parse or holds no element, or a document without an
// element, throws XMLParseError and leaves the document unchanged.
void addDataToXml(const zs::Bytes& data, tinyxml2::XMLDocument& document);
