package com.zarmo.signer.entities;

public class OsInfo {
    public String type;
    public String version;
    public boolean isAdmin;
    public boolean isServer;
    public String servicePack;

    public OsInfo() {}
}
