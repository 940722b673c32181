package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;

/** The verification, digest and certificate natives of the real library, without a key store. */
public final class VerifyTests {
    static final String UNKNOWN_ALGORITHM = "Algorithm \"1.2.3.4\" is unsupported";
    static final String EMPTY_DATA = "Empty data";

    private VerifyTests() {}

    public static void main(String[] args) {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        TestRunner runner = new TestRunner();
        runner.add("verifySign tells raw signatures from CMS messages", VerifyTests::routing);
        runner.add("verifySign refuses an empty signature or crypto type", VerifyTests::emptyArguments);
        runner.add("digest natives need an engine; a refused crypto type leaves none", VerifyTests::digests);
        runner.add("certificate natives need a key store", VerifyTests::certificates);
        runner.add("incremental digests on the token module's software slot match OpenSSL",
                VerifyTests::softwareSlotDigests);
        runner.runAndExit();
    }

    static byte[] bytes(int... values) {
        byte[] out = new byte[values.length];
        for (int i = 0; i < values.length; ++i) {
            out[i] = (byte) values[i];
        }
        return out;
    }

    // The raw path looks the signature algorithm up first; the CMS path never reads it.
    static String verify(String session, byte[] signature) throws Exception {
        return failureOf(() -> Session.verifySign(session, "zqt", signature, bytes(1), null, "1.2.3.4", ""));
    }

    static void routing() throws Exception {
        String session = Signer.openSession(false);
        try {
            byte[] raw = new byte[64];
            raw[0] = 0x30;
            raw[1] = 0x40; // a length past the end
            byte[] noOid = bytes(0x30, 0x03, 0x02, 0x01, 0x05);
            byte[] otherOid = bytes(0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01);
            byte[][] rawCases = {raw, noOid, otherOid, bytes(0x30)};
            for (byte[] signature : rawCases) {
                equal(UNKNOWN_ALGORITHM, verify(session, signature));
            }
            for (int second = 0x3F; second <= 0x7F; second += 0x20) {
                byte[] signature = new byte[64];
                signature[0] = 0x30;
                signature[1] = (byte) second;
                equal(UNKNOWN_ALGORITHM, verify(session, signature));
            }
            byte[] cms = bytes(0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02);
            String message = verify(session, cms);
            check(!message.equals(UNKNOWN_ALGORITHM), "CMS taken as raw: " + message);
            String attached = failureOf(() -> Session.verifySign(session, "zqt", cms, null, null, "1.2.3.4", ""));
            check(!attached.equals(UNKNOWN_ALGORITHM), "CMS taken as raw: " + attached);
        } finally {
            Signer.closeSession(session);
        }
    }

    static void emptyArguments() throws Exception {
        String session = Signer.openSession(false);
        try {
            equal(EMPTY_DATA, failureOf(() -> Session.verifySign(session, "vizizo", null, bytes(1), null, "", "")));
            equal(EMPTY_DATA, failureOf(() -> Session.verifySign(session, "vizizo", new byte[0], null, null, "", "")));
            equal(EMPTY_DATA, failureOf(() -> Session.verifySign(session, null, bytes(1), bytes(1), null, "", "")));
            equal(EMPTY_DATA, failureOf(() -> Session.verifySign(session, "", bytes(1), bytes(1), null, "", "")));
        } finally {
            Signer.closeSession(session);
        }
    }

    static void digests() throws Exception {
        String session = Signer.openSession(false);
        try {
            String notInitialized = "Hash-function context is not initialized";
            equal(notInitialized, failureOf(() -> Session.updateDigest(session, bytes(1))));
            equal(notInitialized, failureOf(() -> Session.finalizeDigest(session)));
            equal("Function is not implemented",
                    failureOf(() -> Session.initDigest(session, "zqt", "1.2.643.7.1.1.2.2")));
            equal("Algorithm \"1.2.3.4\" is unsupported",
                    failureOf(() -> Session.initDigest(session, "vizizo", "1.2.3.4")));
            equal(notInitialized, failureOf(() -> Session.finalizeDigest(session)));
            check(!failureOf(() -> Session.initDigestByCurrentKey(session)).isEmpty(), "no key, no failure");
        } finally {
            Signer.closeSession(session);
        }
    }

    // The digest by OpenSSL with its GOST engine.
    static byte[] openssl(String md, byte[] data) throws Exception {
        Process process = new ProcessBuilder("openssl", "dgst", "-engine", "gost", "-" + md, "-binary")
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        try (java.io.OutputStream in = process.getOutputStream()) {
            in.write(data);
        }
        byte[] out = process.getInputStream().readAllBytes();
        check(process.waitFor() == 0, "openssl dgst " + md);
        return out;
    }

    static byte[] reversed(byte[] value) {
        byte[] out = new byte[value.length];
        for (int i = 0; i < value.length; ++i) {
            out[i] = value[value.length - 1 - i];
        }
        return out;
    }

    static byte[] digest(String session, String oid, byte[] first, byte[] second) {
        Session.initDigest(session, "vizizo", oid);
        Session.updateDigest(session, first);
        Session.updateDigest(session, second);
        return Session.finalizeDigest(session);
    }

    // GOST R 34.11-94 gets the CryptoPro set outside Velmo mode and the test set in it, which the
    // slot refuses; the other digests get none. Velmo mode asks for the reversed byte order.
    static void softwareSlotDigests() throws Exception {
        Signer.setLoadLibraryFolder(System.getProperty("morvane.vardo"));
        byte[] first = "payment ".getBytes(java.nio.charset.StandardCharsets.UTF_8);
        byte[] second = "order 42".getBytes(java.nio.charset.StandardCharsets.UTF_8);
        byte[] whole = "payment order 42".getBytes(java.nio.charset.StandardCharsets.UTF_8);
        String standard = Signer.openSession(false);
        String velmo = Signer.openSession(true);
        try {
            byte[] gost12 = openssl("md_gost12_256", whole);
            check(java.util.Arrays.equals(gost12, digest(standard, "1.2.643.7.1.1.2.2", first, second)),
                    "GOST R 34.11-2012 256 differs");
            check(java.util.Arrays.equals(reversed(gost12), digest(velmo, "1.2.643.7.1.1.2.2", first, second)),
                    "Velmo GOST R 34.11-2012 256 differs");
            check(java.util.Arrays.equals(openssl("md_gost94", whole), digest(standard, "1.2.643.2.2.9", first, second)),
                    "GOST R 34.11-94 differs");
            equal("Function is not implemented", failureOf(() -> Session.initDigest(velmo, "vizizo", "1.2.643.2.2.9")));
            check(java.util.Arrays.equals(openssl("sha256", whole),
                    digest(standard, "2.16.840.1.101.3.4.2.1", first, second)), "SHA-256 differs");
        } finally {
            Signer.closeSession(standard);
            Signer.closeSession(velmo);
            Signer.setLoadLibraryFolder(null);
        }
    }

    static void certificates() throws Exception {
        String session = Signer.openSession(false);
        try {
            String noStore = "Keystore not selected";
            equal(noStore, failureOf(() -> Session.listCertificates(session, 2)));
            equal(noStore, failureOf(() -> Session.importCertificate(session, bytes(0x30, 0x00), 3)));
            equal(noStore, failureOf(() -> Session.deleteCertificate(session, bytes(1), 3)));
            equal(noStore, failureOf(() -> Session.setKeyByCertificate(session, bytes(1))));
        } finally {
            Signer.closeSession(session);
        }
    }
}
