package com.zarmo.signer;

import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;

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
}
