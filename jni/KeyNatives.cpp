// Natives of com.zarmo.signer.Session that list, select, create, rename and delete keys, and the
// key presses of the random-generator initialisation.

#include <jni.h>

#include <stdexcept>

#include "common/KeyIdText.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/KeyValues.h"
#include "jni/RandomGenerator.h"
#include "jni/SessionLookup.h"
#include "provider/KeyInfo.h"
#include "provider/KeyStoreInfo.h"
#include "provider/KeyStoreType.h"

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_listKeys(JNIEnv* env, jclass, jstring sessionId)
{
    return runNative(env, jobjectArray{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::keysList_to_jobjectArray(env, session->provider()->getKeys());
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_setKey(JNIEnv* env, jclass, jstring sessionId,
                                                               jstring alias)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        const std::string text = conv::to_string(env, alias);
        return conv::keyInfo_to_jobject(env, session->provider()->setKey(text));
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_setKeyId(JNIEnv* env, jclass, jstring sessionId,
                                                              jstring keyId)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const uint64_t id = parseKeyId(conv::to_string(env, keyId));
        session->provider()->setKeyExternalId(id);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_getKeyInfo(JNIEnv* env, jclass, jstring sessionId)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::keyInfo_to_jobject(env, session->provider()->getKeyInfo());
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_setKeyPassword(JNIEnv* env, jclass, jstring sessionId,
                                                                    jstring password)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const std::wstring text = conv::to_wstring(env, password);
        session->provider()->setKeyPassword(text);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_changeKeyPassword(JNIEnv* env, jclass, jstring sessionId,
                                                                       jstring newPassword)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const std::wstring text = conv::to_wstring(env, newPassword);
        session->provider()->changeKeyPassword(text);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_changeKeyAlias(JNIEnv* env, jclass, jstring sessionId,
                                                                    jstring newAlias)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const std::string text = conv::to_string(env, newAlias);
        session->provider()->changeKeyAlias(text);
    });
}

// The key is described by the store's kind: a MessagePro container names its key after itself.
// Creation waits for the store's random generator: until it is initialised the fixed text refuses.
JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_createNewKey(JNIEnv* env, jclass, jstring sessionId,
                                                                  jstring alias, jint systemId,
                                                                  jstring signAlgorithmOid,
                                                                  jstring algParamsOid, jstring password)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const auto provider = session->provider();
        const KeyStoreInfo store = provider->getKeyStoreInfo();
        const std::string aliasText =
            store.type == KEY_STORE_MESSAGEPRO ? std::string() : conv::to_string(env, alias);
        const std::string signOid = conv::to_string(env, signAlgorithmOid);
        const std::string paramsOid = conv::to_string(env, algParamsOid);
        const KeyInfo key = newKeyDescription(store.type, store.id, aliasText, systemId, signOid, paramsOid);
        if (provider->needInitRND()) {
            throw std::runtime_error("Требуется инициализация ПДСЧ");
        }
        provider->createNewKey(key, conv::to_wstring(env, password));
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_deleteKey(JNIEnv* env, jclass, jstring sessionId)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->deleteKey();
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_sendKeyPressEvent(JNIEnv* env, jclass,
                                                                          jstring sessionId, jint key)
{
    return runNative(env, jobject{}, [&] {
        std::shared_ptr<ICryptoProvider> provider;
        std::string id;
        {
            const auto session = getSession(env, sessionId);
            provider = session->sharedProvider();
            id = session->id();
        }
        return conv::keyPressResult_to_jobject(env, RandomGenerator::instance().keyPress(provider, id, key));
    });
}

} // extern "C"
