#include "filestore/FileKeyRecord.h"

#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "common/XmlRecord.h"
#include "filestore/CcomRecordBinding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParamsRecord.h"

namespace {

bool isCcom(std::string_view cryptoType)
{
    return cryptoType.starts_with("ccom");
}

// The attribute's value, or an empty text when the element lacks it.
std::string attribute(const std::map<std::string, std::string>& attributes, const std::string& name)
{
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
}

} // namespace

FileKeyRecord::FileKeyRecord(std::string_view path, std::string_view alias, uint16_t systemId,
                             const AlgorithmId& signAlgorithm, std::string_view algParamsOid,
                             std::string_view cryptoType, const ccom::KeyContainer& pse,
                             const zs::Bytes& privateKey)
    : KeyRecord(alias, signAlgorithm, algParamsOid, cryptoType, X509()), m_version(VERSION),
      m_systemName(std::to_string(systemId)), m_ccomKeyContainer(pse), m_privateKey(privateKey), m_path(path)
{
    setSystemId(systemId);
    setExternalId(0);
    setHasPassword(true);
    setIsChangeable(true);
}

FileKeyRecord::FileKeyRecord(const tinyxml2::XMLNode* node, std::string_view path)
    : KeyRecord("", AlgorithmId(), "", "", X509()), m_path(path)
{
    setHasPassword(true);
    setIsChangeable(true);
    const tinyxml2::XMLElement* entry = node == nullptr ? nullptr : node->ToElement();
    const auto attributes = getXMLAttributes(entry);
    setAlias(attribute(attributes, "ALIAS"));
    m_version = std::stoi(attribute(attributes, "VERSION"));
    if (entry == nullptr) {
        return;
    }
    for (const tinyxml2::XMLNode* child = entry->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const tinyxml2::XMLElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        const std::string_view name = element->Value();
        if (name == "System") {
            readSystem(element);
        } else if (name == "Crypto") {
            readCrypto(element);
        } else if (name == "Key") {
            readKey(element);
        }
    }
}

FileKeyRecord::~FileKeyRecord()
{
    zs::secureZero(&m_privateKey);
}

void FileKeyRecord::readSystem(const tinyxml2::XMLElement* element)
{
    const auto attributes = getXMLAttributes(element);
    setSystemId(static_cast<uint16_t>(std::stoi(attribute(attributes, "ID"))));
    m_systemName = attribute(attributes, "NAME");
}

void FileKeyRecord::readCrypto(const tinyxml2::XMLElement* element)
{
    setCryptoType(attribute(getXMLAttributes(element), "TYPE"));
    for (const tinyxml2::XMLElement* param = element->FirstChildElement("param"); param != nullptr;
         param = param->NextSiblingElement("param")) {
        const auto attributes = getXMLAttributes(param);
        const std::string name = attribute(attributes, "NAME");
        if (name != "MK" && name != "MASKS" && name != "KEK" && name != "RAND") {
            continue;
        }
        zs::Bytes value = conv::hex_to_bytes(attribute(attributes, "VALUE"));
        if (name == "MK") {
            m_ccomKeyContainer.setMk(value);
        } else if (name == "MASKS") {
            m_ccomKeyContainer.setMasks(value);
        } else if (name == "KEK") {
            m_ccomKeyContainer.setKek(value);
        } else {
            m_ccomKeyContainer.setRnd(value);
        }
        zs::secureZero(&value);
    }
}

void FileKeyRecord::readKey(const tinyxml2::XMLElement* element)
{
    const auto attributes = getXMLAttributes(element);
    setExternalId(std::stoull(attribute(attributes, "ID")));
    setPrivateKey(conv::hex_to_bytes(attribute(attributes, "ENCODED")));
    m_publicKeyHash = conv::hex_to_bytes(attribute(attributes, "PUBLIC_KEY_HASH"));
    for (const tinyxml2::XMLElement* algorithm = element->FirstChildElement("algorithm");
         algorithm != nullptr; algorithm = algorithm->NextSiblingElement("algorithm")) {
        const auto algorithmAttributes = getXMLAttributes(algorithm);
        setSignAlgorithm(findSignAlgorithmId(attribute(algorithmAttributes, "NAME")));
        const auto oid = algorithmAttributes.find("OID");
        if (oid != algorithmAttributes.end()) {
            setAlgParamsOid(oid->second);
        } else {
            setAlgParamsOid(Gost3410ECParams(algorithm).oid());
        }
    }
}

void FileKeyRecord::setPrivateKey(const zs::Bytes& privateKey)
{
    zs::secureZero(&m_privateKey);
    m_privateKey = privateKey;
}

tinyxml2::XMLElement* FileKeyRecord::toXML(tinyxml2::XMLDocument& document) const
{
    tinyxml2::XMLElement* entry = document.NewElement("Entry");
    entry->SetAttribute("ALIAS", alias().c_str());
    entry->SetAttribute("CREATED", zs::currentTime("%d.%m.%Y %H:%M").c_str());
    entry->SetAttribute("VERSION", m_version);

    tinyxml2::XMLElement* system = document.NewElement("System");
    system->SetAttribute("ID", static_cast<int>(systemId()));
    system->SetAttribute("NAME", m_systemName.c_str());
    entry->InsertEndChild(system);

    tinyxml2::XMLElement* crypto = document.NewElement("Crypto");
    crypto->SetAttribute("TYPE", cryptoType().c_str());
    if (isCcom(cryptoType())) {
        addParamToXml(document, crypto, "MK", m_ccomKeyContainer.mk());
        addParamToXml(document, crypto, "MASKS", m_ccomKeyContainer.masks());
        addParamToXml(document, crypto, "KEK", m_ccomKeyContainer.kek());
        addParamToXml(document, crypto, "RAND", m_ccomKeyContainer.rnd());
    }
    entry->InsertEndChild(crypto);

    tinyxml2::XMLElement* key = document.NewElement("Key");
    key->SetAttribute("ID", std::to_string(externalId()).c_str());
    key->SetAttribute("ENCODED", conv::bytes_to_hex(m_privateKey).c_str());
    if (!m_publicKeyHash.empty()) {
        key->SetAttribute("PUBLIC_KEY_HASH", conv::bytes_to_hex(m_publicKeyHash).c_str());
    }
    entry->InsertEndChild(key);
    if (signAlgorithm().empty()) {
        // A record read without an algorithm stays without one: an empty NAME could not be read back.
        return entry;
    }
    tinyxml2::XMLElement* algorithm = document.NewElement("algorithm");
    algorithm->SetAttribute("NAME", signAlgorithm().name().c_str());
    if (signAlgorithm() == GOST_R_3410_2001) {
        // Keys of this algorithm carry their curve instead of the parameter-set OID.
        Gost3410ECParams(algParamsOid()).toXml(document, algorithm);
    } else {
        algorithm->SetAttribute("OID", algParamsOid().c_str());
    }
    key->InsertEndChild(algorithm);
    return entry;
}

zs::Bytes FileKeyRecord::data() const
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.InsertFirstChild(toXML(document));
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    const char* text = printer.CStr();
    const auto size = static_cast<size_t>(printer.CStrSize()); // with the terminating zero
    zs::Bytes result(text, text + size);
    // The printed text holds the PSE parts and the key blob.
    zs::secureZero(const_cast<char*>(text), size);
    return result;
}

void FileKeyRecord::check() const
{
    KeyRecord::check();
    if (m_version <= 205) {
        throw OldVersionKeyError();
    }
    if (!isCcom(cryptoType())) {
        return;
    }
    const std::shared_ptr<CcomRecordBinding> binding = ccomRecordBinding();
    if (!binding) {
        throw CryptoComLoadError();
    }
    const std::string libraryType = binding->defaultLibraryType();
    if (m_ccomKeyContainer.empty()) {
        binding->throwPseNotInitialized();
    }
    if (cryptoType() == "ccom35" && libraryType != "ccom35") {
        throw CryptoComLoadError();
    }
}

std::shared_ptr<FileKeyRecord> fileKey(const std::shared_ptr<KeyRecord>& record)
{
    auto key = std::dynamic_pointer_cast<FileKeyRecord>(record);
    if (!key) {
        throw std::logic_error(cp::localization.text("CP-009001"));
    }
    return key;
}
