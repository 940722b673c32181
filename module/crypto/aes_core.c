#include "module/crypto/aes_core.h"

#include "pki/shacore/cpu_choice.h"

void aes_setkey_enc(aes_core* core, const uint8_t* key, uint32_t key_bits)
{
    mbedtls_aes_init(core);
    (void)mbedtls_aes_setkey_enc(core, key, key_bits);
}

void aes_setkey_dec(aes_core* core, const uint8_t* key, uint32_t key_bits)
{
    mbedtls_aes_init(core);
    (void)mbedtls_aes_setkey_dec(core, key, key_bits);
}

static void blocks_portable(const aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out,
                            size_t blocks)
{
    const int mode = direction ? MBEDTLS_AES_DECRYPT : MBEDTLS_AES_ENCRYPT;
    for (size_t b = 0; b < blocks; ++b) {
        (void)mbedtls_aes_crypt_ecb((aes_core*)core, mode, in + 16 * b, out + 16 * b);
    }
}

static void chain_portable(const aes_core* core, const uint8_t* x, uint8_t* out, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b, x = out, out += 16) {
        (void)mbedtls_aes_crypt_ecb((aes_core*)core, MBEDTLS_AES_ENCRYPT, x, out);
    }
}

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

int aes_instructions_available(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return 0;
    }
    return (c & (1u << 25)) != 0 && (d & (1u << 26)) != 0;
}

/* The schedules of mbed TLS hold the round keys as the instructions take them: the encryption keys in
 * order, the decryption keys of the equivalent inverse cipher (InvMixColumns applied) in reverse. */
#define AES_ROUNDS_8(op, last)                                                                               \
    do {                                                                                                     \
        for (int r_ = 1; r_ < rounds; ++r_) {                                                                \
            for (int j_ = 0; j_ < 8; ++j_) {                                                                 \
                x[j_] = op(x[j_], k[r_]);                                                                    \
            }                                                                                                \
        }                                                                                                    \
        for (int j_ = 0; j_ < 8; ++j_) {                                                                     \
            x[j_] = last(x[j_], k[rounds]);                                                                  \
        }                                                                                                    \
    } while (0)

#define AES_ROUNDS_1(op, last)                                                                               \
    do {                                                                                                     \
        for (int r_ = 1; r_ < rounds; ++r_) {                                                                \
            y = op(y, k[r_]);                                                                                \
        }                                                                                                    \
        y = last(y, k[rounds]);                                                                              \
    } while (0)

__attribute__((target("aes,sse2"))) static void
blocks_instructions(const aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out, size_t blocks)
{
    const int rounds = core->nr;
    __m128i k[15];
    for (int r = 0; r <= rounds; ++r) {
        k[r] = _mm_loadu_si128((const __m128i*)(core->rk + 4 * r));
    }
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i x[8];
        for (int j = 0; j < 8; ++j) {
            x[j] = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(in + 16 * j)), k[0]);
        }
        if (direction) {
            AES_ROUNDS_8(_mm_aesdec_si128, _mm_aesdeclast_si128);
        } else {
            AES_ROUNDS_8(_mm_aesenc_si128, _mm_aesenclast_si128);
        }
        for (int j = 0; j < 8; ++j) {
            _mm_storeu_si128((__m128i*)(out + 16 * j), x[j]);
        }
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i y = _mm_xor_si128(_mm_loadu_si128((const __m128i*)in), k[0]);
        if (direction) {
            AES_ROUNDS_1(_mm_aesdec_si128, _mm_aesdeclast_si128);
        } else {
            AES_ROUNDS_1(_mm_aesenc_si128, _mm_aesenclast_si128);
        }
        _mm_storeu_si128((__m128i*)out, y);
    }
}

/* The chain stays in a register from block to block. */
__attribute__((target("aes,sse2"))) static void chain_instructions(const aes_core* core, const uint8_t* x,
                                                                   uint8_t* out, size_t blocks)
{
    const int rounds = core->nr;
    __m128i k[15];
    for (int r = 0; r <= rounds; ++r) {
        k[r] = _mm_loadu_si128((const __m128i*)(core->rk + 4 * r));
    }
    __m128i y = _mm_loadu_si128((const __m128i*)x);
    for (; blocks > 0; --blocks, out += 16) {
        y = _mm_xor_si128(y, k[0]);
        AES_ROUNDS_1(_mm_aesenc_si128, _mm_aesenclast_si128);
        _mm_storeu_si128((__m128i*)out, y);
    }
}

#else

int aes_instructions_available(void)
{
    return 0;
}

static void chain_instructions(const aes_core* core, const uint8_t* x, uint8_t* out, size_t blocks)
{
    chain_portable(core, x, out, blocks);
}

static void blocks_instructions(const aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out,
                                size_t blocks)
{
    blocks_portable(core, direction, in, out, blocks);
}

#endif

static cpu_choice instructions = CPU_CHOICE_INIT(aes_instructions_available);

void aes_core_force_portable(int portable)
{
    cpu_choice_force_portable(&instructions, portable);
}

int aes_core_uses_instructions(void)
{
    return cpu_choice_extensions(&instructions);
}

void aes_blocks_crypt(const aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out,
                      size_t blocks)
{
    if (cpu_choice_extensions(&instructions)) {
        blocks_instructions(core, direction, in, out, blocks);
    } else {
        blocks_portable(core, direction, in, out, blocks);
    }
}

void aes_encrypt_chain(const aes_core* core, const uint8_t* x, uint8_t* out, size_t blocks)
{
    if (cpu_choice_extensions(&instructions)) {
        chain_instructions(core, x, out, blocks);
    } else {
        chain_portable(core, x, out, blocks);
    }
}
