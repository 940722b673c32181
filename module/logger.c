/* Diagnostic formatters writing to standard error. */
#include "module/logger.h"

#include <stdarg.h>
#include <stdio.h>

void log_fun(const char* file, int line, const char* function, const char* text, uint32_t a, uint32_t b)
{
    fprintf(stderr, "%s:%d: %s => %s [%08x => %08x]\n", file, line, function, text, a, b);
}

void log_err(const char* file, int line, const char* function, const char* text, uint32_t code)
{
    fprintf(stderr, "%s:%d: %s [%s] [%08x]\n", file, line, function, text, code);
}

void log_msg(const char* tag, const char* text)
{
    fprintf(stderr, "%s: %s\n", tag, text);
}

void log_asn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void log_xxd(const char* title, const uint8_t* bytes, int count)
{
    fprintf(stderr, "\n%s", title);
    for (int i = 0; bytes != NULL && i < count; ++i)
        fprintf(stderr, "%02x ", bytes[i]);
    fputc('\n', stderr);
}

void log_str(const char* tag, const char* name, const char* str)
{
    if (str == NULL)
        fprintf(stderr, "%s: %s (null)\n", tag, name);
    else
        fprintf(stderr, "%s: %s \"%.255s\"\n", tag, name, str);
}

void log_flg(const char* tag, const char* name, int value)
{
    fprintf(stderr, "%s: %s # %s | %08x\n", tag, name, value != 0 ? "TRUE" : "FALSE", (unsigned)value);
}

void log_num(const char* tag, const char* name, int value)
{
    fprintf(stderr, "%s: %s # %d | %08x\n", tag, name, value, (unsigned)value);
}

void log_ptr(const char* tag, const char* name, const void* pointer)
{
    fprintf(stderr, "%s: %s # %p\n", tag, name, pointer);
}

void log_arr(const char* tag, const char* name, const uint8_t* bytes, int count)
{
    if (bytes == NULL) {
        fprintf(stderr, "%s: %s # NULL[%d] <>\n", tag, name, count);
        return;
    }
    /* Ten bytes, " ...", three bytes: at most 13 * 3 + 4 characters. */
    char shown[64];
    int at = 0;
    int head = count < 10 ? count : 10;
    for (int i = 0; i < head; ++i)
        at += snprintf(shown + at, sizeof(shown) - (size_t)at, i == 0 ? "%02x" : " %02x", bytes[i]);
    if (count > 10)
        at += snprintf(shown + at, sizeof(shown) - (size_t)at, " ...");
    for (int i = count > 12 ? count - 3 : count; i < count; ++i)
        at += snprintf(shown + at, sizeof(shown) - (size_t)at, " %02x", bytes[i]);
    shown[at] = '\0';
    fprintf(stderr, "%s: %s # %p[%d] <%s>\n", tag, name, (const void*)bytes, count, shown);
}
