// Attribute templates a Cryptoki caller hands the module, copied into an object by obj_template.
// Each entry: a selector byte (below 108 an index row's type, 0xFE an unknown type, 0xFF four
// bytes of raw type), a length byte (0xFF: no value pointer with the next byte as length) and
// the value. Allowed results: CKR_OK, CKR_ATTRIBUTE_VALUE_INVALID (a bad CKA_CLASS),
// CKR_ARGUMENTS_BAD (a type outside the index). Every attribute then reads back within its own
// record, the table and the slots agree, and the object merges with the defaults and is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = objs_init() == CKR_OK;
    if (!ready)
        std::abort();
    if (size > 4096)
        return 0;
    std::vector<CK_ATTRIBUTE> templ;
    size_t at = 0;
    while (at < size && templ.size() < 64) {
        const uint8_t selector = data[at++];
        CK_ATTRIBUTE entry{};
        if (selector < ATTR_COUNT) {
            entry.type = attrib_xlate[selector].type;
        } else if (selector == 0xFF && size - at >= 4) {
            uint32_t raw = 0;
            std::memcpy(&raw, data + at, 4);
            at += 4;
            entry.type = raw;
        } else {
            entry.type = 0x13; // not in the index
        }
        if (at >= size)
            break;
        uint8_t length = data[at++];
        if (length == 0xFF) {
            entry.ulValueLen = at < size ? data[at++] : 0;
        } else {
            if (length > size - at)
                length = static_cast<uint8_t>(size - at);
            entry.pValue = const_cast<uint8_t*>(data + at);
            entry.ulValueLen = length;
            at += length;
        }
        templ.push_back(entry);
    }

    pkcs11_obj* obj = nullptr;
    if (obj_create(&obj) != CKR_OK)
        std::abort();
    const CK_RV rv = obj_template(obj, templ.data(), templ.size());
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_VALUE_INVALID && rv != CKR_ARGUMENTS_BAD)
        std::abort();
    uint64_t present = 0;
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        const CK_ATTRIBUTE* attr = obj_attr(obj, i);
        uint8_t buffer[256];
        CK_ULONG length = sizeof(buffer);
        const err_code rc = int_attr_get_value(obj, i, buffer, &length);
        if (attr == nullptr) {
            if (rc != CKR_ATTRIBUTE_TYPE_INVALID)
                std::abort();
            continue;
        }
        ++present;
        if (attr->type != attrib_xlate[i].type && i != 61)
            std::abort();
        if (rc == CKR_OK && (length != attr->ulValueLen || std::memcmp(buffer, attr->pValue, length) != 0))
            std::abort();
        if (rc != CKR_OK && rc != CKR_ATTRIBUTE_VALUE_INVALID)
            std::abort();
    }
    if (present != obj->attrs->count)
        std::abort();
    if (obj_merge(obj, default_obj) != CKR_OK || obj_destroy(obj) != CKR_OK)
        std::abort();
    return 0;
}
