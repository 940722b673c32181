package com.zarmo.signer.entities;

public class CryptoTypeInfo {
    public String fullName;
    public String shortName;
    public String chipType;

    public CryptoTypeInfo() {}
}
