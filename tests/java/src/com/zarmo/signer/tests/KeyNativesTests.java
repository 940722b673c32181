package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;

/** The key natives of Session through the real library: their checks and the provider's errors. */
public final class KeyNativesTests {
    static final String CLOSED = "Session is not recognized or already closed";
    static final String NO_STORE = "Keystore not selected";
    static final String NO_KEY = "DS key not selected";
    static final String EMPTY_ALIAS = "Name of DS key is empty";
    static final String EMPTY_ID = "ID of DS key is empty";

    private KeyNativesTests() {}

    public static void main(String[] args) {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        TestRunner runner = new TestRunner();
        runner.add("key natives refuse unknown sessions before reading arguments", KeyNativesTests::unknownSession);
        runner.add("a fresh session has no store and no key", KeyNativesTests::freshSession);
        runner.add("setKeyId reads only decimal digits with blanks around", KeyNativesTests::keyIdText);
        runner.add("createNewKey needs a key store", KeyNativesTests::createNeedsStore);
        runner.runAndExit();
    }

    static void unknownSession() throws Exception {
        String id = Signer.openSession(false);
        Signer.closeSession(id);
        for (String session : new String[] {id, null, ""}) {
            equal(CLOSED, failureOf(() -> Session.listKeys(session)));
            equal(CLOSED, failureOf(() -> Session.setKey(session, "")));
            equal(CLOSED, failureOf(() -> Session.setKeyId(session, "not a number")));
            equal(CLOSED, failureOf(() -> Session.getKeyInfo(session)));
            equal(CLOSED, failureOf(() -> Session.setKeyPassword(session, "p")));
            equal(CLOSED, failureOf(() -> Session.changeKeyPassword(session, "p")));
            equal(CLOSED, failureOf(() -> Session.changeKeyAlias(session, "a")));
            equal(CLOSED, failureOf(() -> Session.createNewKey(session, "a", 1, "1.2", "1.2", "p")));
            equal(CLOSED, failureOf(() -> Session.deleteKey(session)));
            equal(CLOSED, failureOf(() -> Session.sendKeyPressEvent(session, 0)));
        }
    }

    static void freshSession() throws Exception {
        String id = Signer.openSession(false);
        try {
            equal(NO_STORE, failureOf(() -> Session.listKeys(id)));
            // The key is looked up before the store.
            equal(NO_KEY, failureOf(() -> Session.getKeyInfo(id)));
            equal(EMPTY_ALIAS, failureOf(() -> Session.setKey(id, "")));
            equal(EMPTY_ALIAS, failureOf(() -> Session.setKey(id, null)));
            equal(NO_STORE, failureOf(() -> Session.setKey(id, "key")));
            equal(NO_KEY, failureOf(() -> Session.setKeyPassword(id, null)));
            equal(NO_KEY, failureOf(() -> Session.changeKeyPassword(id, "new")));
            equal(NO_KEY, failureOf(() -> Session.changeKeyAlias(id, "new")));
            equal(NO_STORE, failureOf(() -> Session.deleteKey(id)));
            equal(NO_STORE, failureOf(() -> Session.sendKeyPressEvent(id, 0)));
            equal(NO_STORE, failureOf(() -> Session.sendKeyPressEvent(id, 'a')));
            equal(NO_STORE, failureOf(() -> Session.listKeys(id)));
        } finally {
            Signer.closeSession(id);
        }
    }

    static void keyIdText() throws Exception {
        String id = Signer.openSession(false);
        try {
            // Zero is refused before the key is looked at.
            equal(EMPTY_ID, failureOf(() -> Session.setKeyId(id, "0")));
            equal(EMPTY_ID, failureOf(() -> Session.setKeyId(id, " 0 ")));
            // A readable id reaches the provider, which has no key.
            for (String text : new String[] {"7", " 7", "7 ", "18446744073709551615"}) {
                equal(NO_KEY, failureOf(() -> Session.setKeyId(id, text)));
            }
            // The id is written once on the token: nothing is guessed from a partial or signed text.
            String[] refused = {
                "", null, "abc", "42abc", "-1", "+7", "4 2", "0x1F", "18446744073709551616", "٣"
            };
            for (String text : refused) {
                equal("stoull", failureOf(() -> Session.setKeyId(id, text)));
            }
        } finally {
            Signer.closeSession(id);
        }
    }

    static void createNeedsStore() throws Exception {
        String id = Signer.openSession(false);
        try {
            String failure =
                    failureOf(() -> Session.createNewKey(id, "key", 65537, "1.2.643.7.1.1.1.1", "1.2.643.2.2.35.1", "p"));
            TestRunner.check(failure != null && !failure.isEmpty(), "no message");
            equal(NO_STORE, failureOf(() -> Session.listKeys(id)));
        } finally {
            Signer.closeSession(id);
        }
    }
}
