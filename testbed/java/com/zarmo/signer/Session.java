package com.zarmo.signer;

import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;
import com.zarmo.signer.entities.SignData;

/** Stand-in for the bank client's session class: natives working on one open session. */
public final class Session {
    static {
        System.loadLibrary("Morvane");
    }

    private Session() {}

    public static native void setVelmoMode(String sessionId, boolean velmoMode);

    public static native String getKeystoreId(String sessionId);

    public static native void forgetKeystore(String sessionId);

    public static native void forgetKey(String sessionId);

    public static native String[] getAvailableCspReaders(String sessionId);

    // KeyStoreNatives.cpp
    public static native String[] getAvailableCrypto(String sessionId, String[] cryptoTypes);

    public static native String getCryptoTypeVersion(String sessionId, String cryptoType);

    public static native com.zarmo.signer.entities.CryptoTypeInfo getCryptoTypeInfo(String sessionId,
            String cryptoType);

    public static native String[] getKeyStoreList(String sessionId, int keyStoreType);

    public static native com.zarmo.signer.entities.KeystoreInfo setKeystore(String sessionId, int keyStoreType,
            String parameter, boolean create);

    public static native com.zarmo.signer.entities.KeystoreInfo getKeystoreInfo(String sessionId);

    public static native void setPin(String sessionId, String pin);

    public static native void changePin(String sessionId, String newPin);
    // end KeyStoreNatives.cpp
    // jni/VerifyNatives.cpp
    public static native boolean verifySign(String sessionId, String cryptoType, byte[] signature, byte[] data,
            byte[] publicKey, String signAlgorithmOid, String algParamsOid);

    public static native void initDigest(String sessionId, String cryptoType, String digestAlgorithmOid);

    public static native void initDigestByCurrentKey(String sessionId);

    public static native void updateDigest(String sessionId, byte[] data);

    public static native byte[] finalizeDigest(String sessionId);

    public static native byte[] importCertificate(String sessionId, byte[] certificate, int certType);

    public static native void deleteCertificate(String sessionId, byte[] certificateId, int certType);

    public static native com.zarmo.signer.entities.CertInfo[] listCertificates(String sessionId, int certType);

    public static native com.zarmo.signer.entities.KeyInfo setKeyByCertificate(String sessionId,
            byte[] certificateId);
    // end of jni/VerifyNatives.cpp
    // jni/KeyNatives.cpp
    public static native KeyInfo[] listKeys(String sessionId);

    public static native KeyInfo setKey(String sessionId, String alias);

    public static native void setKeyId(String sessionId, String keyId);

    public static native KeyInfo getKeyInfo(String sessionId);

    public static native void setKeyPassword(String sessionId, String password);

    public static native void changeKeyPassword(String sessionId, String newPassword);

    public static native void changeKeyAlias(String sessionId, String newAlias);

    public static native void createNewKey(
            String sessionId,
            String alias,
            int systemId,
            String signAlgorithmOid,
            String algParamsOid,
            String password);

    public static native void deleteKey(String sessionId);

    public static native KeyPressResult sendKeyPressEvent(String sessionId, int key);
    // end of jni/KeyNatives.cpp
    // jni/SignNatives.cpp
    public static native byte[] rawSign(String sessionId, byte[] data);

    public static native byte[] cmsSign(String sessionId, SignData signData);

    public static native byte[][] groupCmsSign(String sessionId, SignData[] signDatas);

    public static native byte[] confirmByZarmoQuorra(String sessionId, byte[] digest, String text);

    public static native byte[] getPublicKey(String sessionId);

    public static native byte[] getSubjectPublicKeyInfo(String sessionId);
}
