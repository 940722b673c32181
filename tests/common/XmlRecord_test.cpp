#include "common/XmlRecord.h"

#include "common/CryptoProviderErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace common_xmlrecord_test {

namespace {

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

std::string print(const tinyxml2::XMLNode* node)
{
    tinyxml2::XMLPrinter printer(nullptr, true); // compact
    node->Accept(&printer);
    return printer.CStr();
}

TEST(XmlService, AddParamWritesValueThenName)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Entry");
    document.InsertEndChild(root);
    addParamToXml(document, root, "key", zs::Bytes{0x0A, 0xBC, 0xFF});
    addParamToXml(document, root, "empty", zs::Bytes{});
    addParamToXml(document, root, "text", std::string_view("a<b&\"c"));
    addParamToXml(document, root, std::string("cut\0off", 7), std::string("x\0y", 3));
    EXPECT_EQ(print(&document),
              "<Entry><param VALUE=\"0ABCFF\" NAME=\"key\"/><param VALUE=\"\" NAME=\"empty\"/>"
              "<param VALUE=\"a&lt;b&amp;&quot;c\" NAME=\"text\"/>"
              "<param VALUE=\"x\" NAME=\"cut\"/></Entry>");
    const tinyxml2::XMLElement* text = root->FirstChildElement()->NextSiblingElement()->NextSiblingElement();
    const std::map<std::string, std::string> expected{{"NAME", "text"}, {"VALUE", "a<b&\"c"}};
    EXPECT_EQ(getXMLAttributes(text), expected);
}

TEST(XmlService, GetAttributes)
{
    tinyxml2::XMLDocument document;
    binaryToXml(bytesOf("<r><a x=\"1\" y=\"&#1055;&amp;\"/><b/></r>"), document);
    const tinyxml2::XMLElement* a = document.FirstChildElement()->FirstChildElement("a");
    const std::map<std::string, std::string> expected{{"x", "1"}, {"y", "\xD0\x9F&"}};
    EXPECT_EQ(getXMLAttributes(a), expected);
    EXPECT_TRUE(getXMLAttributes(a->NextSiblingElement()).empty());
    EXPECT_TRUE(getXMLAttributes(nullptr).empty());
}

TEST(XmlService, BinaryToXml)
{
    tinyxml2::XMLDocument document;
    zs::Bytes data = bytesOf("<Entry ALIAS=\"k\"><param VALUE=\"01\" NAME=\"n\"/></Entry>");
    data.push_back(0);
    const zs::Bytes garbage = bytesOf("<<not xml");
    data.insert(data.end(), garbage.begin(), garbage.end());
    binaryToXml(data, document);
    EXPECT_EQ(print(&document), "<Entry ALIAS=\"k\"><param VALUE=\"01\" NAME=\"n\"/></Entry>");

    binaryToXml(bytesOf("<other/>"), document); // replaces what the document held
    EXPECT_EQ(print(&document), "<other/>");

    const char* malformed[] = {"", "<a", "<a><b></a>", "<a x=\"1></a>", "text only <", "<a></a><"};
    for (const char* text : malformed) {
        EXPECT_THROW(binaryToXml(bytesOf(text), document), XMLParseError) << text;
    }
    EXPECT_THROW(binaryToXml(zs::Bytes{0, '<', 'a', '/', '>'}, document), XMLParseError);
}

TEST(XmlService, AddDataAppendsRecordsInOrder)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewElement("Container"));
    addDataToXml(bytesOf("<Entry ALIAS=\"one\" N=\"1\"><param VALUE=\"AA\" NAME=\"k\"/><x>t<y/></x></Entry>"),
                 document);
    addDataToXml(
        bytesOf(
            "<?xml version=\"1.0\"?><!-- c --><Entry ALIAS=\"two\"><param VALUE=\"BB\" NAME=\"k\"/></Entry>"),
        document);
    const std::string expected =
        "<Container><Entry ALIAS=\"one\" N=\"1\"><param VALUE=\"AA\" NAME=\"k\"/><x>t<y/></x>"
        "</Entry><Entry ALIAS=\"two\"><param VALUE=\"BB\" NAME=\"k\"/></Entry></Container>";
    EXPECT_EQ(print(&document), expected);

    // Failures leave the document as it was.
    EXPECT_THROW(addDataToXml(bytesOf("<Entry><broken></Entry>"), document), XMLParseError);
    EXPECT_THROW(addDataToXml(bytesOf("<!-- no element -->"), document), XMLParseError);
    EXPECT_THROW(addDataToXml(zs::Bytes{}, document), XMLParseError);
    EXPECT_EQ(print(&document), expected);

    tinyxml2::XMLDocument empty;
    EXPECT_THROW(addDataToXml(bytesOf("<Entry/>"), empty), XMLParseError);
    EXPECT_EQ(empty.FirstChild(), nullptr);
}

TEST(XmlService, RecursiveCopyIsDeepAndUnlinked)
{
    tinyxml2::XMLDocument source;
    binaryToXml(bytesOf("<a k=\"v\">text<!--note--><b><c z=\"1\"/></b></a>"), source);
    tinyxml2::XMLDocument target;
    tinyxml2::XMLNode* copy = recursiveCopyXml(source.FirstChildElement(), target);
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(copy->GetDocument(), &target);
    target.InsertEndChild(copy);
    source.Clear();
    EXPECT_EQ(print(&target), "<a k=\"v\">text<!--note--><b><c z=\"1\"/></b></a>");
}

} // namespace

} // namespace common_xmlrecord_test
