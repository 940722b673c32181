#pragma once
// SHA-1 and SHA-2 engines (FIPS 180-4) and the factory by digest OID.

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

class AlgorithmId;

class UnsupportedShaAlgorithm : public std::exception {
public:
    const char* what() const noexcept override;
};

class ShaEngine {
public:
    virtual ~ShaEngine() = default;
    // Loads the initial value and empties the buffer.
    virtual void init() = 0;
    virtual void update(const std::vector<uint8_t>& data) = 0;
    // Pads, finishes and returns the digest.
    virtual std::vector<uint8_t> doFinal() = 0;

    // init, update, doFinal through the virtual slots.
    std::vector<uint8_t> digest(const std::vector<uint8_t>& data);
};

// Initialises itself again after doFinal.
class Sha1 : public ShaEngine {
public:
    void init() override;
    void update(const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> doFinal() override;

private:
    uint32_t m_state[5] = {};
    uint64_t m_bitCount = 0;
    uint8_t m_buffer[64] = {};
    uint8_t m_position = 0;
};

// The SHA-2 engines stay finished after doFinal until init.
class Sha256 : public ShaEngine {
public:
    void init() override;
    void update(const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> doFinal() override;

protected:
    uint32_t m_state[8] = {};
    uint64_t m_bitCount = 0;
    uint8_t m_buffer[64] = {};
    uint8_t m_position = 0;
};

class Sha224 : public Sha256 {
public:
    void init() override;
    std::vector<uint8_t> doFinal() override;
};

class Sha512 : public ShaEngine {
public:
    void init() override;
    void update(const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> doFinal() override;

protected:
    uint64_t m_state[8] = {};
    uint64_t m_bitCount = 0; // the upper half of the 128-bit length field stays zero
    uint8_t m_buffer[128] = {};
    uint8_t m_position = 0;
};

class Sha384 : public Sha512 {
public:
    void init() override;
    std::vector<uint8_t> doFinal() override;
};

// New engine, not yet initialised, for a dotted digest OID compared as exact text:
// 1.3.14.3.2.26 SHA-1, 2.16.840.1.101.3.4.2.1 SHA-256, .2 SHA-384, .3 SHA-512, .4 SHA-224.
// Anything else throws UnsupportedShaAlgorithm.
std::shared_ptr<ShaEngine> getShaEngine(std::string_view oid);

// The same by the algorithm's identifier.
std::shared_ptr<ShaEngine> getShaEngine(const AlgorithmId& algorithm);
