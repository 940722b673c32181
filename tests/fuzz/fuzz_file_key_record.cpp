// One key record's "Entry" element as read from a container body. Allowed errors while reading:
// XMLParseError, std::invalid_argument (numbers, hexadecimal), std::out_of_range (numbers),
// UnsupportedAlgorithm, Gost3410ECParamsUnknown; while checking: the record's own refusals; while
// writing: Gost3410ECParamsUnsupported and Gost3410ECParamsEmpty (a curve key whose OID has no
// curve). A record that was written must read back with the same fields.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/XmlRecord.h"
#include "filestore/FileKeyRecord.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Gost3410ECParamsRecord.h"

namespace {

std::shared_ptr<FileKeyRecord> read(const zs::Bytes& bytes)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    binaryToXml(bytes, document);
    return std::make_shared<FileKeyRecord>(document.FirstChild(), "path");
}

void check(const FileKeyRecord& record)
{
    try {
        record.check();
    } catch (const EmptyKeyAlias&) {
    } catch (const UnknownAlgorithm&) {
    } catch (const Gost3410ECParamsEmpty&) {
    } catch (const OldVersionKeyError&) {
    } catch (const CryptoComLoadError&) {
    }
}

// Attribute text survives printing and parsing unless it holds control characters, which the
// XML library may normalise.
bool plain(const std::string& text)
{
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void same(bool equal)
{
    if (!equal) {
        std::abort();
    }
}

void roundTrip(const FileKeyRecord& record)
{
    zs::Bytes data;
    try {
        data = record.data();
    } catch (const Gost3410ECParamsUnsupported&) {
        return;
    } catch (const Gost3410ECParamsEmpty&) {
        return;
    }
    same(!data.empty() && data.back() == 0);
    const auto back = read(data);
    same(back->version() == record.version() && back->systemId() == record.systemId() &&
         back->externalId() == record.externalId() && back->privateKey() == record.privateKey() &&
         back->publicKeyHash() == record.publicKeyHash() && back->signAlgorithm() == record.signAlgorithm());
    if (plain(record.alias()) && plain(record.cryptoType()) && plain(record.algParamsOid()) &&
        plain(record.systemName())) {
        same(back->alias() == record.alias() && back->cryptoType() == record.cryptoType() &&
             back->algParamsOid() == record.algParamsOid() && back->systemName() == record.systemName());
    }
    if (record.cryptoType().starts_with("ccom")) {
        same(back->ccomKeyContainer() == record.ccomKeyContainer() &&
             back->ccomKeyContainer().rnd() == record.ccomKeyContainer().rnd());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes bytes(data, data + size);
    std::shared_ptr<FileKeyRecord> record;
    try {
        record = read(bytes);
    } catch (const XMLParseError&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const UnsupportedAlgorithm&) {
    } catch (const Gost3410ECParamsUnknown&) {
    }
    if (record) {
        check(*record);
        roundTrip(*record);
    }
    return 0;
}
