package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.SignData;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.List;
import java.util.stream.Stream;

/**
 * A MessagePro container in the shipped library, the way a fresh virtual machine loads it, over
 * the MessagePro stand-in first on the library path; digests come from the software slot of the
 * system's token module (-Dmorvane.vardo). OpenSSL's GOST engine checks the CMS signatures against the CA's chain.
 */
public final class MessageProTests {
    static final String SIGN_OID = "1.2.643.7.1.1.3.2";
    static final String PARAMS_OID = "1.2.643.2.2.35.1";
    static final String PASSWORD = "secret-1";
    static final byte[] MESSAGE = FileKeyStoreTests.MESSAGE;

    private MessageProTests() {}

    public static void main(String[] args) {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        Signer.setLoadLibraryFolder(System.getProperty("morvane.vardo"));
        TestRunner runner = new TestRunner();
        runner.add("MessagePro container: CMS signatures that OpenSSL verifies up to the CA", MessageProTests::cmsSigning);
        runner.runAndExit();
    }

    /** The DER SubjectPublicKeyInfo the stand-in keeps in clear in the container's key file. */
    static byte[] standInPublicKey(Path container) throws Exception {
        try (Stream<Path> walk = Files.walk(container)) {
            for (Path file : walk.filter(Files::isRegularFile).toList()) {
                List<String> lines = Files.readAllLines(file, StandardCharsets.ISO_8859_1);
                if (lines.size() >= 3 && lines.get(0).equals("mesprox-key 1")) {
                    return HexFormat.of().parseHex(lines.get(2));
                }
            }
        }
        throw new AssertionError("no key file in " + container);
    }

    static String onlyKey(String session) {
        KeyInfo[] keys = Session.listKeys(session);
        equal(1, keys.length);
        return keys[0].alias;
    }

    /** A test CA (ca.pem, ca.der) and its certificate for the public key, serial 0x1234 (user.der). */
    static void issueCertificates(FileKeyStoreTests.Oracle oracle, byte[] subjectPublicKeyInfo) throws Exception {
        Files.write(oracle.folder.file("key.der"), subjectPublicKeyInfo);
        oracle.mustRun("openssl", "pkey", "-engine", "gost", "-pubin", "-inform", "DER", "-in", "key.der", "-out",
                "key.pem");
        oracle.mustRun("openssl", "genpkey", "-engine", "gost", "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A",
                "-out", "ca.key");
        oracle.mustRun("openssl", "req", "-x509", "-new", "-engine", "gost", "-key", "ca.key", "-subj", "/CN=Test CA",
                "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE", "-out", "ca.pem");
        oracle.mustRun("openssl", "x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der");
        oracle.mustRun("openssl", "x509", "-new", "-engine", "gost", "-force_pubkey", "key.pem", "-subj",
                "/CN=MessagePro user", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "4660", "-days", "2",
                "-outform", "DER", "-out", "user.der");
    }

    static String verifiedToCa(FileKeyStoreTests.Oracle oracle, byte[] message, byte[] content) throws Exception {
        Path folder = oracle.folder.path;
        Files.write(folder.resolve("message.der"), message);
        Files.write(folder.resolve("content.bin"), content);
        return oracle.run("openssl", "cms", "-verify", "-engine", "gost", "-inform", "DER", "-in", "message.der",
                "-content", "content.bin", "-binary", "-CAfile", "ca.pem", "-purpose", "any", "-out", "/dev/null");
    }

    static void cmsSigning() throws Exception {
        try (FileKeyStoreTests.TempFolder folder = new FileKeyStoreTests.TempFolder()) {
            FileKeyStoreTests.Oracle oracle = new FileKeyStoreTests.Oracle(folder);
            Path container = folder.file("pse");
            String session = Signer.openSession(false);
            try {
                equal(6, Session.setKeystore(session, 6, container.toString(), true).type);
                Session.createNewKey(session, "", 0, SIGN_OID, PARAMS_OID, PASSWORD);
                Session.setKey(session, onlyKey(session));
                issueCertificates(oracle, standInPublicKey(container));
                Session.importCertificate(session, Files.readAllBytes(folder.file("ca.der")), 2);
                Session.importCertificate(session, Files.readAllBytes(folder.file("user.der")), 1);
                // The key is now named by its certificate's serial number.
                equal("1234", onlyKey(session));
                Session.setKey(session, "1234");
                Session.setKeyPassword(session, PASSWORD);

                byte[] cms = Session.cmsSign(session, new SignData(MESSAGE));
                equal("", verifiedToCa(oracle, cms, MESSAGE));
                check(!verifiedToCa(oracle, cms, new byte[] {1}).isEmpty(), "OpenSSL accepts the CMS for other data");
                byte[] other = "второй документ".getBytes(StandardCharsets.UTF_8);
                byte[][] group = Session.groupCmsSign(session, new SignData[] {new SignData(other), new SignData(MESSAGE)});
                equal(2, group.length);
                equal("", verifiedToCa(oracle, group[0], other));
                equal("", verifiedToCa(oracle, group[1], MESSAGE));
            } finally {
                Signer.closeSession(session);
            }
        }
    }
}
