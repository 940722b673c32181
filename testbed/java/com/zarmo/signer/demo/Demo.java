package com.zarmo.signer.demo;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.SignData;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.stream.Stream;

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

        Path folder = temporaryFolder();
        try {
            signWithFileKeyStore(folder);
        } finally {
            remove(folder);
        }
    }

    /**
     * Makes a key in a file key store in the folder, signs a message with it and verifies the
     * signature with the library and, where it is installed, with OpenSSL's GOST engine.
     */
    private static void signWithFileKeyStore(Path folder) {
        final String signOid = "1.2.643.7.1.1.1.1"; // GOST R 34.10-2012, 256 bits
        final String paramsOid = "1.2.643.2.2.35.1"; // CryptoPro A
        final String password = "демо-пароль";
        byte[] message = "Платёжное поручение № 42 на 1000,00 руб.".getBytes(StandardCharsets.UTF_8);

        String session = Signer.openSession(false);
        try {
            KeystoreInfo store = Session.setKeystore(session, 1, folder.resolve("keys").toString(), true);
            System.out.println("File key store " + store.id);
            int presses = 0;
            for (KeyPressResult request = Session.sendKeyPressEvent(session, 0); request.requestedChar != -1;
                    request = Session.sendKeyPressEvent(session, request.requestedChar)) {
                presses++;
            }
            if (presses > 0) {
                System.out.println("Random generator initialised with " + presses + " key presses");
            }
            Session.createNewKey(session, "demo", 1, signOid, paramsOid, password);
            KeyInfo key = Session.setKey(session, "demo");
            Session.setKeyPassword(session, password);
            System.out.println("Created key \"" + key.alias + "\" with " + key.cryptoName + " (" + key.signAlgorithmName
                    + ", " + key.algParamsName + ")");

            byte[] signature = Session.rawSign(session, message);
            byte[] publicKey = Session.getPublicKey(session);
            System.out.println("Signed \"" + new String(message, StandardCharsets.UTF_8) + "\": "
                    + HexFormat.of().withUpperCase().formatHex(signature));
            System.out.println("Verified by the library: " + Session.verifySign(session, key.cryptoType,
                    signature, message, publicKey, key.signAlgorithmOid, key.algParamsOid));
            message[message.length - 1] ^= 1;
            System.out.println("Altered message verified by the library: " + Session.verifySign(session,
                    key.cryptoType, signature, message, publicKey, key.signAlgorithmOid, key.algParamsOid));
            message[message.length - 1] ^= 1;
            SignData document = new SignData(message);
            document.attached = true;
            byte[] cms = Session.cmsSign(session, document);
            System.out.println("CMS message with the document attached: " + cms.length + " bytes, verified by the "
                    + "library: " + Session.verifySign(session, key.cryptoType, cms, null, publicKey,
                            key.signAlgorithmOid, key.algParamsOid));
            System.out.println("OpenSSL: " + opensslVerdict(folder, Session.getSubjectPublicKeyInfo(session),
                    message, signature));
            Session.deleteKey(session);
            System.out.println("Deleted key \"demo\", keys left: " + Session.listKeys(session).length);
        } catch (RuntimeException e) {
            System.out.println("File key store not available: " + e.getMessage());
        } finally {
            Signer.closeSession(session);
        }
    }

    /** What `openssl pkeyutl -verify` with the GOST engine says of the raw signature. */
    private static String opensslVerdict(Path folder, byte[] subjectPublicKeyInfo, byte[] message, byte[] signature) {
        try {
            Files.write(folder.resolve("key.der"), subjectPublicKeyInfo);
            Files.write(folder.resolve("message.bin"), message);
            Files.write(folder.resolve("message.sig"), signature);
            String[][] steps = {
                {"openssl", "pkey", "-engine", "gost", "-pubin", "-inform", "DER", "-in", "key.der", "-out", "key.pem"},
                {"openssl", "dgst", "-engine", "gost", "-md_gost12_256", "-binary", "-out", "message.digest",
                    "message.bin"},
                {"openssl", "pkeyutl", "-engine", "gost", "-verify", "-pubin", "-inkey", "key.pem", "-in",
                    "message.digest", "-sigfile", "message.sig"},
            };
            String output = "";
            for (String[] step : steps) {
                Process process = new ProcessBuilder(step).directory(folder.toFile()).redirectErrorStream(true).start();
                output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
                if (process.waitFor() != 0) {
                    return "not verified (" + output.lines().reduce((a, b) -> b).orElse("no output") + ")";
                }
            }
            return output.lines().filter(line -> line.startsWith("Signature")).findFirst().orElse(output);
        } catch (IOException e) {
            return "not available (" + e.getMessage() + ")";
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return "interrupted";
        }
    }

    private static Path temporaryFolder() {
        try {
            return Files.createTempDirectory("morvane_demo");
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static void remove(Path folder) {
        try (Stream<Path> walk = Files.walk(folder)) {
            for (Path entry : walk.sorted(Comparator.reverseOrder()).toList()) {
                Files.delete(entry);
            }
        } catch (IOException e) {
            System.out.println("Could not remove " + folder + ": " + e.getMessage());
        }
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
