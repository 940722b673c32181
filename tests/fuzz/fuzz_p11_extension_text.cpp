// The extension pairs of the request export: the input up to its first NUL is the name, the rest
// the value text. Allowed: ERR_OK with an extension whose extnValue is DER-encodable, or
// ERR_PKIX_ARGUMENT (refused name or value) with nothing built.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "module/extensions_generator.h"
#include "module/pkix_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size > 4096)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string name = input.substr(0, cut);
    std::string value = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    value = value.substr(0, value.find('\0'));
    Extension_t* ext = nullptr;
    const err_code rc = ext_from_text(name.c_str(), value.c_str(), &ext);
    if (rc == ERR_OK) {
        uint8_t* der = nullptr;
        size_t length = 0;
        if (ext == nullptr || encode_type(&asn_DEF_Extension, ext, &der, &length) != ERR_OK)
            std::abort();
        free(der);
        ASN_STRUCT_FREE(asn_DEF_Extension, ext);
    } else if (rc != ERR_PKIX_ARGUMENT || ext != nullptr) {
        std::abort();
    }
    return 0;
}
