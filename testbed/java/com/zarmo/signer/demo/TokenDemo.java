package com.zarmo.signer.demo;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.SignData;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * Signs through a ZO_VED K token the way the bank client does: the token store on the system's
 * PKCS#11 module, the PIN, a key made on the card, a CMS message, and the verdicts of the library
 * and of OpenSSL's GOST engine. Arguments: the folder of libvardo.so and the token's PIN.
 */
public final class TokenDemo {
    private static final String SIGN_OID = "1.2.643.7.1.1.3.2"; // GOST R 34.10-2012, 256 bits
    private static final String PARAMS_OID = "1.2.643.7.1.2.1.1.1"; // TC26 parameter set A

    private TokenDemo() {}

    public static void main(String[] args) throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        Signer.setLoadLibraryFolder(args[0]);
        Path folder = Files.createTempDirectory("morvane_token_demo");
        String session = Signer.openSession(false);
        try {
            String[] tokens = Session.getKeyStoreList(session, 0);
            System.out.println("Tokens present: " + String.join(", ", tokens));
            KeystoreInfo store = Session.setKeystore(session, 0, tokens[0], false);
            System.out.println("Selected token " + store.id + " (" + store.cryptoType + ")");
            Session.setPin(session, args[1]);
            System.out.println("Logged in with the PIN");
            Session.createNewKey(session, "demo", 1, SIGN_OID, PARAMS_OID, "демо-пароль");
            KeyInfo key = Session.setKey(session, "demo");
            Session.setKeyPassword(session, "демо-пароль");
            System.out.println("Created key \"" + key.alias + "\" on the card (" + key.signAlgorithmName + ", "
                    + key.algParamsName + ")");

            Path certificate = issue(folder, Session.getSubjectPublicKeyInfo(session));
            Session.importCertificate(session, Files.readAllBytes(certificate), 1);
            byte[] message = "Платёжное поручение № 42 на 1000,00 руб.".getBytes(StandardCharsets.UTF_8);
            byte[] cms = Session.cmsSign(session, new SignData(message));
            byte[] publicKey = Session.getPublicKey(session);
            System.out.println("Signed a detached CMS message: " + cms.length + " bytes");
            System.out.println("Verified by the library: "
                    + Session.verifySign(session, key.cryptoType, cms, message, publicKey, "", PARAMS_OID));
            byte[] altered = message.clone();
            altered[altered.length - 1] ^= 1;
            System.out.println("Altered message verified by the library: "
                    + Session.verifySign(session, key.cryptoType, cms, altered, publicKey, "", PARAMS_OID));
            System.out.println("OpenSSL: " + opensslVerdict(folder, cms, message, certificate));
            System.out.println("OpenSSL on the altered message: " + opensslVerdict(folder, cms, altered, certificate));
            Session.deleteKey(session);
            System.out.println("Deleted key \"demo\" from the card");
        } finally {
            Signer.closeSession(session);
            try (Stream<Path> paths = Files.walk(folder)) {
                paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
    }

    /** Runs openssl in the folder; its last line of output when it fails. */
    private static String openssl(Path folder, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of("openssl"));
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command).directory(folder.toFile()).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        if (process.waitFor() != 0) {
            throw new IOException(output.lines().reduce((a, b) -> b).orElse("openssl failed"));
        }
        return output;
    }

    /** A certificate for the card's key, issued by a CA made for the demo. */
    private static Path issue(Path folder, byte[] subjectPublicKeyInfo) throws IOException, InterruptedException {
        String body = Base64.getMimeEncoder(64, "\n".getBytes(StandardCharsets.US_ASCII))
                .encodeToString(subjectPublicKeyInfo);
        Files.writeString(folder.resolve("card.pem"), "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n");
        openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-subj",
                "/CN=Demo CA", "-days", "1");
        openssl(folder, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", "request.key", "-out", "request.csr", "-subj", "/CN=Cashier");
        openssl(folder, "x509", "-req", "-engine", "gost", "-in", "request.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-set_serial", "42", "-force_pubkey", "card.pem", "-days", "1", "-outform", "DER", "-out", "card.der");
        return folder.resolve("card.der");
    }

    /** What `openssl cms -verify` with the GOST engine says of the detached message. */
    private static String opensslVerdict(Path folder, byte[] cms, byte[] message, Path certificate) {
        try {
            Files.write(folder.resolve("message.p7s"), cms);
            Files.write(folder.resolve("message.bin"), message);
            openssl(folder, "x509", "-inform", "DER", "-in", certificate.toString(), "-out", "signer.pem");
            openssl(folder, "cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in", "message.p7s",
                    "-content", "message.bin", "-noverify", "-certfile", "signer.pem", "-out", "content.bin");
            return "verification successful";
        } catch (IOException e) {
            return "not verified (" + e.getMessage() + ")";
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return "interrupted";
        }
    }
}
