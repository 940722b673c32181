// Natives of com.zarmo.signer.Signer: configuration, opening and closing sessions.

#include <jni.h>

#include "common/Messages.h"
#include "filestore/QuorraPkcs11Path.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/RandomGenerator.h"
#include "jni/Sessions.h"
#include "provider/ModuleFolders.h"

namespace {
constexpr const char* VERSION = "1.9";
} // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_Signer_getVersion(JNIEnv* env, jclass)
{
    return runNative(env, jstring{}, [&] { return conv::to_jstring(env, VERSION); });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Signer_setLanguage(JNIEnv* env, jclass, jint language)
{
    runNative(env, [&] {
        // Each table ignores values other than Russian and English and keeps its language.
        const auto value = static_cast<Language>(language);
        zs::localization.setLanguage(value);
        asn1::localization.setLanguage(value);
        x509::localization.setLanguage(value);
        pkcs::localization.setLanguage(value);
        icrypto::localization.setLanguage(value);
        cp::localization.setLanguage(value);
        zarmo_signer::localization.setLanguage(value);
        capi::localization.setLanguage(value);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Signer_setLoadLibraryFolder(JNIEnv* env, jclass, jstring folder)
{
    runNative(env, [&] {
        const std::string path = conv::to_string(env, folder);
        setZoVedVizizoPkcs11Path(path);
        setQuorraPkcs11Path(path);
        setRutokenPkcs11EcpPath(path);
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_Signer_openSession(JNIEnv* env, jclass, jboolean velmoMode)
{
    return runNative(env, jstring{}, [&] {
        return conv::to_jstring(env, Sessions::instance().open(velmoMode != JNI_FALSE));
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Signer_closeSession(JNIEnv* env, jclass, jstring sessionId)
{
    runNative(env, [&] {
        const std::string id = conv::to_string(env, sessionId);
        Sessions::instance().close(id);
        // A key-press dialogue the session started ends with it.
        RandomGenerator::instance().sessionClosed(id);
    });
}

} // extern "C"
