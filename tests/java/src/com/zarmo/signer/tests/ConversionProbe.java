package com.zarmo.signer.tests;

import com.zarmo.signer.entities.CertInfo;
import com.zarmo.signer.entities.CryptoTypeInfo;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.Pkcs9Attribute;
import com.zarmo.signer.entities.SignData;
import com.zarmo.signer.entities.ValidityPeriod;

/** Natives of the test library that run the library's Java conversions directly. */
final class ConversionProbe {
    static {
        System.loadLibrary("MorvaneProbe");
    }

    private ConversionProbe() {}

    static native void setLanguage(int language);

    /** Java to library to Java. */
    static native String roundTrip(String text);

    /** The UTF-8 bytes the library reads from the string. */
    static native byte[] utf8Of(String text);

    /** The wide characters the library reads from the string. */
    static native int[] wideOf(String text);

    /** The Java string the library makes of these UTF-8 bytes. */
    static native String fromUtf8(byte[] utf8);

    static native byte[] bytesRoundTrip(byte[] bytes);

    /** count arrays of size bytes each, array i filled with the byte i. */
    static native byte[][] binaryArray(int count, int size);

    static native String[] stringsRoundTrip(String[] texts);

    static native String describePkcs9(Pkcs9Attribute attribute);

    static native String describeSignData(SignData data, boolean velmo);

    static native String describeSignDataArray(SignData[] data, boolean velmo);

    /** A key whose text fields hold their own names. */
    static native KeyInfo keyInfo(long id, int systemId, boolean loginRequired, boolean hasPassword);

    static native KeyInfo[] keysList(int count);

    static native KeystoreInfo keyStoreInfo(int type, boolean userPinChanged);

    static native CryptoTypeInfo cryptoTypeInfo(String fullName, String shortName, String chipType);

    static native KeyPressResult keyPressResult(int requestedChar, int currentCharNum);

    /** A validity period of two certificate times in their DER text form. */
    static native ValidityPeriod period(String notBefore, String notAfter);

    static native CertInfo certificate(byte[] id, byte[] der);

    /** Certificate i gets the id of key number i. */
    static native CertInfo[] certificates(byte[][] ders);

    /** Registers every entity class of the cache. */
    static native void registerAll();

    /** 0: a standard exception with the given text; 1: an exception of no standard class. */
    static native void fail(int kind, String text);
}
