/* Key import and removal for the module layer, zeroisation, and the library's start and stop. */
#include "module/crypto/vestra_api.h"

#include <string.h>

#include "module/crypto/atomic.h"
#include "module/crypto/wrap_util.h"

int32_t get_rsa_bits_num(int32_t alg)
{
    if (alg < LIB_ALG_RSA1024 || alg > LIB_ALG_RSA2048) {
        return 0;
    }
    return 1024 + 256 * (alg - LIB_ALG_RSA1024);
}

uint32_t import_plain(const uint8_t* value, int32_t length, uint8_t type, uint8_t param, key_handle* handle)
{
    return klist_add_node(handle, type, value, length, NULL, 0, 0, param);
}

uint32_t import_rsa_private(const uint8_t* d, int32_t length, const uint8_t* primes, int32_t primes_len,
                            uint8_t param, key_handle* handle)
{
    if (primes != NULL && (primes_len <= 0 || primes_len % 2 != 0)) {
        return VESTRA_E_PARAM;
    }
    return klist_add_node(handle, LIB_KEY_RSA_PRIVATE, d, length, primes, primes != NULL ? primes_len : 0, 0,
                          param);
}

uint32_t key_meshing_secret(key_handle handle)
{
    return klist_update_node(handle, NULL, 0, NULL, 0, 0, 0, 1);
}

uint32_t clear_secret(key_handle handle)
{
    return klist_remove_node(handle);
}

void secure_set(void* buffer, uint8_t byte, size_t length)
{
#if defined(__GNUC__)
    if (length == 0) {
        return;
    }
    memset(buffer, byte, length);
    /* The buffer reaches code the compiler cannot see, so the stores above stay. */
    __asm__ __volatile__("" : : "r"(buffer) : "memory");
#else
    volatile uint8_t* p = (volatile uint8_t*)buffer;
    for (size_t i = 0; i < length; ++i) {
        p[i] = byte;
    }
#endif
}

/* The module never calls this: its lists start empty because they are zero-initialised at load.
 * It drops whatever the lists hold without freeing it, and leaves the random-generator list. */
uint32_t vestra_init(void)
{
    khead = NULL;
    chead_cipher = NULL;
    chead_digest = NULL;
    chead_mac = NULL;
    chead_eds = NULL;
    unlock(&klist_lock);
    unlock(&clist_lock_cipher);
    unlock(&clist_lock_digest);
    unlock(&clist_lock_mac);
    unlock(&clist_lock_eds);
    return VESTRA_OK;
}

uint32_t vestra_finalize(void)
{
    return klist_free();
}
