// Natives of com.zarmo.signer.Session that sign with the current key, confirm a document on the
// confirmation token and hand out the current key's public key.

#include <jni.h>

#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/SessionLookup.h"
#include "pki/TbsCertificate.h"

namespace {

// The confirmation carries the text the user confirmed as this UTF8String attribute.
constexpr const char* CONFIRMATION_TEXT_OID = "1.2.643.2.66.1.2";
constexpr uint8_t UTF8_STRING_TAG = 12;

} // namespace

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_rawSign(JNIEnv* env, jclass, jstring sessionId,
                                                                   jbyteArray data)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const bool velmo = session->velmoMode();
        const auto signatures =
            session->provider()->rawSign({conv::jbyteArray_to_BinaryData(env, data)}, velmo, {});
        return conv::binaryData_to_jbyteArray(env, signatures.at(0));
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_cmsSign(JNIEnv* env, jclass, jstring sessionId,
                                                                   jobject signData)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const bool velmo = session->velmoMode();
        // Moved in: a braced list would copy the document.
        std::vector<DataForSign> documents;
        documents.push_back(conv::jobject_to_signData(env, signData, velmo));
        const auto messages = session->provider()->cmsSign(documents, velmo);
        return conv::binaryData_to_jbyteArray(env, messages.at(0));
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_groupCmsSign(JNIEnv* env, jclass,
                                                                          jstring sessionId,
                                                                          jobjectArray signDatas)
{
    return runNative(env, jobjectArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const bool velmo = session->velmoMode();
        const auto messages =
            session->provider()->cmsSign(conv::jobjectArray_to_signData(env, signDatas, velmo), velmo);
        return conv::binaryArray_to_jobjectArray(env, messages);
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_confirmByZarmoQuorra(JNIEnv* env, jclass,
                                                                                jstring sessionId,
                                                                                jbyteArray digest,
                                                                                jstring text)
{
    return runNative(env, jbyteArray{}, [&] {
        // The client's order: the text is read before the session is looked up.
        const Pkcs9Attribute attribute{CONFIRMATION_TEXT_OID, UTF8_STRING_TAG, conv::to_string(env, text)};
        const auto session = getSession(env, sessionId);
        return conv::binaryData_to_jbyteArray(
            env, session->provider()->confirm(conv::jbyteArray_to_BinaryData(env, digest), {attribute}));
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_getPublicKey(JNIEnv* env, jclass,
                                                                        jstring sessionId)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const KeyByteOrder order = session->velmoMode() ? KeyByteOrder::STORE : KeyByteOrder::X509;
        return conv::binaryData_to_jbyteArray(env, session->provider()->getPublicKey(order).gostKey());
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_getSubjectPublicKeyInfo(JNIEnv* env, jclass,
                                                                                   jstring sessionId)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::binaryData_to_jbyteArray(env,
                                              session->provider()->getSubjectPublicKeyInfo().derEncoding());
    });
}

} // extern "C"
