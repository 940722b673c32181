// The verification front end over arbitrary public keys, digests and signatures. The first byte
// picks the algorithm and parameter set, the next two the digest and signature lengths (the length
// rules are exercised too); the rest, zero-padded, supplies key part 1, key part 2, digest and
// signature in that order.
// Allowed results: 0, VESTRA_E_SIGNATURE, VESTRA_E_PARAM (lengths, RSA modulus of another size),
// the public-key statuses (0x80000201, 0x80000301..0x80000303, 0x80000501..0x80000503),
// VESTRA_E_RSA_RANGE, VESTRA_E_RSA_PADDING, and VESTRA_E_RSA_MPI_PUBLIC plus a negative bignum
// error (an even modulus, for one, is refused by the bignum layer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "module/crypto/eds.h"
#include "module/crypto/vestra_api.h"

namespace {

struct Row
{
    int32_t alg, param, key1, key2;
};

const Row kRows[] = {{6, 9, 128, 0},   {6, 11, 128, 0},  {7, 18, 32, 32},  {7, 21, 32, 32},  {8, 24, 64, 64},
                     {8, 31, 64, 64},  {22, 32, 72, 72}, {22, 34, 72, 72}, {22, 35, 72, 72}, {22, 36, 72, 72},
                     {22, 37, 72, 72}, {23, 46, 128, 0}, {27, 45, 256, 0}};

bool allowed(uint32_t rc)
{
    switch (rc) {
    case VESTRA_OK:
    case VESTRA_E_SIGNATURE:
    case VESTRA_E_PARAM:
    case VESTRA_E_GOST94_PUBLIC:
    case VESTRA_E_GOST_PUBLIC_X:
    case VESTRA_E_GOST_PUBLIC_Y:
    case VESTRA_E_GOST_PUBLIC_POINT:
    case VESTRA_E_ECDSA_PUBLIC_X:
    case VESTRA_E_ECDSA_PUBLIC_Y:
    case VESTRA_E_ECDSA_PUBLIC_POINT:
    case VESTRA_E_RSA_RANGE:
    case VESTRA_E_RSA_PADDING:
        return true;
    default:
        return rc <= VESTRA_E_RSA_MPI_PUBLIC && rc >= VESTRA_E_RSA_MPI_PUBLIC - 0x80;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const Row& row = kRows[data[0] % (sizeof(kRows) / sizeof(kRows[0]))];
    const int32_t digestLen = data[1] % 130;
    const int32_t sigLen = (data[2] * 2) % 300;
    std::vector<uint8_t> rest(data + 3, data + size);
    rest.resize(static_cast<size_t>(row.key1 + row.key2 + digestLen + sigLen), 0);
    const uint8_t* key1 = rest.data();
    const uint8_t* key2 = key1 + row.key1;
    const uint8_t* digest = key2 + row.key2;
    const uint8_t* sig = digest + digestLen;

    ctx_handle* ctx = eds_alloc();
    if (ctx == nullptr || eds_init(ctx, row.alg, row.param) != VESTRA_OK) {
        std::abort();
    }
    const uint32_t rc = eds_verify(ctx, key1, key2, row.key1, row.key2, digest, digestLen, sig, sigLen);
    eds_free(ctx);
    if (!allowed(rc)) {
        std::fprintf(stderr, "alg %d param %d: status 0x%08x\n", row.alg, row.param, rc);
        std::abort();
    }
    return 0;
}
