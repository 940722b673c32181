// Test natives of com.zarmo.signer.tests.ConversionProbe: each runs one conversion of the
// library under the frame of a real native.

#include <jni.h>

#include <stdexcept>
#include <string>

#include "common/Messages.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"

namespace {

std::string flag(bool value)
{
    return value ? "1" : "0";
}

std::string describe(const DataForSign& item)
{
    std::string text = "data=";
    for (uint8_t byte : item.data) {
        text += std::to_string(byte) + ",";
    }
    text += " attached=" + flag(item.attached) + " computeDigest=" + flag(item.computeDigest) +
            " includeCertificates=" + flag(item.includeCertificates) +
            " addSigningTime=" + flag(item.addSigningTime) +
            " addSigningCertificate=" + flag(item.addSigningCertificate) +
            " addContentIdentifier=" + flag(item.addContentIdentifier) +
            " existingCms=" + std::to_string(item.existingCms.size()) +
            " contentReferences=" + std::to_string(item.contentReferences.size()) +
            " digestAlgorithm=" + item.digestAlgorithm.name() + " attributes=[";
    for (const auto& attribute : item.signedAttributes) {
        text += attribute.oid + "/" + std::to_string(attribute.tag) + "/" + attribute.value + ";";
    }
    return text + "]";
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_ConversionProbe_setLanguage(JNIEnv* env, jclass,
                                                                               jint language)
{
    runNative(env, [&] {
        cp::localization.setLanguage(static_cast<Language>(language));
        zarmo_signer::localization.setLanguage(static_cast<Language>(language));
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_tests_ConversionProbe_roundTrip(JNIEnv* env, jclass,
                                                                                jstring text)
{
    return runNative(env, jstring{}, [&] { return conv::to_jstring(env, conv::to_string(env, text)); });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_utf8Of(JNIEnv* env, jclass,
                                                                                jstring text)
{
    return runNative(env, jbyteArray{}, [&] {
        const std::string utf8 = conv::to_string(env, text);
        return conv::binaryData_to_jbyteArray(env, zs::Bytes(utf8.begin(), utf8.end()));
    });
}

JNIEXPORT jintArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_wideOf(JNIEnv* env, jclass,
                                                                               jstring text)
{
    return runNative(env, jintArray{}, [&] {
        const std::wstring wide = conv::to_wstring(env, text);
        jintArray result = env->NewIntArray(static_cast<jsize>(wide.size()));
        checkJavaException(env);
        for (size_t i = 0; i < wide.size(); ++i) {
            const jint value = static_cast<jint>(wide[i]);
            env->SetIntArrayRegion(result, static_cast<jsize>(i), 1, &value);
        }
        return result;
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_tests_ConversionProbe_fromUtf8(JNIEnv* env, jclass,
                                                                               jbyteArray utf8)
{
    return runNative(env, jstring{}, [&] {
        const zs::Bytes bytes = conv::jbyteArray_to_BinaryData(env, utf8);
        return conv::to_jstring(env, std::string(bytes.begin(), bytes.end()));
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_bytesRoundTrip(JNIEnv* env, jclass,
                                                                                        jbyteArray bytes)
{
    return runNative(env, jbyteArray{}, [&] {
        return conv::binaryData_to_jbyteArray(env, conv::jbyteArray_to_BinaryData(env, bytes));
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_binaryArray(JNIEnv* env, jclass,
                                                                                       jint count, jint size)
{
    return runNative(env, jobjectArray{}, [&] {
        std::vector<zs::Bytes> items;
        for (jint i = 0; i < count; ++i) {
            items.emplace_back(static_cast<size_t>(size), static_cast<uint8_t>(i));
        }
        return conv::binaryArray_to_jobjectArray(env, items);
    });
}

JNIEXPORT jobjectArray JNICALL
Java_com_zarmo_signer_tests_ConversionProbe_stringsRoundTrip(JNIEnv* env, jclass, jobjectArray texts)
{
    return runNative(env, jobjectArray{}, [&] {
        return conv::stringsVector_to_jobjectArray(env, conv::jobjectArray_to_stringsVector(env, texts));
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_tests_ConversionProbe_describePkcs9(JNIEnv* env, jclass,
                                                                                    jobject attribute)
{
    return runNative(env, jstring{}, [&] {
        const Pkcs9Attribute value = conv::jobject_to_pkcs9(env, attribute);
        return conv::to_jstring(env, value.oid + "/" + std::to_string(value.tag) + "/" + value.value);
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_tests_ConversionProbe_describeSignData(JNIEnv* env, jclass,
                                                                                       jobject data,
                                                                                       jboolean velmo)
{
    return runNative(env, jstring{}, [&] {
        return conv::to_jstring(env, describe(conv::jobject_to_signData(env, data, velmo)));
    });
}

JNIEXPORT jstring JNICALL Java_com_zarmo_signer_tests_ConversionProbe_describeSignDataArray(JNIEnv* env,
                                                                                            jclass,
                                                                                            jobjectArray data,
                                                                                            jboolean velmo)
{
    return runNative(env, jstring{}, [&] {
        std::string text;
        for (const auto& item : conv::jobjectArray_to_signData(env, data, velmo)) {
            text += describe(item) + "|";
        }
        return conv::to_jstring(env, text);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_keyInfo(JNIEnv* env, jclass, jlong id,
                                                                              jint systemId,
                                                                              jboolean loginRequired,
                                                                              jboolean hasPassword)
{
    return runNative(env, jobject{}, [&] {
        KeyInfo key;
        key.alias = "alias";
        key.systemId = static_cast<uint16_t>(systemId);
        key.id = static_cast<uint64_t>(id);
        key.signAlgorithmOid = "signAlgorithmOid";
        key.algParamsOid = "algParamsOid";
        key.digestAlgorithmOid = "digestAlgorithmOid";
        key.signAlgorithmName = "signAlgorithmName";
        key.algParamsName = "algParamsName";
        key.digestAlgorithmName = "digestAlgorithmName";
        key.cryptoType = "cryptoType";
        key.cryptoName = "cryptoName";
        key.loginRequired = loginRequired != JNI_FALSE;
        key.hasPassword = hasPassword != JNI_FALSE;
        return conv::keyInfo_to_jobject(env, key);
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_keysList(JNIEnv* env, jclass,
                                                                                    jint count)
{
    return runNative(env, jobjectArray{}, [&] {
        std::vector<KeyInfo> keys(static_cast<size_t>(count));
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i].alias = "key " + std::to_string(i);
            keys[i].id = i;
        }
        return conv::keysList_to_jobjectArray(env, keys);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_keyStoreInfo(JNIEnv* env, jclass,
                                                                                   jint type,
                                                                                   jboolean userPinChanged)
{
    return runNative(env, jobject{}, [&] {
        KeyStoreInfo info;
        info.type = type;
        info.id = "id";
        info.cryptoType = "cryptoType";
        info.cryptoName = "cryptoName";
        info.chipType = "chipType";
        info.shortName = "shortName";
        info.isAdminPinLocked = true;
        info.isUserPinLocked = false;
        info.loginRequired = true;
        info.isUserPinChanged = userPinChanged != JNI_FALSE;
        return conv::keyStoreInfo_to_jobject(env, info);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_cryptoTypeInfo(JNIEnv* env, jclass,
                                                                                     jstring fullName,
                                                                                     jstring shortName,
                                                                                     jstring chipType)
{
    return runNative(env, jobject{}, [&] {
        CryptoTypeInfo info;
        info.fullName = conv::to_string(env, fullName);
        info.shortName = conv::to_string(env, shortName);
        info.chipType = conv::to_string(env, chipType);
        info.providerKind = 2;
        return conv::cryptoTypeInfo_to_jobject(env, info);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_keyPressResult(JNIEnv* env, jclass,
                                                                                     jint requestedChar,
                                                                                     jint currentCharNum)
{
    return runNative(env, jobject{}, [&] {
        return conv::keyPressResult_to_jobject(env, {requestedChar, currentCharNum});
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_period(JNIEnv* env, jclass,
                                                                             jstring notBefore,
                                                                             jstring notAfter)
{
    return runNative(env, jobject{}, [&] {
        ValidityPeriod period{Asn1Time(conv::to_string(env, notBefore)),
                              Asn1Time(conv::to_string(env, notAfter))};
        return conv::period_to_jobject(env, period);
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_tests_ConversionProbe_certificate(JNIEnv* env, jclass,
                                                                                  jbyteArray id,
                                                                                  jbyteArray der)
{
    return runNative(env, jobject{}, [&] {
        const X509 certificate(conv::jbyteArray_to_BinaryData(env, id),
                               conv::jbyteArray_to_BinaryData(env, der));
        return conv::certificate_to_jobject(env, certificate);
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_tests_ConversionProbe_certificates(JNIEnv* env, jclass,
                                                                                        jobjectArray ders)
{
    return runNative(env, jobjectArray{}, [&] {
        std::vector<X509> certificates;
        const jsize count = ders == nullptr ? 0 : env->GetArrayLength(ders);
        for (jsize i = 0; i < count; ++i) {
            auto der = static_cast<jbyteArray>(env->GetObjectArrayElement(ders, i));
            certificates.emplace_back(getCertIdByKeyId(static_cast<uint8_t>(i)),
                                      conv::jbyteArray_to_BinaryData(env, der));
            env->DeleteLocalRef(der);
        }
        return conv::certificates_to_jobjectArray(env, certificates);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_ConversionProbe_registerAll(JNIEnv* env, jclass)
{
    runNative(env, [&] {
        for (auto entity :
             {conv::Entity::KEYSTORE_INFO, conv::Entity::CRYPTO_TYPE_INFO, conv::Entity::KEY_INFO,
              conv::Entity::KEY_PRESS_RESULT, conv::Entity::PKCS9_ATTRIBUTE, conv::Entity::SIGN_DATA,
              conv::Entity::OS_INFO, conv::Entity::VALIDITY_PERIOD, conv::Entity::CERTIFICATE_PROPERTIES,
              conv::Entity::CERT_INFO}) {
            conv::registerEntity(env, entity);
        }
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_tests_ConversionProbe_fail(JNIEnv* env, jclass, jint kind,
                                                                        jstring text)
{
    runNative(env, [&] {
        if (kind == 0) {
            throw std::runtime_error(conv::to_string(env, text));
        }
        throw kind;
    });
}

} // extern "C"
