#ifndef VARDO_TEST_START_HOOKS_H
#define VARDO_TEST_START_HOOKS_H
/*
 * The p11 test binary is linked with --wrap for calloc, pthread_mutex_init and
 * pthread_mutex_destroy. calloc goes through the malloc hook (tests/module/crypto/MallocHook.h),
 * so one counter makes both fail; mutex initialisation fails once `after` more calls have
 * succeeded (-1: never); the mutexes alive are counted.
 */
#ifdef __cplusplus
extern "C" {
#endif

void test_fail_mutex_init_after(long after);
long test_live_mutexes(void);

#ifdef __cplusplus
}
#endif
#endif
