#include "tests/module/p11/start_hooks.h"

#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

static atomic_long mutex_after = -1;
static atomic_long live_mutexes;

void test_fail_mutex_init_after(long after)
{
    atomic_store(&mutex_after, after);
}

long test_live_mutexes(void)
{
    return atomic_load(&live_mutexes);
}

/* True when this call is to fail: the counter reached 0 (and stays there until reset). */
static int fails(atomic_long* after)
{
    long left = atomic_load(after);
    while (left > 0) {
        if (atomic_compare_exchange_weak(after, &left, left - 1)) {
            return 0;
        }
    }
    return left == 0;
}

void* __wrap_malloc(size_t size);
int __real_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int __real_pthread_mutex_destroy(pthread_mutex_t* mutex);

void* __wrap_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return NULL;
    }
    void* p = __wrap_malloc(count * size);
    if (p != NULL) {
        memset(p, 0, count * size);
    }
    return p;
}

int __wrap_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr)
{
    if (fails(&mutex_after)) {
        return EAGAIN;
    }
    const int rc = __real_pthread_mutex_init(mutex, attr);
    if (rc == 0) {
        atomic_fetch_add(&live_mutexes, 1);
    }
    return rc;
}

int __wrap_pthread_mutex_destroy(pthread_mutex_t* mutex)
{
    atomic_fetch_sub(&live_mutexes, 1);
    return __real_pthread_mutex_destroy(mutex);
}
