// Natives of com.zarmo.signer.EnvInfo and com.zarmo.signer.Utils: facts about the machine and
// random bytes. None takes a session.

#include <jni.h>

#include "common/Random.h"
#include "common/StringUtils.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "platform/NativeDetector.h"

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Utils_getRandomBytes(JNIEnv* env, jclass, jint count)
{
    return runNative(env, jbyteArray{}, [&] {
        // A negative count would otherwise be read as a request of about 4 GiB.
        if (count < 0) {
            throw zs::GetRandomError();
        }
        return conv::binaryData_to_jbyteArray(env, zs::getRandomBytes(static_cast<unsigned int>(count)));
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_EnvInfo_getComputerName(JNIEnv* env, jclass)
{
    return runNative(env, jstring{}, [&] { return conv::to_jstring(env, detector::computerName()); });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_EnvInfo_getUserName(JNIEnv* env, jclass)
{
    return runNative(env, jstring{}, [&] { return conv::to_jstring(env, zs::userName()); });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_EnvInfo_getLocalIp(JNIEnv* env, jclass)
{
    return runNative(env, jstring{}, [&] { return conv::to_jstring(env, detector::localIp()); });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_EnvInfo_getMacAdresses(JNIEnv* env, jclass)
{
    return runNative(env, jobjectArray{},
                     [&] { return conv::stringsVector_to_jobjectArray(env, detector::macs()); });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_EnvInfo_getOsInfo(JNIEnv* env, jclass)
{
    return runNative(env, jobject{},
                     [&] { return conv::osInfo_to_jobject(env, detector::getOsCommonInfo()); });
}

} // extern "C"
