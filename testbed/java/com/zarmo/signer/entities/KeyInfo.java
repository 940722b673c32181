package com.zarmo.signer.entities;

public class KeyInfo {
    public String alias;
    public String id;
    public int systemId;
    public String signAlgorithmName;
    public String signAlgorithmOid;
    public String algParamsName;
    public String algParamsOid;
    public String digestAlgorithmName;
    public String digestAlgorithmOid;
    public String cryptoType;
    public String cryptoName;
    public boolean loginRequired;
    public boolean hasPassword;

    public KeyInfo() {}
}
