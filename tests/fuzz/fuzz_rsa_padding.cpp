// RSA decoding of arbitrary encryption and signature blocks under a fixed 1024-bit key
// (tests/data/rsa/k1024_65537.pem). The first input byte picks the decoder and its hash id; the
// rest, cut or zero-padded to 128 bytes, is the block EM itself: it is taken to the public exponent
// first, so the private operation gives it back and the padding checks see the fuzzer's bytes.
// Allowed results: 0 with a message that fits the capacity, VESTRA_E_RSA_RANGE (EM not below N,
// unsupported hash, OAEP padding), VESTRA_E_RSA_PADDING, VESTRA_E_SIGNATURE, VESTRA_E_BUFFER and
// VESTRA_E_BLOCK_LENGTH (OAEP with SHA-512).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/crypto/rsa.h"
#include "module/crypto/vestra_api.h"

namespace {

const char* const kN = "d8fd335d1cf60fac96b0f1d484dd5a0935b9ff5531fce6b2e557b37852f140ef"
                       "5915a717fae7914992ac4cb259450300cff5aba22b43dc1c141f04b896a15961"
                       "a416b42168706fb004d6819ca6fb5809e34326071366c113624002f423e1b9f8"
                       "b7d2cce3a92af043d7cea7fe79e40bf75c528a74bcac6f482a07200258fee10b";
const char* const kD = "1de5d55bf10f9e5d436e22040c428b935549c97aada6910af93aba49cbf3dde4"
                       "9cbbb50842d4015ac7d0e1c879305f178f8fe414362de57820f59d2ae9e65570"
                       "33a1426c53e3efacaa0441d4c7f860d26f285c9e4be3dfee9d8666a7b57bcf48"
                       "ac018fd5265f368c90723f81c0aa585b1cb0115e8f21241cf5c918f0bdb714d1";

std::vector<uint8_t> fromHex(const char* text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    }
    return out;
}

rsa_state* key()
{
    static rsa_state* state = [] {
        rsa_state* s = _rsa_alloc();
        const std::vector<uint8_t> n = fromHex(kN);
        const std::vector<uint8_t> d = fromHex(kD);
        if (s == nullptr || _rsa_init(s, 1024, 65537, d.data(), n.data()) != VESTRA_OK) {
            std::abort();
        }
        return s;
    }();
    return state;
}

bool allowed(uint32_t rc)
{
    return rc == VESTRA_OK || rc == VESTRA_E_RSA_RANGE || rc == VESTRA_E_RSA_PADDING ||
           rc == VESTRA_E_SIGNATURE || rc == VESTRA_E_BUFFER || rc == VESTRA_E_BLOCK_LENGTH;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    rsa_state* s = key();
    const uint8_t selector = data[0];
    std::vector<uint8_t> em(data + 1, data + std::min<size_t>(size, 129));
    em.resize(128, 0);
    std::vector<uint8_t> block(128);
    uint32_t rc = rsa_public(s, em.data(), block.data());
    if (rc == VESTRA_E_RSA_RANGE) {
        return 0; // EM not below N
    }
    if (rc != VESTRA_OK) {
        std::abort();
    }
    const int32_t hashId = selector % 9; // 0..8, unknown ids included
    const int32_t capacity = (selector >> 4) * 8;
    std::vector<uint8_t> out(128, 0);
    int32_t len = capacity;
    switch ((selector >> 2) % 3) {
    case 0:
        rc = _rsa_pkcs1_decrypt(s, block.data(), out.data(), &len);
        break;
    case 1:
        rc = _rsa_decrypt_oaep(s, hashId, block.data(), out.data(), &len);
        break;
    default: {
        // Verification reads EM back through the public operation: sign it raw first.
        std::vector<uint8_t> sig(128);
        if (rsa_private(s, em.data(), sig.data()) != VESTRA_OK) {
            std::abort();
        }
        rc = _rsa_pkcs1_verify(s, hashId, data + 1, static_cast<int32_t>(std::min<size_t>(size - 1, 64)),
                               sig.data());
        len = 0;
        break;
    }
    }
    // A decoded message fits the capacity it was given.
    if (!allowed(rc) || len < 0 || (rc == VESTRA_OK && len > capacity)) {
        std::abort();
    }
    return 0;
}
