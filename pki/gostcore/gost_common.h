#ifndef MORVANE_GOSTCORE_COMMON_H
#define MORVANE_GOSTCORE_COMMON_H
/* Private helpers of the GOST cores: the expanded S-box round function and little-endian words. */

#include <stdint.h>

/* f(x): the four expanded S-box tables (256 words each) looked up by the bytes of x; already rotated. */
#define GOST_F(t, x)                                                                                         \
    ((t)[(x)&0xffu] ^ (t)[256u + (((x) >> 8) & 0xffu)] ^ (t)[512u + (((x) >> 16) & 0xffu)] ^                 \
     (t)[768u + ((x) >> 24)])

static inline uint32_t load32le(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void store32le(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#endif
