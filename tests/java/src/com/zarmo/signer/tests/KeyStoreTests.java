package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.CryptoTypeInfo;

/**
 * The crypto-type and key-store natives of the real library, run beside a PC/SC service without
 * readers, no CryptoAPI provider and no CryptoCom library.
 */
public final class KeyStoreTests {
    static final String MISSING_RU = "Отсутствует аппаратное устройство с серийным номером \"%1\"";
    static final String MISSING_EN = "Hardware device with serial number \"%1\" is not present";

    private KeyStoreTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("nothing available, whatever the filter", KeyStoreTests::nothingAvailable);
        runner.add("versions: \"null\" without a device, an unknown id fails", KeyStoreTests::versions);
        runner.add("crypto-type information", KeyStoreTests::typeInfo);
        runner.add("a missing device is named by the serial Java gave", KeyStoreTests::missingDevice);
        runner.add("store information and PINs need a selected store", KeyStoreTests::nothingSelected);
        runner.add("the natives refuse unknown sessions", KeyStoreTests::unknownSession);
        runner.runAndExit();
    }

    static void nothingAvailable() {
        String id = Signer.openSession(false);
        try {
            equal(0, Session.getAvailableCrypto(id, null).length);
            equal(0, Session.getAvailableCrypto(id, new String[] {"zqt", "rutoken_2", null}).length);
            equal(0, Session.getKeyStoreList(id, 0).length);
            equal(0, Session.getKeyStoreList(id, 3).length);
        } finally {
            Signer.closeSession(id);
        }
    }

    static void versions() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String id = Signer.openSession(false);
        try {
            equal("null", Session.getCryptoTypeVersion(id, "rutoken_2"));
            equal("null", Session.getCryptoTypeVersion(id, "zqt"));
            equal("null", Session.getCryptoTypeVersion(id, "ccom35"));
            equal("", Session.getCryptoTypeVersion(id, "std"));
            String unknown = failureOf(() -> Session.getCryptoTypeVersion(id, "rutoken_9"));
            check(unknown != null && !unknown.isEmpty() && !unknown.equals("null"), "unknown id: " + unknown);
            equal(unknown, failureOf(() -> Session.getCryptoTypeVersion(id, null)));
        } finally {
            Signer.closeSession(id);
        }
    }

    static void typeInfo() throws Exception {
        String id = Signer.openSession(false);
        try {
            CryptoTypeInfo rutoken = Session.getCryptoTypeInfo(id, "rutoken_3");
            equal("СКЗИ \"Рутокен ЭЦП 3.0\"", rutoken.fullName);
            equal("Рутокен ЭЦП 3.0", rutoken.shortName);
            equal("RUTOKEN_ECP_3-501", rutoken.chipType);
            CryptoTypeInfo quorra = Session.getCryptoTypeInfo(id, "zqt");
            equal("Quorra ZARMO", quorra.fullName);
            equal("", quorra.chipType);
            check(failureOf(() -> Session.getCryptoTypeInfo(id, "ZQT")) != null, "unknown id accepted");
        } finally {
            Signer.closeSession(id);
        }
    }

    static void missingDevice() throws Exception {
        String id = Signer.openSession(false);
        try {
            Signer.setLanguage(Signer.LANGUAGE_RUSSIAN);
            equal(MISSING_RU.replace("%1", "0169552957"), failureOf(() -> Session.setKeystore(id, 0, "0169552957", false)));
            Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
            equal(MISSING_EN.replace("%1", "10-59-70-59"), failureOf(() -> Session.setKeystore(id, 3, "10-59-70-59", false)));
            // The text holds the parameter as given, "%1" included.
            equal(MISSING_EN.replace("%1", "a%1b"), failureOf(() -> Session.setKeystore(id, 0, "a%1b", false)));
            equal("", Session.getKeystoreId(id));
        } finally {
            Signer.closeSession(id);
        }
    }

    static void nothingSelected() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String id = Signer.openSession(false);
        try {
            String notSelected = failureOf(() -> Session.getKeystoreInfo(id));
            check(notSelected != null && !notSelected.isEmpty(), "no text");
            equal(notSelected, failureOf(() -> Session.setPin(id, "1234")));
            equal(notSelected, failureOf(() -> Session.changePin(id, "1234")));
            // An empty PIN is refused before the store is looked for.
            String empty = failureOf(() -> Session.setPin(id, ""));
            check(!empty.equals(notSelected), "empty PIN: " + empty);
            equal(empty, failureOf(() -> Session.changePin(id, null)));
            // An unknown type selects nothing.
            equal(notSelected, failureOf(() -> Session.setKeystore(id, 42, "x", false)));
        } finally {
            Signer.closeSession(id);
        }
    }

    static void unknownSession() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String closed = "Session is not recognized or already closed";
        for (String candidate : new String[] {null, "", "nonsense"}) {
            equal(closed, failureOf(() -> Session.getAvailableCrypto(candidate, null)));
            equal(closed, failureOf(() -> Session.getCryptoTypeVersion(candidate, "zqt")));
            equal(closed, failureOf(() -> Session.getCryptoTypeInfo(candidate, "zqt")));
            equal(closed, failureOf(() -> Session.getKeyStoreList(candidate, 0)));
            equal(closed, failureOf(() -> Session.setKeystore(candidate, 0, "x", false)));
            equal(closed, failureOf(() -> Session.getKeystoreInfo(candidate)));
            equal(closed, failureOf(() -> Session.setPin(candidate, "1")));
            equal(closed, failureOf(() -> Session.changePin(candidate, "1")));
        }
    }
}
