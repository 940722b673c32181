package com.zarmo.signer.entities;

/** A client class whose tag has the wrong type. */
public class Pkcs9Attribute {
    public String oid;
    public long tag;
    public String value;

    public Pkcs9Attribute(String oid, int tag, String value) {
        this.oid = oid;
        this.tag = tag;
        this.value = value;
    }
}
