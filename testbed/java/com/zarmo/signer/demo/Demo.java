package com.zarmo.signer.demo;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;

/** Walks through the library the way the bank client does. */
public final class Demo {
    private Demo() {}

    public static void main(String[] args) {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        Signer.setLoadLibraryFolder("");
        System.out.println("Library version: " + Signer.getVersion());

        String first = Signer.openSession(false);
        String second = Signer.openSession(true);
        System.out.println("Opened session " + first);
        System.out.println("Opened session " + second + " (Velmo mode)");
        System.out.println("Key store of the first session: \"" + Session.getKeystoreId(first) + "\"");
        try {
            System.out.println("Crypto types present: "
                    + String.join(", ", Session.getAvailableCrypto(first, new String[0])));
            System.out.println("Tokens present: " + String.join(", ", Session.getKeyStoreList(first, 0)));
        } catch (RuntimeException e) {
            System.out.println("No reader service: " + e.getMessage());
        }
        Session.forgetKeystore(first);
        Session.setVelmoMode(second, false);

        Signer.closeSession(first);
        System.out.println("Closed session " + first);
        showError("English", () -> Session.getKeystoreId(first));
        Signer.setLanguage(Signer.LANGUAGE_RUSSIAN);
        showError("Russian", () -> Signer.closeSession(first));
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);

        Signer.closeSession(second);
        System.out.println("Closed session " + second);
    }

    private static void showError(String language, Runnable call) {
        try {
            call.run();
            System.out.println("Unexpected success");
        } catch (RuntimeException e) {
            System.out.println("Closed session, " + language + " error: " + e.getMessage());
        }
    }
}
