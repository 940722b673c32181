// Token key records as read from the labels of token keys (format 1) and Quorra keys (format 2).
// Allowed errors: std::invalid_argument for a record too short, UnknownAlgorithm for a parameter-set
// code or algorithm index that names no algorithm. Whatever reads back must write again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "pki/AlgorithmIds.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/TokenKeyRecord.h"

namespace {

const GostParamsMap PARAMS{
    {0x10, "1.2.840.113549.1.1.1"}, {0x20, "1.2.643.2.2.35.1"},    {0x30, "1.2.643.2.2.35.2"},
    {0x40, "1.2.643.2.2.35.3"},     {0x50, "1.2.643.7.1.2.1.2.1"}, {0x60, "1.2.643.7.1.2.1.2.2"},
    {0x70, "1.2.643.7.1.2.1.1.1"},  {0x80, "1.2.643.7.1.2.1.2.3"},
};

void rewrite(const TokenKeyRecord& record)
{
    (void)record.data(TokenKeyRecord::PKCS11);
    try {
        (void)record.data(TokenKeyRecord::QUORRA);
    } catch (const UnsupportedAlgorithm&) { // RSA keys have no Quorra index
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes bytes(data, data + size);
    const bool flag = size > 0 && (data[0] & 1) != 0;
    try {
        rewrite(TokenKeyRecord(1, bytes, PARAMS, "pkcs11", flag));
    } catch (const std::invalid_argument&) {
    } catch (const UnknownAlgorithm&) {
    }
    try {
        rewrite(TokenKeyRecord(bytes, PARAMS, "quorra"));
    } catch (const std::invalid_argument&) {
    } catch (const UnknownAlgorithm&) {
    }
    try {
        rewrite(pkcs11::KeyRecord(zs::Bytes(data, data + (size < 3 ? size : 3)), bytes, PARAMS, "pkcs11",
                                  flag, !flag));
    } catch (const std::invalid_argument&) {
    } catch (const UnknownAlgorithm&) {
    }
    return 0;
}
