package com.zarmo.signer.entities;

public class SignData {
    public byte[] data;
    public boolean computeDigest = true;
    public boolean attached;
    public Pkcs9Attribute[] signedAttributes;

    public SignData(byte[] data) {
        this.data = data;
    }
}
