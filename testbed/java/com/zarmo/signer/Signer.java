package com.zarmo.signer;

/** Stand-in for the bank client's entry class: configuration and sessions. */
public final class Signer {
    static {
        System.loadLibrary("Morvane");
    }

    public static final int LANGUAGE_RUSSIAN = 0;
    public static final int LANGUAGE_ENGLISH = 1;

    private Signer() {}

    public static native String getVersion();

    public static native void setLanguage(int language);

    public static native void setLoadLibraryFolder(String folder);

    public static native String openSession(boolean velmoMode);

    public static native void closeSession(String sessionId);
}
