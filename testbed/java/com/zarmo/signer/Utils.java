package com.zarmo.signer;

/** Stand-in for the bank client's utility class. */
public final class Utils {
    static {
        System.loadLibrary("Morvane");
    }

    private Utils() {}

    public static native byte[] getRandomBytes(int count);
}
