package com.zarmo.signer;

/** Stand-in for the bank client's environment class; its natives are added as the library grows. */
public final class EnvInfo {
    static {
        System.loadLibrary("Morvane");
    }

    private EnvInfo() {}
}
