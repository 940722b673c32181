package com.zarmo.signer.entities;

public class CertInfo {
    public byte[] id;
    public byte[] x509;
    public CertificateProperties properties;

    public CertInfo() {}
}
