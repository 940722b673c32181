#include "pki/Extensions.h"

#include <set>
#include <stdexcept>

#include "pki/Constants.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "pki/DerEncoding.h"

namespace {

const ObjectIdentifier EXTENSION_REQUEST_OID{"1.2.840.113549.1.9.14"};
const ObjectIdentifier KEY_USAGE_OID{"2.5.29.15"};
const ObjectIdentifier CERTIFICATE_POLICIES_OID{"2.5.29.32"};
const ObjectIdentifier BASIC_CONSTRAINTS_OID{"2.5.29.19"};
const ObjectIdentifier EXTENDED_KEY_USAGE_OID{"2.5.29.37"};
const ObjectIdentifier SUBJECT_SIGN_TOOL_OID{"1.2.643.100.111"};

constexpr int32_t MAX_KEY_USAGE = 511;

// Value of a DER BOOLEAN; any non-zero octet counts as TRUE.
bool getBoolean(const zs::Bytes& encoding)
{
    const Tlv tlv(encoding);
    if (tlv.tag() != der::TAG_BOOLEAN || tlv.valueRef().size() != 1) {
        throw Asn1DecodingError();
    }
    return tlv.valueRef()[0] != 0;
}

std::vector<ObjectIdentifier> getOids(const zs::Bytes& sequence)
{
    std::vector<ObjectIdentifier> oids;
    for (const zs::Bytes& item : der::getSequense(sequence, false)) {
        oids.push_back(der::getObjectIdentifier(item));
    }
    return oids;
}

zs::Bytes encodeOids(const std::vector<ObjectIdentifier>& oids)
{
    std::vector<zs::Bytes> items;
    for (const ObjectIdentifier& oid : oids) {
        items.push_back(der::encode(oid));
    }
    return der::encode(items);
}

void readExtension(const Extension& extension, Extensions* out)
{
    if (extension.oid == KEY_USAGE_OID) {
        out->keyUsage = der::getKeyUsage(extension.value);
        out->keyUsageCritical = extension.critical;
    } else if (extension.oid == EXTENDED_KEY_USAGE_OID) {
        out->extendedKeyUsage = getOids(extension.value);
        out->extendedKeyUsageCritical = extension.critical;
    } else if (extension.oid == CERTIFICATE_POLICIES_OID) {
        std::vector<ObjectIdentifier> policies;
        for (const zs::Bytes& info : der::getSequense(extension.value, false)) {
            policies.push_back(der::getObjectIdentifier(der::getSequense(info, false).front()));
        }
        out->certificatePolicies = std::move(policies);
        out->certificatePoliciesCritical = extension.critical;
    } else if (extension.oid == BASIC_CONSTRAINTS_OID) {
        // BasicConstraints { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }.
        const std::vector<zs::Bytes> items = der::getSequense(extension.value, true);
        out->hasBasicConstraints = true;
        out->isCA = !items.empty() && items[0][0] == der::TAG_BOOLEAN && getBoolean(items[0]);
        out->basicConstraintsCritical = extension.critical;
    } else if (extension.oid == SUBJECT_SIGN_TOOL_OID) {
        out->hasSubjectSignTool = true;
        out->subjectSignTool = der::parseString(extension.value);
    } else {
        out->otherExtensions.push_back(extension);
    }
}

} // namespace

namespace der {

zs::Bytes encode(const Extension& extension)
{
    std::vector<zs::Bytes> items{encode(extension.oid)};
    if (extension.critical) {
        items.push_back(encode(Boolean(true)));
    }
    items.push_back(encode(extension.value));
    return encode(items);
}

Extension getExtension(const zs::Bytes& encoding)
{
    const std::vector<zs::Bytes> items = getSequense(encoding, false);
    if (items.size() != 2 && items.size() != 3) {
        throw Asn1DecodingError();
    }
    Extension extension;
    extension.oid = getObjectIdentifier(items[0]);
    extension.critical = items.size() == 3 && getBoolean(items[1]);
    extension.value = getOctetString(items.back());
    return extension;
}

zs::Bytes encode(const Extensions& extensions)
{
    std::vector<zs::Bytes> list;
    if (extensions.keyUsage != 0) {
        list.push_back(encode(
            Extension{KEY_USAGE_OID, encodeKeyUsage(extensions.keyUsage), extensions.keyUsageCritical}));
    }
    if (!extensions.extendedKeyUsage.empty()) {
        list.push_back(encode(Extension{EXTENDED_KEY_USAGE_OID, encodeOids(extensions.extendedKeyUsage),
                                        extensions.extendedKeyUsageCritical}));
    }
    if (!extensions.certificatePolicies.empty()) {
        std::vector<zs::Bytes> policies;
        for (const ObjectIdentifier& oid : extensions.certificatePolicies) {
            policies.push_back(encode(std::vector<zs::Bytes>{encode(oid)}));
        }
        list.push_back(encode(
            Extension{CERTIFICATE_POLICIES_OID, encode(policies), extensions.certificatePoliciesCritical}));
    }
    if (extensions.hasBasicConstraints) {
        std::vector<zs::Bytes> constraints;
        if (extensions.isCA) {
            constraints.push_back(encode(Boolean(true)));
        }
        list.push_back(encode(
            Extension{BASIC_CONSTRAINTS_OID, encode(constraints), extensions.basicConstraintsCritical}));
    }
    if (extensions.hasSubjectSignTool) {
        list.push_back(encode(
            Extension{SUBJECT_SIGN_TOOL_OID, encode(std::string_view(extensions.subjectSignTool)), false}));
    }
    for (const Extension& other : extensions.otherExtensions) {
        list.push_back(encode(other));
    }
    // Without extensions the SEQUENCE stays empty (30 00) rather than the attribute being left out.
    const zs::Bytes attribute = encode(
        std::vector<zs::Bytes>{encode(EXTENSION_REQUEST_OID), encode(DerSet{encode(list)})});
    return Tlv(TAG_CONTEXT_0_CONSTRUCTED, attribute).data();
}

zs::Bytes encodeKeyUsage(int32_t mask)
{
    if (mask < 1 || mask > MAX_KEY_USAGE) {
        zs::Logger("der::encodeKeyUsage").error(mask == 0 ? "No key usage" : "Key usage out of range");
        throw std::invalid_argument(x509::localization.text("X509-001001"));
    }
    if (mask == key_usage::DECIPHER_ONLY) {
        return {TAG_BIT_STRING, 0x03, 0x07, 0x00, 0x80};
    }
    const bool decipherOnly = mask > key_usage::DECIPHER_ONLY;
    const uint32_t low = static_cast<uint32_t>(decipherOnly ? mask - key_usage::DECIPHER_ONLY : mask);
    uint8_t first = 0;
    for (int n = 0; n < 8; ++n) {
        if (low & (1u << n)) {
            first |= static_cast<uint8_t>(0x80u >> n);
        }
    }
    if (decipherOnly) {
        return {TAG_BIT_STRING, 0x03, 0x07, first, 0x80};
    }
    uint8_t unused = 0;
    while (!(first & (1u << unused))) {
        ++unused;
    }
    return {TAG_BIT_STRING, 0x02, unused, first};
}

int32_t getKeyUsage(const zs::Bytes& encoding)
{
    const Tlv tlv(encoding);
    const zs::Bytes& v = tlv.valueRef();
    if (tlv.tag() != TAG_BIT_STRING || v.empty()) {
        zs::Logger("der::getKeyUsage").error(Asn1DecodingError().what());
        throw Asn1DecodingError();
    }
    int32_t mask = 0;
    if (v.size() >= 2) {
        for (int n = 0; n < 8; ++n) {
            if (v[1] & (0x80u >> n)) {
                mask |= 1 << n;
            }
        }
    }
    // decipherOnly is the first bit of the second content byte; bits past it are outside the model.
    if (v.size() >= 3 && (v[2] & 0x80)) {
        mask |= key_usage::DECIPHER_ONLY;
    }
    return mask;
}

Extensions getRequestedExtensions(const zs::Bytes& attributes)
{
    Extensions result;
    const zs::Bytes requestType = encode(EXTENSION_REQUEST_OID);
    for (const zs::Bytes& attribute : readVector(attributes, true)) {
        const std::vector<zs::Bytes> items = getSequense(attribute, false);
        if (items[0] != requestType) {
            continue;
        }
        const DerSet values = getSet(items.back());
        // An empty Extensions SEQUENCE is what a request without extensions carries.
        for (const zs::Bytes& encoding : getSequense(*values.begin(), true)) {
            readExtension(getExtension(encoding), &result);
        }
        return result;
    }
    return result;
}

} // namespace der
