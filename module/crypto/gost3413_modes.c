/*
 * Runs the GOST R 34.13-2015 modes over a caller-supplied block transform f, working only in
 * caller-owned buffers. CBC, CFB and OFB keep a shift register reg of m bytes: f reads its first n
 * bytes, and each step shifts the register left and appends the new bytes at the end. CFB, OFB,
 * OFB-chained and CTR also keep a gamma buffer and *position between calls, so a message may be
 * fed in chunks of any size; *position equal to the gamma length means the gamma is used up. The
 * MAC is stateful across calls in gost3413_mac: gost3413_mac_init derives K1 and K2 and clears the
 * state, gost3413_mac_update buffers and chains blocks, and gost3413_mac_dofinal masks and
 * encrypts the last block.
 */
#include "module/crypto/gost3413_modes.h"

#include <string.h>

#include "module/crypto/vestra_api.h"

/* Each byte is read before the byte at the same index is written, so out may equal a or b; the MAC
   code relies on this when it updates mac->c in place. */
static void xor_block(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = (uint8_t)(a[i] ^ b[i]);
    }
}

/* R = LSB_{m-n}(R) || block */
static void shift_in(uint8_t* reg, uint32_t m, const uint8_t* block, uint32_t n)
{
    /* The source and destination overlap, hence memmove, and n must not exceed m. For example,
       with m = 32 and n = 16, bytes 16..31 move to 0..15 and the block fills 16..31. */
    memmove(reg, reg + n, m - n);
    memcpy(reg + m - n, block, n);
}

void gost3413_ecb(gost3413_block_fn f, const void* keys, uint32_t n, const uint8_t* in, uint8_t* out,
                  uint32_t length)
{
    /* All blocks go to f in one call, so a transform that runs blocks side by side can batch them;
       for example, 64 bytes at n = 16 is 4 blocks. */
    f(keys, in, out, length / n);
}

void gost3413_cbc(gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* reg, uint32_t m, int decrypt,
                  const uint8_t* in, uint8_t* out, uint32_t length)
{
    uint8_t t[GOST3413_MAX_BLOCK];
    uint8_t c[GOST3413_MAX_BLOCK];
    for (uint32_t done = 0; done < length; done += n) {
        if (decrypt) {
            /* The ciphertext block is copied first so that, when out equals in, it still reaches
               the register after out + done has been overwritten. */
            memcpy(c, in + done, n);
            f(keys, c, t, 1);
            xor_block(out + done, t, reg, n);
        } else {
            /* Encryption encrypts P xor MSB_n(R); decryption above undoes it as D(C) xor MSB_n(R). */
            xor_block(t, in + done, reg, n);
            f(keys, t, c, 1);
            memcpy(out + done, c, n);
        }
        /* Both directions shift in the ciphertext block. With m = 2n, block k is therefore chained
           with the ciphertext of block k - 2, and the first two blocks use the two halves of the
           initial register. */
        shift_in(reg, m, c, n);
    }
    secure_set(t, 0, sizeof(t));
}

void gost3413_cfb(gost3413_block_fn f, const void* keys, uint32_t s, uint8_t* reg, uint32_t m, uint8_t* gamma,
                  uint32_t* position, int decrypt, const uint8_t* in, uint8_t* out, uint32_t length)
{
    uint8_t c[GOST3413_MAX_BLOCK];
    uint32_t i = 0;
    while (i < length) {
        /* Makes the segment's gamma E(MSB_n(R)) from the register as it stands, before any byte of
           this segment has been shifted in. */
        if (*position == s) {
            f(keys, reg, gamma, 1);
            *position = 0;
        }
        /* The fast path runs only at a segment start with at least s bytes left. Otherwise the
           bytes go one at a time, and the call returns mid-segment with the gamma kept for the
           next call. */
        if (*position == 0 && length - i >= s) {
            /* A whole segment: the register shifts by s bytes at once. */
            if (decrypt) {
                /* This copy keeps the ciphertext for the register when out and in are the same
                   buffer. */
                memcpy(c, in + i, s);
                xor_block(out + i, c, gamma, s);
                shift_in(reg, m, c, s);
            } else {
                xor_block(out + i, in + i, gamma, s);
                /* In encryption the ciphertext to shift in is the output just written. */
                shift_in(reg, m, out + i, s);
            }
            *position = s;
            i += s;
            continue;
        }
        /* Part of a segment: the register takes the byte at once, so that after s bytes it is
         * LSB_{m-s}(R) || C as for a whole segment; the gamma stays that of the segment's start. */
        uint8_t x = in[i];
        /* Worked example with s = 4: a 6-byte call from position 0 takes one whole segment, makes
           a new gamma, then takes 2 bytes here and returns with *position 2. The next call
           continues at gamma[2]. */
        uint8_t y = (uint8_t)(x ^ gamma[(*position)++]);
        out[i++] = y;
        memmove(reg, reg + 1, m - 1);
        reg[m - 1] = decrypt ? x : y;
    }
    /* A call that ends exactly on a segment boundary makes the next gamma now, so it returns with
       *position 0. */
    if (*position == s) {
        f(keys, reg, gamma, 1);
        *position = 0;
    }
}

static void ofb_next(gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* reg, uint32_t m,
                     uint8_t* gamma, uint32_t* position)
{
    /* The new gamma is E(MSB_n(R)), and the register then takes that gamma: R = LSB_{m-n}(R) ||
       gamma. */
    f(keys, reg, gamma, 1);
    shift_in(reg, m, gamma, n);
    *position = 0;
}

/* out = in xor the key stream of `have` bytes of gamma; next() makes new gamma and sets the
 * position to 0. */
#define STREAM_LOOP(have, next)                                                                              \
    uint32_t i = 0;                                                                                          \
    while (i < length) {                                                                                     \
        if (*position == (have)) {                                                                           \
            next;                                                                                            \
        }                                                                                                    \
        if (*position == 0 && length - i >= (have)) {                                                        \
            xor_block(out + i, in + i, gamma, (have));                                                       \
            *position = (have);                                                                              \
            i += (have);                                                                                     \
            continue;                                                                                        \
        }                                                                                                    \
        out[i] = (uint8_t)(in[i] ^ gamma[(*position)++]);                                                    \
        ++i;                                                                                                 \
    }                                                                                                        \
    if (*position == (have)) {                                                                               \
        next;                                                                                                \
    }

void gost3413_ofb(gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* reg, uint32_t m, uint8_t* gamma,
                  uint32_t* position, const uint8_t* in, uint8_t* out, uint32_t length)
{
    STREAM_LOOP(n, ofb_next(f, keys, n, reg, m, gamma, position))
}

static void ofb_chain_next(gost3413_chain_fn chain, const void* keys, uint32_t n, uint32_t batch,
                           uint8_t* reg, uint8_t* gamma, uint32_t* position)
{
    /* Fills gamma with E(x), E(E(x)), … for batch blocks, starting from the register x. */
    chain(keys, reg, gamma, batch);
    /* The register takes the last block so the next batch continues the chain. For batch 4 and n =
       8, that block is at offset 24 and equals E^4 of the old register. */
    memcpy(reg, gamma + (batch - 1) * n, n);
    *position = 0;
}

void gost3413_ofb_chained(gost3413_chain_fn chain, const void* keys, uint32_t n, uint32_t batch, uint8_t* reg,
                          uint8_t* gamma, uint32_t* position, const uint8_t* in, uint8_t* out,
                          uint32_t length)
{
    STREAM_LOOP(batch * n, ofb_chain_next(chain, keys, n, batch, reg, gamma, position))
}

static uint64_t load64be(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        /* The first byte ends up most significant; for example, bytes 00 .. 00 01 load as 1. */
        v = (v << 8) | p[i];
    }
    return v;
}

static void store64be(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (uint8_t)v;
        v >>= 8;
    }
}

/* batch counter blocks, the counter advanced past them, through one call of f. The counter is one
 * (n = 8) or two 64-bit big-endian words, kept in registers while the blocks are laid out. */
static void ctr_next(gost3413_block_fn f, const void* keys, uint32_t n, uint32_t batch, uint8_t* counter,
                     uint8_t* gamma, uint32_t* position)
{
    uint8_t counters[GOST3413_MAX_BATCH * GOST3413_MAX_BLOCK];
    /* For n = 8 the whole counter is the word at offset 0. For n = 16 the low word is at offset 8
       and the high word fills the first 8 bytes. */
    const uint32_t low_at = n - 8;
    uint64_t high = n == 16 ? load64be(counter) : 0, low = load64be(counter + low_at);
    for (uint32_t b = 0; b < batch; ++b) {
        if (n == 16) {
            store64be(counters + 16 * b, high);
        }
        store64be(counters + n * b + low_at, low);
        /* When ++low wraps to 0, the comparison is 1 and carries into high; for example, low
           0xFFFFFFFFFFFFFFFF becomes 0 and high grows by 1. For n = 8 high is never stored, so the
           counter wraps modulo 2^64. */
        high += ++low == 0;
    }
    /* The counter is written back already advanced by batch, so the next call starts at the
       following block. */
    if (n == 16) {
        store64be(counter, high);
    }
    store64be(counter + low_at, low);
    f(keys, counters, gamma, batch);
    *position = 0;
}

void gost3413_ctr(gost3413_block_fn f, const void* keys, uint32_t n, uint32_t batch, uint8_t* counter,
                  uint8_t* gamma, uint32_t* position, const uint8_t* in, uint8_t* out, uint32_t length)
{
    STREAM_LOOP(batch * n, ctr_next(f, keys, n, batch, counter, gamma, position))
}

/* out = in << 1, xor B when the top bit of in was set. */
static void subkey(uint8_t* out, const uint8_t* in, uint32_t n)
{
    /* The bit shifted out of the top of the big-endian string decides whether the constant is
       folded into the last byte. */
    uint8_t carry = (uint8_t)(in[0] >> 7);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        out[i] = (uint8_t)((in[i] << 1) | (in[i + 1] >> 7));
    }
    out[n - 1] = (uint8_t)(in[n - 1] << 1);
    if (carry) {
        /* The constant is 0x1B for 8-byte blocks and 0x87 for 16-byte blocks. */
        out[n - 1] ^= n == 8 ? 0x1B : 0x87;
    }
}

void gost3413_mac_init(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n)
{
    uint8_t r[GOST3413_MAX_BLOCK] = {0};
    /* Encrypts the zero block in place; K1 and K2 below both derive from this E(0). */
    f(keys, r, r, 1);
    subkey(mac->k1, r, n);
    subkey(mac->k2, mac->k1, n);
    secure_set(r, 0, sizeof(r));
    memset(mac->c, 0, sizeof(mac->c));
    memset(mac->pending, 0, sizeof(mac->pending));
    memset(mac->buffer, 0, sizeof(mac->buffer));
    memset(mac->final_block, 0, sizeof(mac->final_block));
    mac->count = 0;
    /* first = 1 means no full block is pending yet, so nothing will be chained before a second
       block arrives. */
    mac->first = 1;
}

void gost3413_mac_update_block(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n)
{
    /* The newest full block is held back as pending so dofinal can mask it with K1 if it is the
       last one. The previously pending block is chained now as c = E(c xor pending). */
    if (!mac->first) {
        xor_block(mac->c, mac->c, mac->pending, n);
        f(keys, mac->c, mac->c, 1);
    }
    memcpy(mac->pending, mac->buffer, n);
    mac->first = 0;
    mac->count = 0;
}

void gost3413_mac_update(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n,
                         const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        mac->buffer[mac->count++] = data[i];
        /* A block is taken only when the buffer fills. A 2n-byte message therefore ends with count
           0 and its second block pending. */
        if (mac->count == n) {
            gost3413_mac_update_block(mac, f, keys, n);
        }
    }
}

void gost3413_mac_dofinal(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* out)
{
    uint8_t* fin = mac->final_block;
    /* This branch covers a message of one or more whole blocks: the last block is masked with K1
       and with the chain over the blocks before it. */
    if (mac->count == 0 && !mac->first) {
        xor_block(fin, mac->pending, mac->k1, n);
        xor_block(fin, fin, mac->c, n);
    } else {
        /* A partial last block, and the empty message, are padded with 0x80 0..0 and masked with K2. */
        uint8_t chained[GOST3413_MAX_BLOCK];
        /* The chaining works on a copy, so mac->c and pending stay unchanged as the header
           promises. */
        memcpy(chained, mac->c, n);
        if (!mac->first) {
            xor_block(chained, chained, mac->pending, n);
            f(keys, chained, chained, 1);
        }
        memset(fin, 0, n);
        memcpy(fin, mac->buffer, mac->count);
        /* A partial block is padded here. For example, n = 8 and count 3 give b0 b1 b2 80 00 00 00
           00. The empty message (first = 1, count 0) becomes 80 00 .. 00 xor K2, with no chaining. */
        fin[mac->count] = 0x80;
        xor_block(fin, fin, mac->k2, n);
        xor_block(fin, fin, chained, n);
        secure_set(chained, 0, sizeof(chained));
    }
    f(keys, fin, fin, 1);
    /* The tag is truncated to half a block: 4 bytes for n = 8, 8 bytes for n = 16. */
    memcpy(out, fin, n / 2);
    secure_set(fin, 0, GOST3413_MAX_BLOCK);
}
