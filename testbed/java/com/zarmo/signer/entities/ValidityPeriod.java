package com.zarmo.signer.entities;

public class ValidityPeriod {
    public String notBefore;
    public String notAfter;

    public ValidityPeriod() {}
}
