package com.zarmo.signer.entities;

public class CertificateProperties {
    public String subject;
    public String issuer;
    public String algName;
    public String algOid;
    public String paramsName;
    public String paramsOid;
    public int version;
    public byte[] serialNumber;
    public byte[] thumbprint;
    public byte[] publicKey;
    public ValidityPeriod period;

    public CertificateProperties() {}
}
