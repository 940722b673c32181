#include "pki/GostPrng.h"

#include "common/Random.h"
#include "common/StringUtils.h"
#include "pki/GostErrors.h"

Prng::Prng() : m_ctx(prng_alloc())
{
    if (m_ctx == nullptr) {
        throw icrypto::PrngError();
    }
    for (int attempt = 0; attempt < PRNG_MAX_TRIES; ++attempt) {
        zs::Bytes seed;
        try {
            seed = zs::getRandomBytes(PRNG_SEED_SIZE);
        } catch (...) {
            prng_free(m_ctx);
            throw;
        }
        const uint32_t status = prng_init(m_ctx, seed.data());
        zs::secureZero(&seed);
        if (status == GOST_OK) {
            return;
        }
        if (status != GOST_ERR_BIT_TEST) {
            break;
        }
    }
    prng_free(m_ctx);
    m_ctx = nullptr;
    throw icrypto::PrngError();
}

Prng::~Prng() { prng_free(m_ctx); }

std::vector<uint8_t> Prng::nextBytes(int n)
{
    if (m_ctx == nullptr || m_ctx->magic != PRNG_MAGIC || m_ctx->initialised != 1) {
        throw icrypto::PrngError();
    }
    std::vector<uint8_t> out(n > 0 ? static_cast<size_t>(n) : 0);
    if (prng_next_bytes(m_ctx, out.data(), n) != GOST_OK) {
        zs::secureZero(&out);
        throw icrypto::PrngError();
    }
    return out;
}
