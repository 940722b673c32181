package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.entities.Pkcs9Attribute;

/**
 * Run with client classes that do not match the library: a missing field, a field of another type,
 * a missing constructor, a missing class. Each is reported by name and retried on the next call.
 */
public final class MissingMemberTests {
    private MissingMemberTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("missing field", () -> {
            for (int attempt = 0; attempt < 2; attempt++) {
                equal("Can't find com/zarmo/signer/entities/KeyInfo.hasPassword",
                      failureOf(() -> ConversionProbe.keyInfo(1L, 1, false, false)));
            }
            equal("Can't find com/zarmo/signer/entities/KeyInfo.hasPassword",
                  failureOf(() -> ConversionProbe.keysList(2)));
        });
        runner.add("field of another type", () -> {
            equal("Can't find com/zarmo/signer/entities/Pkcs9Attribute.tag",
                  failureOf(() -> ConversionProbe.describePkcs9(new Pkcs9Attribute("1.2", 12, "v"))));
        });
        runner.add("signing data needs its attribute class", () -> {
            equal("Can't find com/zarmo/signer/entities/Pkcs9Attribute.tag",
                  failureOf(() -> ConversionProbe.describeSignDataArray(
                      new com.zarmo.signer.entities.SignData[] {new com.zarmo.signer.entities.SignData(null)}, false)));
        });
        runner.add("missing constructor", () -> equal("Can't find com/zarmo/signer/entities/KeystoreInfo.<init>()V",
                                                       failureOf(() -> ConversionProbe.keyStoreInfo(1, false))));
        runner.add("missing class", () -> {
            for (int attempt = 0; attempt < 2; attempt++) {
                equal("Can't find com/zarmo/signer/entities/CryptoTypeInfo",
                      failureOf(() -> ConversionProbe.cryptoTypeInfo("a", "b", "c")));
            }
        });
        runner.add("null objects need no class", () -> {
            equal("/0/", ConversionProbe.describePkcs9(null));
        });
        runner.add("matching classes still work", () -> equal(7, ConversionProbe.keyPressResult(7, 1).requestedChar));
        runner.runAndExit();
    }
}
