package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.SignData;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Several library sessions on one ZO_VED K card at once, as the bank client's threads use it: each
 * thread opens its own session, selects the token, gives the PIN and the key password and signs CMS
 * messages (attached and detached) and raw signatures while the others do the same. Every call must
 * succeed and OpenSSL with its GOST engine must verify every signature against the key's
 * certificate. Runs beside the launcher's private pcscd with the Vizizo card model in its first
 * reader and the built libvardo.so (-Dmorvane.vardo), the card's PIN given as -Dmorvane.pin.
 */
public final class TokenThreadTests {
    static final int THREADS = 4;
    static final int ROUNDS = 12;
    static final String ALIAS = "Общий";
    static final String PASSWORD = "пароль";
    static final TokenStoreTests.KeyKind KIND = TokenStoreTests.GOST_256_TC26_A;

    private TokenThreadTests() {}

    public static void main(String[] args) throws IOException {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        Signer.setLoadLibraryFolder(System.getProperty("morvane.vardo"));
        Path work = Files.createTempDirectory("token-threads");
        Runtime.getRuntime().addShutdownHook(new Thread(() -> TokenStoreTests.deleteTree(work)));
        TokenStoreTests.Oracle oracle = new TokenStoreTests.Oracle(work);
        String pin = System.getProperty("morvane.pin");

        TestRunner runner = new TestRunner();
        runner.add("four sessions on one card log in and sign CMS (attached and detached) and raw at once;"
                + " every call succeeds, OpenSSL verifies every signature", () -> fourSessions(oracle, pin));
        runner.runAndExit();
    }

    /** What one thread signed, in order. */
    static final class Signed {
        final List<byte[]> documents = new ArrayList<>();
        final List<byte[]> detached = new ArrayList<>();
        final List<byte[]> attached = new ArrayList<>();
        final List<byte[]> raw = new ArrayList<>();
    }

    static void fourSessions(TokenStoreTests.Oracle oracle, String pin) throws Exception {
        // The key and its certificate, made in a session of their own.
        String storeId;
        Path publicKey;
        Path certificate;
        String setup = Signer.openSession(false);
        try {
            String[] tokens = Session.getKeyStoreList(setup, TokenStoreTests.KEY_STORE_TOKEN);
            equal(1, tokens.length);
            storeId = tokens[0];
            Session.setKeystore(setup, TokenStoreTests.KEY_STORE_TOKEN, storeId, false);
            Session.setPin(setup, pin);
            Session.createNewKey(setup, ALIAS, 5, KIND.signOid(), KIND.paramsOid(), PASSWORD);
            Session.setKey(setup, ALIAS);
            Session.setKeyPassword(setup, PASSWORD);
            publicKey = oracle.publicKey(Session.getSubjectPublicKeyInfo(setup));
            certificate = oracle.issue(publicKey, "CN=Cashier");
            Session.importCertificate(setup, Files.readAllBytes(certificate), TokenStoreTests.CERT_USER);
        } finally {
            Signer.closeSession(setup);
        }

        List<String> failures = Collections.synchronizedList(new ArrayList<>());
        List<Signed> results = new ArrayList<>();
        List<Thread> threads = new ArrayList<>();
        // Every round starts in every thread at once: the logins overlap as much as the signing.
        CyclicBarrier start = new CyclicBarrier(THREADS);
        for (int t = 0; t < THREADS; ++t) {
            Signed signed = new Signed();
            results.add(signed);
            int thread = t;
            threads.add(new Thread(() -> {
                // A new session each round, as the client opens one per batch of documents: the
                // token selected, the PIN and the key password given, the first CMS message looking
                // the key's certificate up. A failed round is counted and the next one starts.
                for (int round = 0; round < ROUNDS; ++round) {
                    String session = null;
                    try {
                        start.await();
                        session = Signer.openSession(false);
                        Session.setKeystore(session, TokenStoreTests.KEY_STORE_TOKEN, storeId, false);
                        Session.setPin(session, pin);
                        Session.setKey(session, ALIAS);
                        Session.setKeyPassword(session, PASSWORD);
                        byte[] document = ("payment order " + thread + "-" + round).getBytes(StandardCharsets.UTF_8);
                        byte[] detached = Session.cmsSign(session, new SignData(document));
                        SignData attachedData = new SignData(document);
                        attachedData.attached = true;
                        byte[] attached = Session.cmsSign(session, attachedData);
                        byte[] raw = Session.rawSign(session, document);
                        signed.documents.add(document);
                        signed.detached.add(detached);
                        signed.attached.add(attached);
                        signed.raw.add(raw);
                    } catch (Throwable e) {
                        failures.add("thread " + thread + ", round " + round + ": " + e);
                    } finally {
                        if (session != null) {
                            Signer.closeSession(session);
                        }
                    }
                }
            }));
        }
        for (Thread thread : threads) {
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        check(failures.isEmpty(), failures.size() + " of " + THREADS * ROUNDS + " rounds failed: " + failures);

        byte[] certificateDer = Files.readAllBytes(certificate);
        for (int t = 0; t < THREADS; ++t) {
            Signed signed = results.get(t);
            equal(ROUNDS, signed.documents.size());
            for (int round = 0; round < ROUNDS; ++round) {
                String where = "thread " + t + ", round " + round + ": ";
                byte[] document = signed.documents.get(round);
                byte[] detached = signed.detached.get(round);
                byte[] attached = signed.attached.get(round);
                check(contains(detached, certificateDer) && contains(attached, certificateDer),
                        where + "a CMS message without its signer's certificate");
                check(oracle.verifyCms(detached, document, certificate) != null,
                        where + "OpenSSL refuses the detached CMS");
                byte[] content = oracle.verifyCms(attached, null, certificate);
                check(content != null, where + "OpenSSL refuses the attached CMS");
                check(Arrays.equals(document, content), where + "the attached CMS carries other content");
                check(oracle.verifyRaw(KIND, publicKey, document, signed.raw.get(round)),
                        where + "OpenSSL refuses the raw signature");
            }
        }
    }

    static boolean contains(byte[] data, byte[] part) {
        for (int i = 0; i + part.length <= data.length; ++i) {
            if (Arrays.equals(data, i, i + part.length, part, 0, part.length)) {
                return true;
            }
        }
        return false;
    }
}
