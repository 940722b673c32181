#include "pki/Gost28147Cipher.h"

#include <algorithm>
#include <climits>
#include <new>

#include "pki/GostErrors.h"

namespace {

bool valid(const gost28147_params* params)
{
    return params != nullptr && params->magic == GOST28147_PARAMS_MAGIC && params->initialised == 1;
}

// The core takes int lengths; both modes give the same result for any split, so long inputs
// go through in pieces of whole gamma blocks and whole MAC blocks.
constexpr size_t MAX_PIECE = static_cast<size_t>(INT_MAX) / 24 * 24;

} // namespace

Gost28147Params::Gost28147Params(gost28147_params_id_t id) : m_ctx(gost28147_params_alloc())
{
    if (m_ctx == nullptr) {
        throw std::bad_alloc();
    }
    if (gost28147_params_init_default(m_ctx, id) != GOST_OK) {
        gost28147_params_free(m_ctx);
        m_ctx = nullptr;
        throw icrypto::Gost28147ParamsUnknown();
    }
}

Gost28147Params::~Gost28147Params() { gost28147_params_free(m_ctx); }

Gost28147CTR::Gost28147CTR(const Gost28147Params& params, const std::vector<uint8_t>& synchro,
                           const std::vector<uint8_t>& key)
    : m_ctx(nullptr)
{
    if (synchro.size() < 8 || key.size() < 32 || !valid(params.get())) {
        throw icrypto::Gost28147CTRError();
    }
    m_ctx = ctr_alloc();
    if (m_ctx == nullptr) {
        throw icrypto::Gost28147CTRError();
    }
    if (ctr_init(m_ctx, params.get(), synchro.data(), key.data()) != GOST_OK) {
        ctr_free(m_ctx);
        m_ctx = nullptr;
        throw icrypto::Gost28147CTRError();
    }
}

Gost28147CTR::~Gost28147CTR() { ctr_free(m_ctx); }

std::vector<uint8_t> Gost28147CTR::crypt(const std::vector<uint8_t>& data)
{
    if (m_ctx == nullptr || m_ctx->magic != GOST28147_CTR_MAGIC || m_ctx->initialised != 1) {
        throw icrypto::Gost28147CTRError();
    }
    std::vector<uint8_t> out(data.size());
    size_t done = 0;
    do {
        const size_t piece = std::min(data.size() - done, MAX_PIECE);
        if (ctr_crypt(m_ctx, data.data() + done, out.data() + done, static_cast<int>(piece)) != GOST_OK) {
            throw icrypto::Gost28147CTRError();
        }
        done += piece;
    } while (done < data.size());
    return out;
}

Gost28147MAC::Gost28147MAC(const Gost28147Params& params, const std::vector<uint8_t>& key) : m_ctx(mac_alloc())
{
    if (m_ctx == nullptr) {
        throw std::bad_alloc();
    }
    if (key.size() < 32 || !valid(params.get()) || mac_init(m_ctx, params.get(), key.data()) != GOST_OK) {
        mac_free(m_ctx);
        m_ctx = nullptr;
        throw icrypto::Gost28147MACError();
    }
}

Gost28147MAC::~Gost28147MAC() { mac_free(m_ctx); }

void Gost28147MAC::update(const std::vector<uint8_t>& data)
{
    if (m_ctx == nullptr || m_ctx->magic != GOST28147_MAC_MAGIC || m_ctx->initialised != 1) {
        throw icrypto::Gost28147MACError();
    }
    for (size_t done = 0; done < data.size();) {
        const size_t piece = std::min(data.size() - done, MAX_PIECE);
        if (mac_update(m_ctx, data.data() + done, static_cast<int>(piece)) != GOST_OK) {
            throw icrypto::Gost28147MACError();
        }
        done += piece;
        m_hasData = true;
    }
}

std::vector<uint8_t> Gost28147MAC::dofinal()
{
    if (m_ctx == nullptr || m_ctx->magic != GOST28147_MAC_MAGIC || m_ctx->initialised != 1 || !m_hasData) {
        throw icrypto::Gost28147MACError();
    }
    std::vector<uint8_t> mac(4);
    if (mac_dofinal(m_ctx, mac.data()) != GOST_OK) {
        throw icrypto::Gost28147MACError();
    }
    m_hasData = false;
    return mac;
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& synchro,
                             const std::vector<uint8_t>& key)
{
    const Gost28147Params params(GOST28147_PARAMS_HASH_CRYPTOPRO);
    Gost28147CTR ctr(params, synchro, key);
    return ctr.crypt(data);
}
