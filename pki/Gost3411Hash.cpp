#include "pki/Gost3411Hash.h"

#include <algorithm>
#include <climits>

#include "pki/GostErrors.h"

namespace {

// The core takes int lengths; the digest does not depend on how the data is split.
constexpr size_t MAX_PIECE = static_cast<size_t>(INT_MAX) / 32 * 32;

} // namespace

Gost3411::Gost3411(const Gost28147Params& params, const std::vector<uint8_t>& startVector)
    : m_ctx(digest_alloc())
{
    if (m_ctx == nullptr) {
        throw icrypto::Gost3411Error();
    }
    if (startVector.size() < GOST3411_SIZE || digest_init(m_ctx, params.get(), startVector.data()) != GOST_OK) {
        digest_free(m_ctx);
        m_ctx = nullptr;
        throw icrypto::Gost3411Error();
    }
}

Gost3411::~Gost3411() { digest_free(m_ctx); }

void Gost3411::update(const std::vector<uint8_t>& data) { update(data.data(), data.size()); }

void Gost3411::update(const uint8_t* data, size_t size)
{
    if (m_ctx == nullptr || m_ctx->magic != GOST3411_MAGIC || m_ctx->initialised != 1) {
        throw icrypto::Gost3411Error();
    }
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(size - done, MAX_PIECE);
        if (digest_update(m_ctx, data + done, static_cast<int>(piece)) != GOST_OK) {
            throw icrypto::Gost3411Error();
        }
        done += piece;
    }
}

std::vector<uint8_t> Gost3411::dofinal(DigestByteOrder order)
{
    if (m_ctx == nullptr || m_ctx->magic != GOST3411_MAGIC || m_ctx->initialised != 1) {
        throw icrypto::Gost3411Error();
    }
    std::vector<uint8_t> digest(GOST3411_SIZE);
    if (digest_dofinal(m_ctx, digest.data()) != GOST_OK) {
        throw icrypto::Gost3411Error();
    }
    if (order == DigestByteOrder::LITTLE) {
        std::reverse(digest.begin(), digest.end());
    }
    return digest;
}

std::vector<uint8_t> gost3411Digest(const std::vector<uint8_t>& data)
{
    const Gost28147Params params(GOST28147_PARAMS_HASH_TEST);
    Gost3411 hash(params, std::vector<uint8_t>(GOST3411_SIZE, 0));
    hash.update(data);
    return hash.dofinal(DigestByteOrder::BIG);
}
