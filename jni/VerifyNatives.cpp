// Natives of com.zarmo.signer.Session for verification, the incremental digest and certificates.

#include <jni.h>

#include <algorithm>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "jni/Convertation.h"
#include "jni/JniFrame.h"
#include "jni/SessionLookup.h"
#include "pki/AlgorithmIds.h"
#include "pki/PublicKey.h"
#include "pki/Tlv.h"
#include "pki/X509.h"
#include "provider/DigestEngine.h"
#include "provider/ICryptoProvider.h"

namespace {

// DER of the object identifier id-signedData, the first element of a CMS SignedData message.
const zs::Bytes SIGNED_DATA_OID{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// A SEQUENCE whose first element is exactly id-signedData; anything else, also bytes that do not
// parse, is a raw signature.
bool isCmsMessage(const zs::Bytes& signature)
{
    try {
        const Tlv outer(signature);
        if (outer.tag() != 0x30) {
            return false;
        }
        const zs::Bytes& value = outer.valueRef();
        const Tlv first(value);
        return first.parsedSize() == SIGNED_DATA_OID.size() &&
               std::equal(SIGNED_DATA_OID.begin(), SIGNED_DATA_OID.end(), value.begin());
    } catch (const Asn1DecodingError&) {
        return false;
    }
}

void initDigest(ICryptoProvider& provider, std::string_view cryptoType, const std::string& digestOid,
                bool velmo)
{
    const AlgorithmId algorithm = findDigestAlgorithmId(ObjectIdentifier(digestOid));
    const std::string paramSet = isGost2001(algorithm) ? gost3411::paramSet(velmo) : std::string();
    provider.initDigestEngine(cryptoType);
    provider.digestEngine()->init(algorithm, paramSet);
}

std::shared_ptr<DigestEngine> runningDigest(ICryptoProvider& provider)
{
    std::shared_ptr<DigestEngine> engine = provider.digestEngine();
    if (!engine) {
        throw DigestContextNotInitialized();
    }
    return engine;
}

} // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_zarmo_signer_Session_verifySign(JNIEnv* env, jclass, jstring sessionId,
                                                                    jstring cryptoType, jbyteArray signature,
                                                                    jbyteArray data, jbyteArray publicKey,
                                                                    jstring signAlgorithmOid,
                                                                    jstring algParamsOid)
{
    return runNative(env, jboolean{JNI_FALSE}, [&] {
        const auto session = getSession(env, sessionId);
        const bool velmo = session->velmoMode();
        const std::string type = conv::to_string(env, cryptoType);
        const zs::Bytes signatureBytes = conv::jbyteArray_to_BinaryData(env, signature);
        if (signatureBytes.empty() || type.empty()) {
            throw std::invalid_argument(zarmo_signer::localization.text("ZS-006004"));
        }
        const zs::Bytes dataBytes = conv::jbyteArray_to_BinaryData(env, data);
        const PublicKey key(conv::jbyteArray_to_BinaryData(env, publicKey));
        const std::string signOid = conv::to_string(env, signAlgorithmOid);
        const std::string paramsOid = conv::to_string(env, algParamsOid);
        const auto provider = session->provider();
        bool valid = false;
        if (!isCmsMessage(signatureBytes)) {
            valid = provider->verifyRawSign(dataBytes, signatureBytes, key, signOid, paramsOid, type, velmo);
        } else if (dataBytes.empty()) {
            valid = provider->verifyAttachedSign(signatureBytes, type, velmo, key, paramsOid);
        } else {
            valid = provider->verifyDetachedSign(dataBytes, signatureBytes, type, velmo, key, paramsOid);
        }
        return valid ? jboolean{JNI_TRUE} : jboolean{JNI_FALSE};
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_initDigest(JNIEnv* env, jclass, jstring sessionId,
                                                                jstring cryptoType,
                                                                jstring digestAlgorithmOid)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const std::string oid = conv::to_string(env, digestAlgorithmOid);
        const std::string type = conv::to_string(env, cryptoType);
        initDigest(*session->provider(), type, oid, session->velmoMode());
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_initDigestByCurrentKey(JNIEnv* env, jclass,
                                                                            jstring sessionId)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const auto provider = session->provider();
        const KeyInfo key = provider->getKeyInfo();
        initDigest(*provider, key.cryptoType, key.digestAlgorithmOid, session->velmoMode());
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_updateDigest(JNIEnv* env, jclass, jstring sessionId,
                                                                  jbyteArray data)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        const auto provider = session->provider();
        const auto engine = runningDigest(*provider);
        engine->update(conv::jbyteArray_to_BinaryData(env, data));
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_finalizeDigest(JNIEnv* env, jclass,
                                                                          jstring sessionId)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const bool velmo = session->velmoMode();
        const auto provider = session->provider();
        const auto engine = runningDigest(*provider);
        return conv::binaryData_to_jbyteArray(
            env, engine->doFinal(velmo ? DigestByteOrder::BIG : DigestByteOrder::LITTLE));
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_zarmo_signer_Session_importCertificate(JNIEnv* env, jclass,
                                                                             jstring sessionId,
                                                                             jbyteArray certificate,
                                                                             jint certType)
{
    return runNative(env, jbyteArray{}, [&] {
        const auto session = getSession(env, sessionId);
        const zs::Bytes id = session->provider()->importCertificate(
            conv::jbyteArray_to_BinaryData(env, certificate), static_cast<CertType>(certType));
        return conv::binaryData_to_jbyteArray(env, id);
    });
}

JNIEXPORT void JNICALL Java_com_zarmo_signer_Session_deleteCertificate(JNIEnv* env, jclass, jstring sessionId,
                                                                       jbyteArray certificateId,
                                                                       jint certType)
{
    runNative(env, [&] {
        const auto session = getSession(env, sessionId);
        session->provider()->deleteCertificate(conv::jbyteArray_to_BinaryData(env, certificateId),
                                               static_cast<CertType>(certType));
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_zarmo_signer_Session_listCertificates(JNIEnv* env, jclass,
                                                                              jstring sessionId,
                                                                              jint certType)
{
    return runNative(env, jobjectArray{}, [&] {
        const auto session = getSession(env, sessionId);
        return conv::certificates_to_jobjectArray(
            env, session->provider()->certificates(static_cast<CertType>(certType)));
    });
}

JNIEXPORT jobject JNICALL Java_com_zarmo_signer_Session_setKeyByCertificate(JNIEnv* env, jclass,
                                                                            jstring sessionId,
                                                                            jbyteArray certificateId)
{
    return runNative(env, jobject{}, [&] {
        const auto session = getSession(env, sessionId);
        const KeyInfo key =
            session->provider()->setKeyByCertificate(conv::jbyteArray_to_BinaryData(env, certificateId));
        return conv::keyInfo_to_jobject(env, key);
    });
}

} // extern "C"
