// Natives of com.zarmo.signer.Session: each works on one open session and its provider.

#include <jni.h>

#include "csp/CryptoApi.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/SessionLookup.h"

extern "C" {

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_setVelmoMode(JNIEnv* env, jclass, jstring sessionId,
                                                                  jboolean velmoMode)
{
    runNative(env, [&] { getSession(env, sessionId)->setVelmoMode(velmoMode != JNI_FALSE); });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_Session_getKeystoreId(JNIEnv* env, jclass, jstring sessionId)
{
    return runNative(env, jstring{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::to_jstring(env, session->provider()->getKeyStoreId());
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_forgetKeystore(JNIEnv* env, jclass, jstring sessionId)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->forgetKeyStore();
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_forgetKey(JNIEnv* env, jclass, jstring sessionId)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->forgetKey();
    });
}

// The CSP's readers; the session must exist although its provider is not asked.
JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_getAvailableCspReaders(JNIEnv* env, jclass,
                                                                                    jstring sessionId)
{
    return runNative(env, jobjectArray{}, [&] {
        getSession(env, sessionId);
        return conv::stringsVector_to_jobjectArray(env, capi::availableReaders());
    });
}

} // extern "C"
