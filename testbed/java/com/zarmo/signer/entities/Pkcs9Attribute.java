package com.zarmo.signer.entities;

public class Pkcs9Attribute {
    public String oid;
    public int tag;
    public String value;

    public Pkcs9Attribute(String oid, int tag, String value) {
        this.oid = oid;
        this.tag = tag;
        this.value = value;
    }
}
