#ifndef VARDO_CRYPTO_MPI_H
#define VARDO_CRYPTO_MPI_H
/*
 * The multi-precision integers of the RSA code, over mbed TLS's bignum module (internal to the
 * library). Every mbed TLS name the library uses is here, so that another bignum source is a change
 * of this file alone. Errors are the bignum module's own negative codes.
 */

#include <stddef.h>
#include <stdint.h>

#include <mbedtls/bignum.h>

typedef mbedtls_mpi mpi;

static inline void mpi_init(mpi* x)
{
    mbedtls_mpi_init(x);
}

static inline void mpi_free(mpi* x)
{
    mbedtls_mpi_free(x);
}

/* Big-endian bytes to integer. */
static inline int mpi_read_binary(mpi* x, const uint8_t* buf, size_t len)
{
    return mbedtls_mpi_read_binary(x, buf, len);
}

/* Integer to big-endian bytes, zero-padded to len. */
static inline int mpi_write_binary(const mpi* x, uint8_t* buf, size_t len)
{
    return mbedtls_mpi_write_binary(x, buf, len);
}

/* Bit length. */
static inline size_t mpi_msb(const mpi* x)
{
    return mbedtls_mpi_bitlen(x);
}

static inline int mpi_lset(mpi* x, int64_t z)
{
    return mbedtls_mpi_lset(x, (mbedtls_mpi_sint)z);
}

static inline int mpi_cmp_mpi(const mpi* x, const mpi* y)
{
    return mbedtls_mpi_cmp_mpi(x, y);
}

static inline int mpi_cmp_int(const mpi* x, int64_t z)
{
    return mbedtls_mpi_cmp_int(x, (mbedtls_mpi_sint)z);
}

/* x = a^e mod n; rr caches R^2 mod n across calls with the same n. */
static inline int mpi_exp_mod(mpi* x, const mpi* a, const mpi* e, const mpi* n, mpi* rr)
{
    return mbedtls_mpi_exp_mod(x, a, e, n, rr);
}

static inline int mpi_mul_mpi(mpi* x, const mpi* a, const mpi* b)
{
    return mbedtls_mpi_mul_mpi(x, a, b);
}

static inline int mpi_mod_mpi(mpi* r, const mpi* a, const mpi* n)
{
    return mbedtls_mpi_mod_mpi(r, a, n);
}

/* x = a^-1 mod n; MBEDTLS_ERR_MPI_NOT_ACCEPTABLE when no inverse exists. */
static inline int mpi_inv_mod(mpi* x, const mpi* a, const mpi* n)
{
    return mbedtls_mpi_inv_mod(x, a, n);
}

static inline int mpi_copy(mpi* x, const mpi* y)
{
    return mbedtls_mpi_copy(x, y);
}

static inline int mpi_sub_int(mpi* x, const mpi* a, int64_t b)
{
    return mbedtls_mpi_sub_int(x, a, (mbedtls_mpi_sint)b);
}

#define MPI_ERR_NOT_ACCEPTABLE MBEDTLS_ERR_MPI_NOT_ACCEPTABLE
#define MPI_ERR_BAD_INPUT MBEDTLS_ERR_MPI_BAD_INPUT_DATA

#endif
