package com.zarmo.signer;

/** Stand-in for the bank client's utility class; its natives are added as the library grows. */
public final class Utils {
    static {
        System.loadLibrary("Morvane");
    }

    private Utils() {}
}
