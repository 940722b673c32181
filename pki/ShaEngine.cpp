#include "pki/ShaEngine.h"

#include <algorithm>
#include <cstring>

#include "pki/AlgorithmId.h"
#include "pki/shacore/sha_blocks.h"

namespace {

const uint32_t SHA1_IV[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
const uint32_t SHA256_IV[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};
const uint32_t SHA224_IV[8] = {
    0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u, 0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u,
};
const uint64_t SHA512_IV[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};
const uint64_t SHA384_IV[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

void store32be(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void store64be(uint8_t* p, uint64_t v)
{
    store32be(p, static_cast<uint32_t>(v >> 32));
    store32be(p + 4, static_cast<uint32_t>(v));
}

// Buffers data into the block; full blocks are compressed at once, those wholly inside the data
// straight from it. Returns the new fill position.
template <size_t BLOCK, typename Word, typename Compress>
uint8_t absorb(Word* state, uint8_t* buffer, uint8_t position, const std::vector<uint8_t>& data, Compress compress)
{
    const uint8_t* in = data.data();
    size_t size = data.size();
    if (size == 0) {
        return position;
    }
    if (position != 0) {
        const size_t take = std::min(size, BLOCK - position);
        std::memcpy(buffer + position, in, take);
        position = static_cast<uint8_t>((position + take) % BLOCK);
        in += take;
        size -= take;
        if (position != 0) {
            return position;
        }
        compress(state, buffer, 1);
    }
    if (size >= BLOCK) {
        compress(state, in, size / BLOCK);
        in += size / BLOCK * BLOCK;
        size %= BLOCK;
    }
    std::memcpy(buffer, in, size);
    return static_cast<uint8_t>(size);
}

// Pads the buffered tail with 0x80, zeros and the bit count, most significant byte first.
template <size_t BLOCK, typename Word, typename Compress>
void finish(Word* state, uint8_t* buffer, uint8_t position, uint64_t bitCount, Compress compress)
{
    constexpr size_t LENGTH_FIELD = BLOCK / 8; // 8 or 16 bytes
    std::memset(buffer + position, 0, BLOCK - position);
    buffer[position] = 0x80;
    if (BLOCK - position - 1 < LENGTH_FIELD) {
        compress(state, buffer, 1);
        std::memset(buffer, 0, BLOCK);
    }
    store64be(buffer + BLOCK - 8, bitCount);
    compress(state, buffer, 1);
}

} // namespace

const char* UnsupportedShaAlgorithm::what() const noexcept { return "Unsupported SHA algorithm"; }

std::vector<uint8_t> ShaEngine::digest(const std::vector<uint8_t>& data)
{
    init();
    update(data);
    return doFinal();
}

void Sha1::init()
{
    std::copy(SHA1_IV, SHA1_IV + 5, m_state);
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
    m_position = 0;
}

void Sha1::update(const std::vector<uint8_t>& data)
{
    m_bitCount += 8 * static_cast<uint64_t>(data.size());
    m_position = absorb<64>(m_state, m_buffer, m_position, data, sha1_blocks);
}

std::vector<uint8_t> Sha1::doFinal()
{
    finish<64>(m_state, m_buffer, m_position, m_bitCount, sha1_blocks);
    std::vector<uint8_t> out(20);
    for (int i = 0; i < 5; ++i) {
        store32be(out.data() + 4 * i, m_state[i]);
    }
    init();
    return out;
}

void Sha256::init()
{
    std::copy(SHA256_IV, SHA256_IV + 8, m_state);
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
    m_position = 0;
}

void Sha256::update(const std::vector<uint8_t>& data)
{
    m_bitCount += 8 * static_cast<uint64_t>(data.size());
    m_position = absorb<64>(m_state, m_buffer, m_position, data, sha256_blocks);
}

std::vector<uint8_t> Sha256::doFinal()
{
    finish<64>(m_state, m_buffer, m_position, m_bitCount, sha256_blocks);
    std::vector<uint8_t> out(32);
    for (int i = 0; i < 8; ++i) {
        store32be(out.data() + 4 * i, m_state[i]);
    }
    return out;
}

void Sha224::init()
{
    Sha256::init();
    std::copy(SHA224_IV, SHA224_IV + 8, m_state);
}

std::vector<uint8_t> Sha224::doFinal()
{
    std::vector<uint8_t> out = Sha256::doFinal();
    out.resize(28);
    return out;
}

void Sha512::init()
{
    std::copy(SHA512_IV, SHA512_IV + 8, m_state);
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
    m_position = 0;
}

void Sha512::update(const std::vector<uint8_t>& data)
{
    m_bitCount += 8 * static_cast<uint64_t>(data.size());
    m_position = absorb<128>(m_state, m_buffer, m_position, data, sha512_blocks);
}

std::vector<uint8_t> Sha512::doFinal()
{
    finish<128>(m_state, m_buffer, m_position, m_bitCount, sha512_blocks);
    std::vector<uint8_t> out(64);
    for (int i = 0; i < 8; ++i) {
        store64be(out.data() + 8 * i, m_state[i]);
    }
    return out;
}

void Sha384::init()
{
    Sha512::init();
    std::copy(SHA384_IV, SHA384_IV + 8, m_state);
}

std::vector<uint8_t> Sha384::doFinal()
{
    std::vector<uint8_t> out = Sha512::doFinal();
    out.resize(48);
    return out;
}

std::shared_ptr<ShaEngine> getShaEngine(std::string_view oid)
{
    if (oid == "1.3.14.3.2.26") {
        return std::make_shared<Sha1>();
    }
    if (oid == "2.16.840.1.101.3.4.2.1") {
        return std::make_shared<Sha256>();
    }
    if (oid == "2.16.840.1.101.3.4.2.2") {
        return std::make_shared<Sha384>();
    }
    if (oid == "2.16.840.1.101.3.4.2.3") {
        return std::make_shared<Sha512>();
    }
    if (oid == "2.16.840.1.101.3.4.2.4") {
        return std::make_shared<Sha224>();
    }
    throw UnsupportedShaAlgorithm();
}

std::shared_ptr<ShaEngine> getShaEngine(const AlgorithmId& algorithm) { return getShaEngine(algorithm.oid().text()); }
