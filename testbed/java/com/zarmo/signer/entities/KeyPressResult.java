package com.zarmo.signer.entities;

public class KeyPressResult {
    public int currentCharNum;
    public int requestedChar;

    public KeyPressResult() {}
}
