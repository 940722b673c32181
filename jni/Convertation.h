#pragma once
// Conversions between Java values and the library's values. Null Java references give empty
// values. A JNI call that fails with its own Java exception pending (out of memory) throws
// JavaExceptionPending; a missing entity class or member throws std::runtime_error "Can't find %1".

#include <jni.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/StringUtils.h"
#include "platform/NativeDetector.h"
#include "pki/TbsCertificate.h"
#include "pki/X509.h"
#include "provider/CryptoTypeInfo.h"
#include "pki/DataForSign.h"
#include "provider/KeyInfo.h"
#include "provider/KeyStoreInfo.h"

namespace conv {

// Java string to UTF-8; surrogate pairs are joined, a lone surrogate becomes U+FFFD.
std::string to_string(JNIEnv* env, jstring text);
// Java string as wide characters, one per UTF-16 code unit, without conversion (PINs, passwords).
std::wstring to_wstring(JNIEnv* env, jstring text);
// UTF-8 to a new Java string; every ill-formed sequence becomes U+FFFD.
jstring to_jstring(JNIEnv* env, std::string_view text);

zs::Bytes jbyteArray_to_BinaryData(JNIEnv* env, jbyteArray array);
jbyteArray binaryData_to_jbyteArray(JNIEnv* env, const zs::Bytes& bytes);
jobjectArray binaryArray_to_jobjectArray(JNIEnv* env, const std::vector<zs::Bytes>& items);
std::vector<std::string> jobjectArray_to_stringsVector(JNIEnv* env, jobjectArray array);
jobjectArray stringsVector_to_jobjectArray(JNIEnv* env, const std::vector<std::string>& items);

jobject keyStoreInfo_to_jobject(JNIEnv* env, const KeyStoreInfo& info);
jobject cryptoTypeInfo_to_jobject(JNIEnv* env, const CryptoTypeInfo& info);
jobject keyInfo_to_jobject(JNIEnv* env, const KeyInfo& info);
jobjectArray keysList_to_jobjectArray(JNIEnv* env, const std::vector<KeyInfo>& keys);
// The pair is (requested character, current character number).
jobject keyPressResult_to_jobject(JNIEnv* env, const std::pair<int, int>& result);

Pkcs9Attribute jobject_to_pkcs9(JNIEnv* env, jobject attribute);
std::vector<Pkcs9Attribute> jobjectArray_to_pkcs9Vector(JNIEnv* env, jobjectArray attributes);
DataForSign jobject_to_signData(JNIEnv* env, jobject signData, bool velmo);
std::vector<DataForSign> jobjectArray_to_signData(JNIEnv* env, jobjectArray signData, bool velmo);

// type, version and isAdmin; the other fields keep the values of the Java constructor.
jobject osInfo_to_jobject(JNIEnv* env, const detector::OsCommonInfo& info);

jobject period_to_jobject(JNIEnv* env, const ValidityPeriod& period);
// Fails as the certificate's accessors do, for instance for a key neither GOST nor RSA.
jobject certificateProperties_to_jobject(JNIEnv* env, const X509& certificate);
jobject certificate_to_jobject(JNIEnv* env, const X509& certificate);
jobjectArray certificates_to_jobjectArray(JNIEnv* env, const std::vector<X509>& certificates);

// The entity classes of com/zarmo/signer/entities whose handles are cached.
enum class Entity {
    KEYSTORE_INFO,
    CRYPTO_TYPE_INFO,
    KEY_INFO,
    KEY_PRESS_RESULT,
    PKCS9_ATTRIBUTE,
    SIGN_DATA,
    OS_INFO,
    VALIDITY_PERIOD,
    CERTIFICATE_PROPERTIES,
    CERT_INFO,
};

// Looks the class, its constructor and its fields up once; later calls do nothing.
void registerEntity(JNIEnv* env, Entity entity);

} // namespace conv
