package com.zarmo.signer;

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
}
