// Key-record XML from a container: parsing, attribute reading and appending must survive any bytes.
#include "common/CryptoProviderErrors.h"
#include "common/XmlRecord.h"
#include "pki/Gost3410ECParamsRecord.h"

#include <cstdint>
#include <cstdlib>

namespace {

void readAll(const tinyxml2::XMLElement* element, int depth)
{
    for (; element != nullptr; element = element->NextSiblingElement()) {
        (void)getXMLAttributes(element);
        // A key record's curve parameters are read from its element the same way.
        const Gost3410ECParams params(element);
        (void)params.isOld();
        try {
            (void)params.oid();
        } catch (const Gost3410ECParamsUnknown&) {
        }
        if (depth < 200) {
            readAll(element->FirstChildElement(), depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes bytes(data, data + size);
    try {
        tinyxml2::XMLDocument document;
        binaryToXml(bytes, document);
        readAll(document.FirstChildElement(), 0);
    } catch (const XMLParseError&) {
    }
    tinyxml2::XMLDocument container;
    container.InsertEndChild(container.NewElement("Container"));
    try {
        addDataToXml(bytes, container);
        addDataToXml(bytes, container);
        readAll(container.FirstChildElement(), 0);
    } catch (const XMLParseError&) {
        // The same bytes fail both times, so the failed append left the root empty.
        if (container.FirstChildElement() == nullptr ||
            container.FirstChildElement()->FirstChild() != nullptr) {
            std::abort();
        }
    }
    return 0;
}
