package com.zarmo.signer;

import com.zarmo.signer.entities.OsInfo;

/** Stand-in for the bank client's environment class: facts about the machine. */
public final class EnvInfo {
    static {
        System.loadLibrary("Morvane");
    }

    private EnvInfo() {}

    public static native String getComputerName();

    public static native String getUserName();

    public static native String getLocalIp();

    public static native String[] getMacAdresses();

    public static native OsInfo getOsInfo();
}
