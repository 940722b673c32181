/*
 * The thread sanitizer's built-in suppressions for this binary. pcsc-lite's client library keeps
 * one reader-state cache for all its contexts and fills it without a lock of its own; the bench and
 * the module call it from their threads. What the library does inside is not this project's to
 * check; the module's own accesses stay checked.
 */
const char* __tsan_default_suppressions(void);

const char* __tsan_default_suppressions(void)
{
    return "called_from_lib:libpcsclite.so.1\n";
}
