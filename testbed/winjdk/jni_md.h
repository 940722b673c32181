/* The machine-dependent part of jni.h as a Windows JDK gives it, for the mingw-w64 check
 * (scripts/mingw_check.sh): the JDK installed here carries the Linux one only. On Windows the
 * natives are exported from the DLL, JNI's calls use the system's calling convention, and long is
 * 32 bits wide, so jint is a long and jlong a 64-bit integer of its own. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
