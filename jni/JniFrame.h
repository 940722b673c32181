#pragma once
// What every native shares: failures become java.lang.RuntimeException with the library's text.

#include <jni.h>

#include <exception>
#include <memory>

// Thrown after a JNI call failed and left its own Java exception pending (out of memory, a
// missing class): the native returns at once and Java sees that exception.
class JavaExceptionPending : public std::exception
{
public:
    const char* what() const noexcept override { return "Java exception pending"; }
};

// Throws JavaExceptionPending when a Java exception is pending in this thread.
void checkJavaException(JNIEnv* env);

// Clears any pending Java exception and raises a RuntimeException with the text.
void throwJniException(JNIEnv* env, const char* text) noexcept;

// Text of the library's generic internal error, for failures that carry no text of their own.
const char* internalErrorText() noexcept;

// Runs the body of a native. A failure becomes a pending Java exception and the native returns
// the failure value (null, zero or false), so nothing is returned beside the exception.
template <typename Result, typename Body> Result runNative(JNIEnv* env, Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const JavaExceptionPending&) {
    } catch (const std::exception& e) {
        throwJniException(env, e.what());
    } catch (...) {
        throwJniException(env, internalErrorText());
    }
    return failure;
}

template <typename Body> void runNative(JNIEnv* env, Body&& body) noexcept
{
    try {
        body();
    } catch (const JavaExceptionPending&) {
    } catch (const std::exception& e) {
        throwJniException(env, e.what());
    } catch (...) {
        throwJniException(env, internalErrorText());
    }
}
