#include "filestore/FileKeyStoreContainer.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <tinyxml2.h>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "common/XmlRecord.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/GostPrng.h"

namespace {

constexpr size_t KEY_SIZE = 32;
constexpr size_t IV_SIZE = 8;
constexpr size_t MATERIAL_SIZE = KEY_SIZE + IV_SIZE + KEY_SIZE;
constexpr size_t MAC_SIZE = 4;
constexpr char ROOT_VERSION[] = "2.013";

// Secret bytes that are zeroised however the scope is left.
class SecretBytes
{
public:
    explicit SecretBytes(zs::Bytes bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes() { zs::secureZero(&m_bytes); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const zs::Bytes& get() const { return m_bytes; }

private:
    zs::Bytes m_bytes;
};

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool startsWith(const zs::Bytes& file, std::initializer_list<uint8_t> prefix)
{
    return file.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), file.begin());
}

zs::Bytes range(const zs::Bytes& bytes, size_t from, size_t to)
{
    return zs::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

[[noreturn]] void badFormat()
{
    throw std::invalid_argument(cp::localization.text("CP-009002"));
}

} // namespace

bool FileKeyStoreContainer::isVersion_1_1(const zs::Bytes& file)
{
    if (file.size() < 8 || file[0] != '1' || file[1] != '1') {
        return false;
    }
    if ((file[2] != 0x0D && file[2] != 0x0A) || (file[3] != 0x0A && !isDigit(file[3]))) {
        return false;
    }
    return std::all_of(file.begin() + 4, file.begin() + 8, isDigit);
}

bool FileKeyStoreContainer::isVersion_2_0_1(const zs::Bytes& file)
{
    return startsWith(file, {0x69, 0x7C, 0x0B, 0x88, 0xD3, 0x2D, 0x64, 0x9A});
}

bool FileKeyStoreContainer::isVersion_2_0_6(const zs::Bytes& file)
{
    return startsWith(file, {'v', 'M', 'K', 'S', 0x02, 0x00, 0x06, 0x00});
}

bool FileKeyStoreContainer::isVersion_2_0_13(const zs::Bytes& file)
{
    return startsWith(file, {'v', 'M', 'K', 'S', 0x02, 0x00, 0x13, 0x00});
}

bool FileKeyStoreContainer::isVersion_2_0_19(const zs::Bytes& file, std::wstring_view password)
{
    try {
        if (file.size() < KEY_BLOCK_END) {
            return false;
        }
        const FileKeyStoreShielder shielder(range(file, 0, SALT_SIZE), password);
        SecretBytes material(shielder.crypt(range(file, SALT_SIZE, KEY_BLOCK_END), DECRYPT));
        return true;
    } catch (...) {
        return false;
    }
}

void FileKeyStoreContainer::checkVersion(const zs::Bytes& file)
{
    const zs::Bytes head = range(file, 0, std::min(file.size(), KEY_BLOCK_END));
    if (isVersion_1_1(head) || isVersion_2_0_1(head) || isVersion_2_0_6(head) || isVersion_2_0_13(head)) {
        throw OldVersionFileKeyStoreError();
    }
    if (!isVersion_2_0_19(head, DEFAULT_PASS)) {
        throw NotFileKeyStoreError();
    }
}

zs::Bytes FileKeyStoreContainer::decode(const zs::Bytes& file, std::wstring_view password)
{
    if (file.size() < KEY_BLOCK_END + MAC_SIZE) {
        badFormat();
    }
    return decode(file, FileKeyStoreShielder(range(file, 0, SALT_SIZE), password));
}

zs::Bytes FileKeyStoreContainer::decode(const zs::Bytes& file, const FileKeyStoreShielder& keyBlock)
{
    if (file.size() < KEY_BLOCK_END + MAC_SIZE) {
        badFormat();
    }
    SecretBytes material(keyBlock.crypt(range(file, SALT_SIZE, KEY_BLOCK_END), DECRYPT));
    const FileKeyStoreShielder body(material.get());
    return body.crypt(range(file, KEY_BLOCK_END, file.size()), DECRYPT);
}

zs::Bytes FileKeyStoreContainer::encode(const zs::Bytes& body, std::wstring_view password)
{
    Prng prng;
    zs::Bytes file = prng.nextBytes(SALT_SIZE);
    SecretBytes material(prng.nextBytes(MATERIAL_SIZE)); // K, I, M
    const FileKeyStoreShielder keyBlock(file, password);
    const zs::Bytes block = keyBlock.crypt(material.get(), ENCRYPT);
    const FileKeyStoreShielder bodyShielder(material.get());
    const zs::Bytes cipher = bodyShielder.crypt(body, ENCRYPT);
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), cipher.begin(), cipher.end());
    return file;
}

zs::Bytes FileKeyStoreContainer::data(const KeyMap& keys, const zs::Bytes& crc2Rand)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root = document.NewElement("KeyStore");
    root->SetAttribute("VERSION", ROOT_VERSION);
    if (!crc2Rand.empty()) {
        root->SetAttribute("CRC2_RAND", conv::bytes_to_hex(crc2Rand).c_str());
    }
    document.InsertFirstChild(root);
    for (const auto& entry : keys) {
        SecretBytes record(fileKey(entry.second)->data());
        addDataToXml(record.get(), document);
    }
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    const char* text = printer.CStr();
    const auto size = static_cast<size_t>(printer.CStrSize()); // with the terminating zero
    zs::Bytes body(text, text + size);
    zs::secureZero(const_cast<char*>(text), size);
    return body;
}

FileKeyStoreContent FileKeyStoreContainer::parse(const zs::Bytes& body, std::string_view path)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    binaryToXml(body, document);
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr) {
        throw XMLParseError();
    }
    FileKeyStoreContent content;
    const auto attributes = getXMLAttributes(root);
    const auto crc2Rand = attributes.find("CRC2_RAND");
    if (crc2Rand != attributes.end()) {
        content.crc2Rand = conv::hex_to_bytes(crc2Rand->second);
    }
    for (const tinyxml2::XMLNode* child = root->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        content.records.push_back(std::make_shared<FileKeyRecord>(child, path));
    }
    return content;
}

FileKeyStoreContent FileKeyStoreContainer::read(std::string_view path)
{
    const zs::Bytes file = filesys::readFile(path, MIN_SIZE, MAX_SIZE);
    checkVersion(file);
    SecretBytes body(decode(file, DEFAULT_PASS));
    return parse(body.get(), path);
}

void FileKeyStoreContainer::write(std::string_view path, const KeyMap& keys, const zs::Bytes& crc2Rand)
{
    SecretBytes body(data(keys, crc2Rand));
    filesys::writeSecretFile(path, encode(body.get(), DEFAULT_PASS));
}
