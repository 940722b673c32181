package com.zarmo.signer;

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

    // jni/SignNatives.cpp
    public static native byte[] rawSign(String sessionId, byte[] data);

    public static native byte[] cmsSign(String sessionId, SignData signData);

    public static native byte[][] groupCmsSign(String sessionId, SignData[] signDatas);

    public static native byte[] confirmByZarmoQuorra(String sessionId, byte[] digest, String text);

    public static native byte[] getPublicKey(String sessionId);

    public static native byte[] getSubjectPublicKeyInfo(String sessionId);
}
