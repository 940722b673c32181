// Natives of com.zarmo.signer.Session: each works on one open session and its provider.

#include <jni.h>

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

} // extern "C"
