#ifndef VARDO_LOGGER_H
#define VARDO_LOGGER_H
/* Diagnostic records on standard error, one per call. Nothing in the module calls them. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void log_fun(const char* file, int line, const char* function, const char* text, uint32_t a, uint32_t b);
void log_err(const char* file, int line, const char* function, const char* text, uint32_t code);
void log_msg(const char* tag, const char* text);
void log_asn(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void log_xxd(const char* title, const uint8_t* bytes, int count);
/* At most the first 255 characters of str; NULL prints "(null)". */
void log_str(const char* tag, const char* name, const char* str);
void log_flg(const char* tag, const char* name, int value);
void log_num(const char* tag, const char* name, int value);
void log_ptr(const char* tag, const char* name, const void* pointer);
/* Up to ten bytes, then " ..." and, past twelve, the last three. */
void log_arr(const char* tag, const char* name, const uint8_t* bytes, int count);

#ifdef __cplusplus
}
#endif

#endif
