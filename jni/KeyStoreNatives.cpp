// Natives of com.zarmo.signer.Session for crypto types and key stores: available types, versions and
// descriptions, store listing and selection, store information and PINs.

#include <jni.h>

#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/SessionLookup.h"

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_getAvailableCrypto(JNIEnv* env, jclass,
                                                                                jstring sessionId,
                                                                                jobjectArray cryptoTypes)
{
    return runNative(env, jobjectArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const std::vector<std::string> filter = conv::jobjectArray_to_stringsVector(env, cryptoTypes);
        return conv::stringsVector_to_jobjectArray(env, session->provider()->availableCrypto(filter));
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_Session_getCryptoTypeVersion(JNIEnv* env, jclass,
                                                                             jstring sessionId,
                                                                             jstring cryptoType)
{
    return runNative(env, jstring{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::to_jstring(env,
                                session->provider()->cryptoTypeVersion(conv::to_string(env, cryptoType)));
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_getCryptoTypeInfo(JNIEnv* env, jclass,
                                                                          jstring sessionId,
                                                                          jstring cryptoType)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::cryptoTypeInfo_to_jobject(
            env, session->provider()->getCryptoTypeInfo(conv::to_string(env, cryptoType)));
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_getKeyStoreList(JNIEnv* env, jclass,
                                                                             jstring sessionId,
                                                                             jint keyStoreType)
{
    return runNative(env, jobjectArray{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::stringsVector_to_jobjectArray(
            env, session->provider()->keyStoreList(static_cast<KeyStoreType>(keyStoreType)));
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_setKeystore(JNIEnv* env, jclass, jstring sessionId,
                                                                    jint keyStoreType, jstring parameter,
                                                                    jboolean create)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        const std::string name = conv::to_string(env, parameter);
        try {
            session->provider()->selectKeyStore(static_cast<KeyStoreType>(keyStoreType), name,
                                                create != JNI_FALSE);
        } catch (const DeviceNotFound&) {
            // Named by the parameter Java gave, not by the serial the device error carries.
            throw std::runtime_error(zarmo_signer::localization.getUtf8("ZS-008005", name));
        }
        return conv::keyStoreInfo_to_jobject(env, session->provider()->getKeyStoreInfo());
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_getKeystoreInfo(JNIEnv* env, jclass,
                                                                        jstring sessionId)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::keyStoreInfo_to_jobject(env, session->provider()->getKeyStoreInfo());
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_setPin(JNIEnv* env, jclass, jstring sessionId,
                                                            jstring pin)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->setPin(conv::to_wstring(env, pin));
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_changePin(JNIEnv* env, jclass, jstring sessionId,
                                                               jstring newPin)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->changePin(conv::to_wstring(env, newPin));
    });
}

} // extern "C"
