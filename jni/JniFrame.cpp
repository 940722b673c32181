#include "jni/JniFrame.h"

#include "common/Messages.h"
#include "jni/Convertation.h"

void checkJavaException(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        throw JavaExceptionPending();
    }
}

void throwJniException(JNIEnv* env, const char* text) noexcept
{
    env->ExceptionClear();
    jclass runtimeException = env->FindClass("java/lang/RuntimeException");
    if (runtimeException == nullptr) {
        // Out of memory: the VM's own error stays pending.
        return;
    }
    // Built from UTF-16: ThrowNew would read the text as modified UTF-8.
    jmethodID constructor = env->GetMethodID(runtimeException, "<init>", "(Ljava/lang/String;)V");
    jstring message = nullptr;
    if (constructor != nullptr) {
        try {
            message = conv::to_jstring(env, text != nullptr ? text : "");
        } catch (...) {
            message = nullptr;
        }
    }
    jobject exception = message != nullptr ? env->NewObject(runtimeException, constructor, message) : nullptr;
    if (exception != nullptr) {
        env->Throw(static_cast<jthrowable>(exception));
    } else if (!env->ExceptionCheck()) {
        env->ThrowNew(runtimeException, text);
    }
    env->DeleteLocalRef(exception);
    env->DeleteLocalRef(message);
    env->DeleteLocalRef(runtimeException);
}

const char* internalErrorText() noexcept
{
    return cp::localization.text("CP-000001");
}
