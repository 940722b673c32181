package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.SignData;

/** The signing natives of Session: session lookup first, then the provider's refusals. */
public final class SignNativesTests {
    static final String CLOSED_EN = "Session is not recognized or already closed";
    static final String NO_KEY_STORE_EN = "Keystore not selected";
    static final String NO_KEY_STORE_RU = "Хранилище ключей не выбрано";
    static final String NO_KEY_EN = "DS key not selected";

    private SignNativesTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("every signing native refuses an unknown session", SignNativesTests::unknownSession);
        runner.add("without a key store every signing native refuses", SignNativesTests::noKeyStore);
        runner.runAndExit();
    }

    static SignData document(String text) {
        return new SignData(text.getBytes(java.nio.charset.StandardCharsets.UTF_8));
    }

    static void unknownSession() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String closed = Signer.openSession(false);
        Signer.closeSession(closed);
        for (String id : new String[] {closed, null, ""}) {
            equal(CLOSED_EN, failureOf(() -> Session.rawSign(id, new byte[] {1})));
            equal(CLOSED_EN, failureOf(() -> Session.cmsSign(id, document("x"))));
            equal(CLOSED_EN, failureOf(() -> Session.groupCmsSign(id, new SignData[0])));
            equal(CLOSED_EN, failureOf(() -> Session.confirmByZarmoQuorra(id, new byte[32], null)));
            equal(CLOSED_EN, failureOf(() -> Session.confirmByZarmoQuorra(id, null, "text")));
            equal(CLOSED_EN, failureOf(() -> Session.getPublicKey(id)));
            equal(CLOSED_EN, failureOf(() -> Session.getSubjectPublicKeyInfo(id)));
        }
    }

    static void noKeyStore() throws Exception {
        for (boolean velmo : new boolean[] {false, true}) {
            String id = Signer.openSession(velmo);
            try {
                Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
                // A raw signature asks for the key first, as the key information does.
                equal(NO_KEY_EN, failureOf(() -> Session.rawSign(id, null)));
                equal(NO_KEY_STORE_EN, failureOf(() -> Session.cmsSign(id, null)));
                equal(NO_KEY_STORE_EN, failureOf(() -> Session.cmsSign(id, document("document"))));
                equal(NO_KEY_STORE_EN, failureOf(() -> Session.groupCmsSign(id, null)));
                equal(NO_KEY_STORE_EN,
                        failureOf(() -> Session.groupCmsSign(id, new SignData[] {document("a"), null})));
                equal(NO_KEY_STORE_EN, failureOf(() -> Session.confirmByZarmoQuorra(id, new byte[64], "Платёж")));
                equal(NO_KEY_STORE_EN, failureOf(() -> Session.getPublicKey(id)));
                Signer.setLanguage(Signer.LANGUAGE_RUSSIAN);
                equal(NO_KEY_STORE_RU, failureOf(() -> Session.getSubjectPublicKeyInfo(id)));
            } finally {
                Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
                Signer.closeSession(id);
            }
        }
    }
}
