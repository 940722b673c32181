#pragma once
// A Java virtual machine inside the test or benchmark process, with the client's classes on its
// class path, and sessions whose natives are called straight from C++ as Java would call them.
// The natives are the library's objects linked into the process; the Session class itself is never
// loaded (its static initialiser would load libMorvane.so beside them).

#include <jni.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "jni/Sessions.h"
#include "provider/KeyStoreFactories.h"
#include "tests/provider/RsaTestKeyStore.h"

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_cmsSign(JNIEnv* env, jclass,
                                                                              jstring sessionId,
                                                                              jobject signData);

namespace embedded {

// The environment of the calling thread (attached on first use); the machine starts once per
// process with the class folder given at the first call.
inline JNIEnv* jvm(const std::string& classPath)
{
    static JavaVM* const vm = [&] {
        std::string option = "-Djava.class.path=" + classPath;
        // A heap of fixed size, its pages touched at the start, as in a client that has run a while:
        // new arrays are not paid for with page faults.
        JavaVMOption options[] = {{option.data(), nullptr},
                                  {const_cast<char*>("-Xrs"), nullptr},
                                  {const_cast<char*>("-Xms128m"), nullptr},
                                  {const_cast<char*>("-Xmx128m"), nullptr},
                                  {const_cast<char*>("-XX:+AlwaysPreTouch"), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_10, static_cast<jint>(std::size(options)), options, JNI_FALSE};
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            throw std::runtime_error("JNI_CreateJavaVM failed");
        }
        return created;
    }();
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10) == JNI_EDETACHED &&
        vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        throw std::runtime_error("AttachCurrentThread failed");
    }
    return env;
}

// A new com.zarmo.signer.entities.SignData of the bytes, attached or not (a local reference).
inline jobject signData(JNIEnv* env, const zs::Bytes& data, bool attached)
{
    jclass type = env->FindClass("com/zarmo/signer/entities/SignData");
    if (type == nullptr) {
        throw std::runtime_error("no SignData class");
    }
    jbyteArray array = env->NewByteArray(static_cast<jsize>(data.size()));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()), reinterpret_cast<const jbyte*>(data.data()));
    jobject object = env->NewObject(type, env->GetMethodID(type, "<init>", "([B)V"), array);
    env->SetBooleanField(object, env->GetFieldID(type, "attached", "Z"), attached ? JNI_TRUE : JNI_FALSE);
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(type);
    return object;
}

inline zs::Bytes bytes(JNIEnv* env, jbyteArray array)
{
    zs::Bytes out(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
}

// A new session (not in Velmo mode) whose current key is the RSA key of an RsaTestKeyStore,
// registered as the folder key-store type of the process.
inline std::string openRsaSession(bool fixedSignature)
{
    crypto::registerKeyStoreFactory(KEY_STORE_FOLDER, [fixedSignature](std::string_view, bool) {
        return std::make_shared<RsaTestKeyStore>(fixedSignature);
    });
    const std::string id = Sessions::instance().open(false);
    const auto use = Sessions::instance().find(id)->provider();
    use->selectKeyStore(KEY_STORE_FOLDER, "rsa test store", false);
    use->setKey(RsaTestKeyStore::ALIAS);
    return id;
}

} // namespace embedded
