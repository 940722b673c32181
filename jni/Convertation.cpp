#include "jni/Convertation.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>

#include "common/JavaText.h"
#include "jni/JniFrame.h"

namespace conv {
namespace {

constexpr const char* CANT_FIND = "Can't find %1";

// ---- Text ----

std::u16string readUnits(JNIEnv* env, jstring text)
{
    if (text == nullptr) {
        return {};
    }
    const jsize length = env->GetStringLength(text);
    std::u16string units(static_cast<size_t>(length), u'\0');
    static_assert(sizeof(jchar) == sizeof(char16_t));
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    checkJavaException(env);
    return units;
}

jsize checkedLength(size_t size)
{
    if (size > static_cast<size_t>(INT32_MAX)) {
        throw std::length_error("too large for a Java array");
    }
    return static_cast<jsize>(size);
}

// A JNI constructor call gave null: the VM has left its exception pending.
template <typename T> T checked(JNIEnv* env, T result)
{
    if (result == nullptr) {
        checkJavaException(env);
        throw std::bad_alloc();
    }
    return result;
}

// ---- Class cache ----

struct FieldSpec
{
    const char* name;
    const char* descriptor;
};

constexpr const char* STRING = "Ljava/lang/String;";
constexpr size_t MAX_FIELDS = 13;
constexpr size_t ENTITY_COUNT = 10;

struct EntitySpec
{
    Entity entity;
    const char* path;
    const char* constructor;
    std::array<FieldSpec, MAX_FIELDS> fields;
    // Entity registered first, or the entity itself when there is none.
    Entity dependency;
};

namespace field {
enum KeystoreInfoField {
    KSI_TYPE,
    KSI_ID,
    KSI_CRYPTO_TYPE,
    KSI_CRYPTO_NAME,
    KSI_CHIP_TYPE,
    KSI_SHORT_NAME,
    KSI_IS_ADMIN_PIN_LOCKED,
    KSI_IS_USER_PIN_LOCKED,
    KSI_LOGIN_REQUIRED,
    KSI_IS_USER_PIN_DEFAULT
};
enum CryptoTypeInfoField { CTI_FULL_NAME, CTI_SHORT_NAME, CTI_CHIP_TYPE };
enum KeyInfoField {
    KI_ALIAS,
    KI_ID,
    KI_SYSTEM_ID,
    KI_SIGN_ALGORITHM_NAME,
    KI_SIGN_ALGORITHM_OID,
    KI_ALG_PARAMS_NAME,
    KI_ALG_PARAMS_OID,
    KI_DIGEST_ALGORITHM_NAME,
    KI_DIGEST_ALGORITHM_OID,
    KI_CRYPTO_TYPE,
    KI_CRYPTO_NAME,
    KI_LOGIN_REQUIRED,
    KI_HAS_PASSWORD
};
enum KeyPressResultField { KPR_CURRENT_CHAR_NUM, KPR_REQUESTED_CHAR };
enum Pkcs9AttributeField { P9_OID, P9_TAG, P9_VALUE };
enum SignDataField { SD_DATA, SD_COMPUTE_DIGEST, SD_ATTACHED, SD_SIGNED_ATTRIBUTES };
enum ValidityPeriodField { VP_NOT_BEFORE, VP_NOT_AFTER };
enum OsInfoField { OI_TYPE, OI_VERSION, OI_IS_ADMIN, OI_IS_SERVER, OI_SERVICE_PACK };
enum CertificatePropertiesField {
    CP_SUBJECT,
    CP_ISSUER,
    CP_ALG_NAME,
    CP_ALG_OID,
    CP_PARAMS_NAME,
    CP_PARAMS_OID,
    CP_VERSION,
    CP_SERIAL_NUMBER,
    CP_THUMBPRINT,
    CP_PUBLIC_KEY,
    CP_PERIOD
};
enum CertInfoField { CI_ID, CI_X509, CI_PROPERTIES };
} // namespace field

const std::array<EntitySpec, ENTITY_COUNT> SPECS{{
    {Entity::KEYSTORE_INFO,
     "com/zarmo/signer/entities/KeystoreInfo",
     "()V",
     {{{"type", "I"},
       {"id", STRING},
       {"cryptoType", STRING},
       {"cryptoName", STRING},
       {"chipType", STRING},
       {"shortName", STRING},
       {"isAdminPinLocked", "Z"},
       {"isUserPinLocked", "Z"},
       {"loginRequired", "Z"},
       {"isUserPinDefault", "Z"}}},
     Entity::KEYSTORE_INFO},
    {Entity::CRYPTO_TYPE_INFO,
     "com/zarmo/signer/entities/CryptoTypeInfo",
     "()V",
     {{{"fullName", STRING}, {"shortName", STRING}, {"chipType", STRING}}},
     Entity::CRYPTO_TYPE_INFO},
    {Entity::KEY_INFO,
     "com/zarmo/signer/entities/KeyInfo",
     "()V",
     {{{"alias", STRING},
       {"id", STRING},
       {"systemId", "I"},
       {"signAlgorithmName", STRING},
       {"signAlgorithmOid", STRING},
       {"algParamsName", STRING},
       {"algParamsOid", STRING},
       {"digestAlgorithmName", STRING},
       {"digestAlgorithmOid", STRING},
       {"cryptoType", STRING},
       {"cryptoName", STRING},
       {"loginRequired", "Z"},
       {"hasPassword", "Z"}}},
     Entity::KEY_INFO},
    {Entity::KEY_PRESS_RESULT,
     "com/zarmo/signer/entities/KeyPressResult",
     "()V",
     {{{"currentCharNum", "I"}, {"requestedChar", "I"}}},
     Entity::KEY_PRESS_RESULT},
    {Entity::PKCS9_ATTRIBUTE,
     "com/zarmo/signer/entities/Pkcs9Attribute",
     "(Ljava/lang/String;ILjava/lang/String;)V",
     {{{"oid", STRING}, {"tag", "I"}, {"value", STRING}}},
     Entity::PKCS9_ATTRIBUTE},
    {Entity::SIGN_DATA,
     "com/zarmo/signer/entities/SignData",
     "([B)V",
     {{{"data", "[B"},
       {"computeDigest", "Z"},
       {"attached", "Z"},
       {"signedAttributes", "[Lcom/zarmo/signer/entities/Pkcs9Attribute;"}}},
     Entity::PKCS9_ATTRIBUTE},
    {Entity::OS_INFO,
     "com/zarmo/signer/entities/OsInfo",
     "()V",
     {{{"type", STRING}, {"version", STRING}, {"isAdmin", "Z"}, {"isServer", "Z"}, {"servicePack", STRING}}},
     Entity::OS_INFO},
    {Entity::VALIDITY_PERIOD,
     "com/zarmo/signer/entities/ValidityPeriod",
     "()V",
     {{{"notBefore", STRING}, {"notAfter", STRING}}},
     Entity::VALIDITY_PERIOD},
    {Entity::CERTIFICATE_PROPERTIES,
     "com/zarmo/signer/entities/CertificateProperties",
     "()V",
     {{{"subject", STRING},
       {"issuer", STRING},
       {"algName", STRING},
       {"algOid", STRING},
       {"paramsName", STRING},
       {"paramsOid", STRING},
       {"version", "I"},
       {"serialNumber", "[B"},
       {"thumbprint", "[B"},
       {"publicKey", "[B"},
       {"period", "Lcom/zarmo/signer/entities/ValidityPeriod;"}}},
     Entity::VALIDITY_PERIOD},
    {Entity::CERT_INFO,
     "com/zarmo/signer/entities/CertInfo",
     "()V",
     {{{"id", "[B"}, {"x509", "[B"}, {"properties", "Lcom/zarmo/signer/entities/CertificateProperties;"}}},
     Entity::CERTIFICATE_PROPERTIES},
}};

struct EntityCache
{
    std::mutex mutex;
    std::atomic<bool> registered{false};
    jclass javaClass = nullptr;
    jmethodID constructor = nullptr;
    std::array<jfieldID, MAX_FIELDS> fields{};
};

std::array<EntityCache, ENTITY_COUNT> g_cache;

const EntitySpec& specOf(Entity entity)
{
    return SPECS.at(static_cast<size_t>(entity));
}

EntityCache& cacheOf(Entity entity)
{
    return g_cache.at(static_cast<size_t>(entity));
}

[[noreturn]] void cantFind(JNIEnv* env, jclass local, const std::string& what)
{
    env->ExceptionClear();
    env->DeleteLocalRef(local);
    throw std::runtime_error(zs::replace(CANT_FIND, what));
}

// ---- Building and reading entities ----

const EntityCache& registered(JNIEnv* env, Entity entity)
{
    registerEntity(env, entity);
    return cacheOf(entity);
}

jobject newEntity(JNIEnv* env, const EntityCache& cache)
{
    return checked(env, env->NewObject(cache.javaClass, cache.constructor));
}

void setString(JNIEnv* env, jobject object, jfieldID field, std::string_view text)
{
    jstring value = to_jstring(env, text);
    env->SetObjectField(object, field, value);
    env->DeleteLocalRef(value);
}

void setBoolean(JNIEnv* env, jobject object, jfieldID field, bool value)
{
    env->SetBooleanField(object, field, value ? JNI_TRUE : JNI_FALSE);
}

void setBytes(JNIEnv* env, jobject object, jfieldID field, const zs::Bytes& bytes)
{
    jbyteArray value = binaryData_to_jbyteArray(env, bytes);
    env->SetObjectField(object, field, value);
    env->DeleteLocalRef(value);
}

void setObject(JNIEnv* env, jobject object, jfieldID field, jobject value)
{
    env->SetObjectField(object, field, value);
    env->DeleteLocalRef(value);
}

std::string getString(JNIEnv* env, jobject object, jfieldID field)
{
    auto value = static_cast<jstring>(env->GetObjectField(object, field));
    std::string text = to_string(env, value);
    env->DeleteLocalRef(value);
    return text;
}

// Fills a new array with one element per item; each element's local reference is released.
template <typename Item, typename Make>
jobjectArray newArray(JNIEnv* env, jclass elementClass, const std::vector<Item>& items, Make make)
{
    jobjectArray array =
        checked(env, env->NewObjectArray(checkedLength(items.size()), elementClass, nullptr));
    for (size_t i = 0; i < items.size(); ++i) {
        jobject element = make(items[i]);
        env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
        env->DeleteLocalRef(element);
        checkJavaException(env);
    }
    return array;
}

// Reads every element of a Java object array (null: none); each element's local reference is released.
template <typename Item, typename Read>
std::vector<Item> readArray(JNIEnv* env, jobjectArray array, Read read)
{
    std::vector<Item> items;
    if (array == nullptr) {
        return items;
    }
    const jsize length = env->GetArrayLength(array);
    items.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        jobject element = env->GetObjectArrayElement(array, i);
        checkJavaException(env);
        items.push_back(read(element));
        env->DeleteLocalRef(element);
    }
    return items;
}

} // namespace

void registerEntity(JNIEnv* env, Entity entity)
{
    EntityCache& cache = cacheOf(entity);
    if (cache.registered.load(std::memory_order_acquire)) {
        return;
    }
    const EntitySpec& spec = specOf(entity);
    if (spec.dependency != entity) {
        registerEntity(env, spec.dependency);
    }
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.registered.load(std::memory_order_relaxed)) {
        return;
    }
    jclass local = env->FindClass(spec.path);
    if (local == nullptr) {
        cantFind(env, nullptr, spec.path);
    }
    const std::string path(spec.path);
    jmethodID constructor = env->GetMethodID(local, "<init>", spec.constructor);
    if (constructor == nullptr) {
        cantFind(env, local, path + ".<init>" + spec.constructor);
    }
    std::array<jfieldID, MAX_FIELDS> fields{};
    for (size_t i = 0; i < spec.fields.size() && spec.fields[i].name != nullptr; ++i) {
        fields[i] = env->GetFieldID(local, spec.fields[i].name, spec.fields[i].descriptor);
        if (fields[i] == nullptr) {
            cantFind(env, local, path + "." + spec.fields[i].name);
        }
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (global == nullptr) {
        throw std::bad_alloc();
    }
    cache.javaClass = global;
    cache.constructor = constructor;
    cache.fields = fields;
    cache.registered.store(true, std::memory_order_release);
}

// ---- Strings and bytes ----

std::string to_string(JNIEnv* env, jstring text)
{
    return jtext::utf16ToUtf8(readUnits(env, text));
}

std::wstring to_wstring(JNIEnv* env, jstring text)
{
    std::u16string units = readUnits(env, text);
    // One wide character per code unit: the stores derive their secrets from exactly these.
    std::wstring wide(units.begin(), units.end());
    zs::secureZero(units.data(), units.size() * sizeof(char16_t));
    return wide;
}

jstring to_jstring(JNIEnv* env, std::string_view text)
{
    const std::u16string units = jtext::utf8ToUtf16(text);
    return checked(env,
                   env->NewString(reinterpret_cast<const jchar*>(units.data()), checkedLength(units.size())));
}

zs::Bytes jbyteArray_to_BinaryData(JNIEnv* env, jbyteArray array)
{
    if (array == nullptr) {
        return {};
    }
    const jsize length = env->GetArrayLength(array);
    zs::Bytes bytes(static_cast<size_t>(length));
    env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(bytes.data()));
    checkJavaException(env);
    return bytes;
}

jbyteArray binaryData_to_jbyteArray(JNIEnv* env, const zs::Bytes& bytes)
{
    jbyteArray array = checked(env, env->NewByteArray(checkedLength(bytes.size())));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    checkJavaException(env);
    return array;
}

jobjectArray binaryArray_to_jobjectArray(JNIEnv* env, const std::vector<zs::Bytes>& items)
{
    jclass byteArrayClass = checked(env, env->FindClass("[B"));
    jobjectArray array = newArray(env, byteArrayClass, items,
                                  [&](const zs::Bytes& item) { return binaryData_to_jbyteArray(env, item); });
    env->DeleteLocalRef(byteArrayClass);
    return array;
}

std::vector<std::string> jobjectArray_to_stringsVector(JNIEnv* env, jobjectArray array)
{
    return readArray<std::string>(
        env, array, [&](jobject element) { return to_string(env, static_cast<jstring>(element)); });
}

jobjectArray stringsVector_to_jobjectArray(JNIEnv* env, const std::vector<std::string>& items)
{
    jclass stringClass = checked(env, env->FindClass("java/lang/String"));
    jobjectArray array =
        newArray(env, stringClass, items, [&](const std::string& item) { return to_jstring(env, item); });
    env->DeleteLocalRef(stringClass);
    return array;
}

// ---- Entities ----

jobject keyStoreInfo_to_jobject(JNIEnv* env, const KeyStoreInfo& info)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::KEYSTORE_INFO);
    jobject object = newEntity(env, cache);
    env->SetIntField(object, cache.fields[KSI_TYPE], info.type);
    setString(env, object, cache.fields[KSI_ID], info.id);
    setString(env, object, cache.fields[KSI_CRYPTO_TYPE], info.cryptoType);
    setString(env, object, cache.fields[KSI_CRYPTO_NAME], info.cryptoName);
    setString(env, object, cache.fields[KSI_CHIP_TYPE], info.chipType);
    setString(env, object, cache.fields[KSI_SHORT_NAME], info.shortName);
    setBoolean(env, object, cache.fields[KSI_IS_ADMIN_PIN_LOCKED], info.isAdminPinLocked);
    setBoolean(env, object, cache.fields[KSI_IS_USER_PIN_LOCKED], info.isUserPinLocked);
    setBoolean(env, object, cache.fields[KSI_LOGIN_REQUIRED], info.loginRequired);
    setBoolean(env, object, cache.fields[KSI_IS_USER_PIN_DEFAULT], !info.isUserPinChanged);
    return object;
}

jobject cryptoTypeInfo_to_jobject(JNIEnv* env, const CryptoTypeInfo& info)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::CRYPTO_TYPE_INFO);
    jobject object = newEntity(env, cache);
    setString(env, object, cache.fields[CTI_FULL_NAME], info.fullName);
    setString(env, object, cache.fields[CTI_SHORT_NAME], info.shortName);
    setString(env, object, cache.fields[CTI_CHIP_TYPE], info.chipType);
    return object;
}

jobject keyInfo_to_jobject(JNIEnv* env, const KeyInfo& info)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::KEY_INFO);
    jobject object = newEntity(env, cache);
    setString(env, object, cache.fields[KI_ALIAS], info.alias);
    setString(env, object, cache.fields[KI_ID], std::to_string(info.id));
    env->SetIntField(object, cache.fields[KI_SYSTEM_ID], static_cast<jint>(info.systemId));
    setString(env, object, cache.fields[KI_SIGN_ALGORITHM_NAME], info.signAlgorithmName);
    setString(env, object, cache.fields[KI_SIGN_ALGORITHM_OID], info.signAlgorithmOid);
    setString(env, object, cache.fields[KI_ALG_PARAMS_NAME], info.algParamsName);
    setString(env, object, cache.fields[KI_ALG_PARAMS_OID], info.algParamsOid);
    setString(env, object, cache.fields[KI_DIGEST_ALGORITHM_NAME], info.digestAlgorithmName);
    setString(env, object, cache.fields[KI_DIGEST_ALGORITHM_OID], info.digestAlgorithmOid);
    setString(env, object, cache.fields[KI_CRYPTO_TYPE], info.cryptoType);
    setString(env, object, cache.fields[KI_CRYPTO_NAME], info.cryptoName);
    setBoolean(env, object, cache.fields[KI_LOGIN_REQUIRED], info.loginRequired);
    setBoolean(env, object, cache.fields[KI_HAS_PASSWORD], info.hasPassword);
    return object;
}

jobjectArray keysList_to_jobjectArray(JNIEnv* env, const std::vector<KeyInfo>& keys)
{
    const EntityCache& cache = registered(env, Entity::KEY_INFO);
    return newArray(env, cache.javaClass, keys,
                    [&](const KeyInfo& key) { return keyInfo_to_jobject(env, key); });
}

jobject keyPressResult_to_jobject(JNIEnv* env, const std::pair<int, int>& result)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::KEY_PRESS_RESULT);
    jobject object = newEntity(env, cache);
    env->SetIntField(object, cache.fields[KPR_REQUESTED_CHAR], result.first);
    env->SetIntField(object, cache.fields[KPR_CURRENT_CHAR_NUM], result.second);
    return object;
}

Pkcs9Attribute jobject_to_pkcs9(JNIEnv* env, jobject attribute)
{
    using namespace field;
    Pkcs9Attribute result;
    if (attribute == nullptr) {
        return result;
    }
    const EntityCache& cache = registered(env, Entity::PKCS9_ATTRIBUTE);
    result.oid = getString(env, attribute, cache.fields[P9_OID]);
    result.tag = static_cast<uint8_t>(env->GetIntField(attribute, cache.fields[P9_TAG]) & 0xFF);
    result.value = getString(env, attribute, cache.fields[P9_VALUE]);
    return result;
}

std::vector<Pkcs9Attribute> jobjectArray_to_pkcs9Vector(JNIEnv* env, jobjectArray attributes)
{
    return readArray<Pkcs9Attribute>(env, attributes,
                                     [&](jobject element) { return jobject_to_pkcs9(env, element); });
}

DataForSign jobject_to_signData(JNIEnv* env, jobject signData, bool velmo)
{
    using namespace field;
    DataForSign result;
    if (signData == nullptr) {
        return result;
    }
    const EntityCache& cache = registered(env, Entity::SIGN_DATA);
    auto data = static_cast<jbyteArray>(env->GetObjectField(signData, cache.fields[SD_DATA]));
    result.data = jbyteArray_to_BinaryData(env, data);
    env->DeleteLocalRef(data);
    result.attached = env->GetBooleanField(signData, cache.fields[SD_ATTACHED]) != JNI_FALSE;
    result.computeDigest = env->GetBooleanField(signData, cache.fields[SD_COMPUTE_DIGEST]) != JNI_FALSE;
    auto attributes =
        static_cast<jobjectArray>(env->GetObjectField(signData, cache.fields[SD_SIGNED_ATTRIBUTES]));
    result.signedAttributes = jobjectArray_to_pkcs9Vector(env, attributes);
    env->DeleteLocalRef(attributes);
    result.includeCertificates = !velmo;
    result.addSigningTime = !velmo;
    result.addSigningCertificate = !velmo;
    result.addContentIdentifier = false;
    return result;
}

std::vector<DataForSign> jobjectArray_to_signData(JNIEnv* env, jobjectArray signData, bool velmo)
{
    return readArray<DataForSign>(env, signData,
                                  [&](jobject element) { return jobject_to_signData(env, element, velmo); });
}

jobject osInfo_to_jobject(JNIEnv* env, const detector::OsCommonInfo& info)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::OS_INFO);
    jobject object = newEntity(env, cache);
    setString(env, object, cache.fields[OI_TYPE], info.type);
    setString(env, object, cache.fields[OI_VERSION], info.version);
    setBoolean(env, object, cache.fields[OI_IS_ADMIN], info.isAdmin);
#if defined(_WIN32)
    setBoolean(env, object, cache.fields[OI_IS_SERVER], info.isServer);
    setString(env, object, cache.fields[OI_SERVICE_PACK], info.servicePack);
#endif
    return object;
}

jobject period_to_jobject(JNIEnv* env, const ValidityPeriod& period)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::VALIDITY_PERIOD);
    jobject object = newEntity(env, cache);
    setString(env, object, cache.fields[VP_NOT_BEFORE], period.notBefore.time());
    setString(env, object, cache.fields[VP_NOT_AFTER], period.notAfter.time());
    return object;
}

jobject certificateProperties_to_jobject(JNIEnv* env, const X509& certificate)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::CERTIFICATE_PROPERTIES);
    // Everything is read before the object is made, so a failing accessor leaves nothing half built.
    const AlgorithmId algorithm = certificate.signAlgorithm();
    const zs::Bytes version = certificate.version();
    const PublicKey publicKey = certificate.publicKey(KeyByteOrder::X509);
    jobject object = newEntity(env, cache);
    setString(env, object, cache.fields[CP_SUBJECT], certificate.subjectName());
    setString(env, object, cache.fields[CP_ISSUER], certificate.issuerName());
    setBytes(env, object, cache.fields[CP_SERIAL_NUMBER], certificate.serial());
    env->SetIntField(object, cache.fields[CP_VERSION], version.empty() ? 0 : version.front());
    setObject(env, object, cache.fields[CP_PERIOD], period_to_jobject(env, certificate.validityPeriod()));
    setBytes(env, object, cache.fields[CP_THUMBPRINT], certificate.signature());
    setString(env, object, cache.fields[CP_ALG_NAME], algorithm.name());
    setString(env, object, cache.fields[CP_ALG_OID], algorithm.oid().toString());
    setString(env, object, cache.fields[CP_PARAMS_NAME], certificate.gost3410ParamsName());
    setString(env, object, cache.fields[CP_PARAMS_OID], certificate.gost3410ParamsOid());
    setBytes(env, object, cache.fields[CP_PUBLIC_KEY],
             publicKey.isGost() ? publicKey.gostKey() : zs::Bytes());
    return object;
}

jobject certificate_to_jobject(JNIEnv* env, const X509& certificate)
{
    using namespace field;
    const EntityCache& cache = registered(env, Entity::CERT_INFO);
    jobject properties = certificateProperties_to_jobject(env, certificate);
    jobject object = newEntity(env, cache);
    setBytes(env, object, cache.fields[CI_ID], certificate.id());
    setBytes(env, object, cache.fields[CI_X509], certificate.data());
    setObject(env, object, cache.fields[CI_PROPERTIES], properties);
    return object;
}

jobjectArray certificates_to_jobjectArray(JNIEnv* env, const std::vector<X509>& certificates)
{
    const EntityCache& cache = registered(env, Entity::CERT_INFO);
    return newArray(env, cache.javaClass, certificates,
                    [&](const X509& certificate) { return certificate_to_jobject(env, certificate); });
}

} // namespace conv
