#pragma once
// GOST 28147-89 parameter sets, counter mode and MAC over the C core; failures throw icrypto errors.

#include <cstdint>
#include <vector>

#include "pki/gost28147.h"
#include "pki/gost28147_params.h"

// Expanded S-box set 0 to 7.
class Gost28147Params {
public:
    // Throws std::bad_alloc without memory, icrypto::Gost28147ParamsUnknown for an id above 7.
    explicit Gost28147Params(gost28147_params_id_t id);
    ~Gost28147Params();
    Gost28147Params(const Gost28147Params&) = delete;
    Gost28147Params& operator=(const Gost28147Params&) = delete;

    gost28147_params* get() const { return m_ctx; }

private:
    gost28147_params* m_ctx;
};

// Counter (gamma) mode; the keystream continues across crypt calls.
class Gost28147CTR {
public:
    // Synchro of at least 8 bytes and key of at least 32 (the first 8 and 32 are used), else
    // icrypto::Gost28147CTRError, as for an invalid parameter object.
    Gost28147CTR(const Gost28147Params& params, const std::vector<uint8_t>& synchro,
                 const std::vector<uint8_t>& key);
    ~Gost28147CTR();
    Gost28147CTR(const Gost28147CTR&) = delete;
    Gost28147CTR& operator=(const Gost28147CTR&) = delete;

    // Encrypts or decrypts: a new vector of the same length.
    std::vector<uint8_t> crypt(const std::vector<uint8_t>& data);

private:
    gost28147_ctr_ctx* m_ctx;
};

// 32-bit MAC (imitovstavka).
class Gost28147MAC {
public:
    // Key of at least 32 bytes (the first 32 are used), else icrypto::Gost28147MACError.
    Gost28147MAC(const Gost28147Params& params, const std::vector<uint8_t>& key);
    ~Gost28147MAC();
    Gost28147MAC(const Gost28147MAC&) = delete;
    Gost28147MAC& operator=(const Gost28147MAC&) = delete;

    void update(const std::vector<uint8_t>& data);
    // The 4-byte MAC; the object is then ready for a new message under the same key. An empty
    // message is refused with icrypto::Gost28147MACError: its MAC would be 00000000 under any key.
    std::vector<uint8_t> dofinal();

private:
    gost28147_mac_ctx* m_ctx;
    bool m_hasData = false;
};

// Counter-mode encryption of data with parameter set 6.
std::vector<uint8_t> encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& synchro,
                             const std::vector<uint8_t>& key);
