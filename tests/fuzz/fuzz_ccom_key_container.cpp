// CryptoCom PSE container from its DER form (as a token data object holds it): only
// Asn1DecodingError may come out. A parsed container encodes back to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "filestore/CComKeyContainer.h"
#include "pki/Tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const ccom::KeyContainer container(zs::Bytes(data, data + size));
        const ccom::KeyContainer again(container.derEncoding());
        if (again != container || again.rnd() != container.rnd()) {
            std::abort();
        }
    } catch (const Asn1DecodingError&) {
    }
    return 0;
}
