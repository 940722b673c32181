package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.Pkcs9Attribute;
import com.zarmo.signer.entities.SignData;
import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;

/**
 * Key stores on files, driven through the natives of the real library against the CryptoCom
 * stand-in first on the library path (its build named by MORVANE_CCOM_BUILD): a store selected by
 * path in a temporary folder, a key made with a password, listed, used for raw and CMS signatures
 * that OpenSSL's GOST engine verifies, renamed, read back by a fresh session and deleted.
 */
public final class FileKeyStoreTests {
    static final String SIGN_OID = "1.2.643.7.1.1.1.1";
    static final String PARAMS_OID = "1.2.643.2.2.35.1";
    static final String PASSWORD = "пароль-1";
    static final String NEW_PASSWORD = "пароль-2";
    static final String TEXT_OID = "1.2.643.2.66.1.2";
    static final byte[] MESSAGE = "Платёжное поручение № 1".getBytes(StandardCharsets.UTF_8);
    static final String STREEBOG_256_OID = "1.2.643.7.1.1.2.2";
    static final String INVALID_ALIAS = "Name of DS key has invalid symbol";

    /**
     * A kind of store: its type, the parameter selecting it in a new folder and the file or folder
     * that then holds it (the store's id), the names of its keys, whether the store itself reports
     * the library's crypto type (a file key store's keys each name their own), whether its files
     * keep a key's system id, the external id its keys are given (none: the store has no such id),
     * and whether it keeps the key's certificate (which then gives the key its algorithms when the
     * key is listed from the files).
     */
    record Store(String name, int type, String place, String storedAs, UnaryOperator<String> keyName,
            boolean ownCryptoType, boolean keepsSystemId, String externalId, boolean keepsCertificate) {}

    static final Store[] STORES = {
        // A path without a dot gets ".dat"; the key keeps the alias it was given. An id above 2^63
        // is sent as the serial number of the CMS signer.
        new Store("file key store", 1, "keys", "keys.dat", alias -> alias, false, true, "18364758544493064720",
                false),
        // A PSE folder holds one key file, named after the alias.
        new Store("CryptoCom PSE folder", 7, "pse", "pse", alias -> alias + ".key", true, false, null, true),
    };

    private FileKeyStoreTests() {}

    public static void main(String[] args) {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        TestRunner runner = new TestRunner();
        for (Store store : STORES) {
            runner.add(store.name + ": create, list, sign, verify by OpenSSL, rename, reopen, delete",
                    () -> keyLife(store));
        }
        runner.add("CryptoCom PSE folder: a dialogue abandoned by closing its session leaves the next one whole",
                FileKeyStoreTests::abandonedDialogue);
        runner.add("CryptoCom PSE folder: a dialogue waiting for keys leaves another session's key to sign",
                FileKeyStoreTests::signingBesideWaitingDialogue);
        runner.add("key folder: lists and signs with the key of a file key store in it", FileKeyStoreTests::keyFolder);
        runner.add("digests of two sessions interleaved match OpenSSL's", FileKeyStoreTests::interleavedDigests);
        runner.add("threads digesting in their own sessions beside signing sessions",
                FileKeyStoreTests::concurrentDigestsBesideSigning);
        runner.add("one session signing, listing and describing its key from many threads",
                FileKeyStoreTests::concurrentCallsOnOneSession);
        runner.runAndExit();
    }

    static String build() {
        String build = System.getenv("MORVANE_CCOM_BUILD");
        check(build != null && !build.isEmpty(), "MORVANE_CCOM_BUILD is not set");
        return build;
    }

    /** A temporary folder, removed with everything in it. */
    static final class TempFolder implements AutoCloseable {
        final Path path;

        TempFolder() throws IOException {
            path = Files.createTempDirectory("morvane_java_keys");
        }

        Path file(String name) {
            return path.resolve(name);
        }

        @Override
        public void close() throws IOException {
            try (Stream<Path> walk = Files.walk(path)) {
                for (Path entry : walk.sorted(Comparator.reverseOrder()).toList()) {
                    Files.delete(entry);
                }
            }
        }
    }

    /** Runs the key-press dialogue of the store's random generator until the store asks no more. */
    static void initRandom(String session) {
        KeyPressResult result = Session.sendKeyPressEvent(session, 0);
        for (int presses = 0; result.requestedChar != -1; ++presses) {
            check(presses < 10000, "the generator keeps asking");
            result = Session.sendKeyPressEvent(session, result.requestedChar);
        }
    }

    /**
     * A session on a new PSE folder starts the key-press dialogue, gets a wrong key and is closed
     * while the store waits for the next one; another session on another new PSE folder then goes
     * through its dialogue at once. Its first dialogue initialises its store, round after round.
     */
    static void abandonedDialogue() throws Exception {
        Store store = STORES[1];
        boolean asks = !build().equals("ccom35");
        try (TempFolder folder = new TempFolder()) {
            for (int round = 0; round < 10; round++) {
                String abandoned = openStore(store, folder.file("abandoned" + round).toString(), true);
                try {
                    KeyPressResult first = Session.sendKeyPressEvent(abandoned, 0);
                    check((first.requestedChar != -1) == asks,
                            "round " + round + ": first request " + first.requestedChar);
                    if (asks) {
                        KeyPressResult next = Session.sendKeyPressEvent(abandoned, first.requestedChar + 1);
                        check(next.requestedChar != -1, "round " + round + ": the dialogue ended after a wrong key");
                    }
                } finally {
                    Signer.closeSession(abandoned);
                }
                String session = openStore(store, folder.file("next" + round).toString(), true);
                try {
                    initRandom(session);
                    Session.createNewKey(session, "first", 7, SIGN_OID, PARAMS_OID, PASSWORD);
                    equal(List.of("first.key"), aliases(session));
                } catch (RuntimeException e) {
                    throw new AssertionError("round " + round + ": " + e.getMessage(), e);
                } finally {
                    Signer.closeSession(session);
                }
            }
        }
    }

    /**
     * While a session's dialogue waits for the user's next key, another session signs with the key
     * of its PSE folder; the dialogue then goes on to its end.
     */
    static void signingBesideWaitingDialogue() throws Exception {
        Store store = STORES[1];
        try (TempFolder folder = new TempFolder()) {
            String signer = openStore(store, folder.file("signer").toString(), true);
            String waiting = openStore(store, folder.file("waiting").toString(), true);
            ExecutorService executor = Executors.newSingleThreadExecutor();
            try {
                initRandom(signer);
                Session.createNewKey(signer, "first", 7, SIGN_OID, PARAMS_OID, PASSWORD);
                byte[] publicKey = Session.getPublicKey(signer);
                KeyPressResult request = Session.sendKeyPressEvent(waiting, 0);
                Future<byte[]> signed = executor.submit(() -> Session.rawSign(signer, MESSAGE));
                byte[] signature;
                try {
                    signature = signed.get(20, TimeUnit.SECONDS);
                } catch (TimeoutException e) {
                    signature = null;
                }
                while (request.requestedChar != -1) {
                    request = Session.sendKeyPressEvent(waiting, request.requestedChar);
                }
                check(signature != null, "the signing session waited for the key presses");
                check(Session.verifySign(signer, build(), signature, MESSAGE, publicKey, SIGN_OID, PARAMS_OID),
                        "the library refuses the signature");
                Session.createNewKey(waiting, "second", 7, SIGN_OID, PARAMS_OID, PASSWORD);
            } finally {
                executor.shutdown();
                executor.awaitTermination(300, TimeUnit.SECONDS);
                Signer.closeSession(waiting);
                Signer.closeSession(signer);
            }
        }
    }

    static List<String> aliases(String session) {
        List<String> names = new ArrayList<>();
        for (KeyInfo key : Session.listKeys(session)) {
            names.add(key.alias);
        }
        return names;
    }

    static String openStore(Store store, String parameter, boolean create) {
        String session = Signer.openSession(false);
        KeystoreInfo info = Session.setKeystore(session, store.type, parameter, create);
        equal(store.type, info.type);
        equal(store.ownCryptoType ? build() : "", info.cryptoType);
        return session;
    }

    static void keyLife(Store store) throws Exception {
        try (TempFolder folder = new TempFolder()) {
            Oracle oracle = new Oracle(folder);
            String session = openStore(store, folder.file(store.place).toString(), true);
            String place = Session.getKeystoreInfo(session).id;
            equal(folder.file(store.storedAs).toString(), place);
            String first = store.keyName.apply("first");
            String renamed = store.keyName.apply("renamed");
            byte[] publicKey;
            try {
                equal(List.of(), aliases(session));
                initRandom(session);
                Session.createNewKey(session, "first", 7, SIGN_OID, PARAMS_OID, PASSWORD);
                // The new key is the current one. A key listed from a PSE folder takes its algorithms
                // from its certificate: its public key is read before the key list is refreshed.
                if (store.externalId != null) {
                    Session.setKeyId(session, store.externalId);
                }
                oracle.setKey(Session.getSubjectPublicKeyInfo(session), Session.getKeyInfo(session).id);
                if (store.keepsCertificate) {
                    Session.importCertificate(session, oracle.certificate(), 1);
                }
                if (store.externalId == null) {
                    check(failureOf(() -> Session.setKeyId(session, "42")) != null, "the store took an external id");
                }

                equal(List.of(first), aliases(session));
                refusesAliasesWithNul(session, folder.file(store.storedAs));
                KeyInfo key = Session.setKey(session, first);
                equal(first, key.alias);
                equal(store.externalId == null ? "0" : store.externalId, key.id);
                equal(store.keepsSystemId ? 7 : 0, key.systemId);
                equal(build(), key.cryptoType);
                equal(SIGN_OID, key.signAlgorithmOid);
                equal(PARAMS_OID, key.algParamsOid);
                Session.setKeyPassword(session, PASSWORD);
                publicKey = Session.getPublicKey(session);
                checkSignatures(session, oracle, publicKey);

                // A forgotten key is opened again only with its password.
                Session.forgetKey(session);
                check(failureOf(() -> Session.rawSign(session, MESSAGE)) != null, "signed with a forgotten key");
                Session.setKey(session, first);
                Session.setKeyPassword(session, PASSWORD);

                // A new name keeps the key.
                Session.changeKeyAlias(session, "renamed");
                equal(List.of(renamed), aliases(session));
                equal(renamed, Session.getKeyInfo(session).alias);
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(session, MESSAGE)), "renamed key: raw signature");
            } finally {
                Signer.closeSession(session);
            }

            // Read back from the files by a fresh session: the password is asked for and proven,
            // and nothing is deleted without it.
            String reopened = openStore(store, place, false);
            try {
                equal(List.of(renamed), aliases(reopened));
                Session.setKey(reopened, renamed);
                check(Session.getKeyInfo(reopened).loginRequired, "a fresh session knows the password");
                check(failureOf(() -> Session.deleteKey(reopened)) != null, "deleted without the password");
                equal(List.of(renamed), aliases(reopened));
                check(failureOf(() -> Session.setKeyPassword(reopened, "wrong")) != null, "wrong password taken");
                check(failureOf(() -> Session.rawSign(reopened, MESSAGE)) != null, "signed without the password");
                Session.setKeyPassword(reopened, PASSWORD);
                check(Arrays.equals(publicKey, Session.getPublicKey(reopened)), "public key changed on reopening");
                checkSignatures(reopened, oracle, publicKey);
                Session.changeKeyPassword(reopened, NEW_PASSWORD);
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(reopened, MESSAGE)), "new password: raw signature");
            } finally {
                Signer.closeSession(reopened);
            }

            // The new password replaced the old one in the files.
            String changed = openStore(store, place, false);
            try {
                Session.setKey(changed, renamed);
                check(failureOf(() -> Session.setKeyPassword(changed, PASSWORD)) != null, "old password taken");
                Session.setKeyPassword(changed, NEW_PASSWORD);
                check(Arrays.equals(publicKey, Session.getPublicKey(changed)), "public key changed with the password");
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(changed, MESSAGE)), "new password: raw signature");
                Session.deleteKey(changed);
                equal(List.of(), aliases(changed));
            } finally {
                Signer.closeSession(changed);
            }
            String emptied = openStore(store, place, false);
            try {
                equal(List.of(), aliases(emptied));
            } finally {
                Signer.closeSession(emptied);
            }
        }
    }

    /** Raw and CMS signatures (attached and detached) of the current key, checked by OpenSSL and by the library. */
    static void checkSignatures(String session, Oracle oracle, byte[] publicKey) throws Exception {
        Session.initDigestByCurrentKey(session);
        Session.updateDigest(session, Arrays.copyOfRange(MESSAGE, 0, 5));
        Session.updateDigest(session, Arrays.copyOfRange(MESSAGE, 5, MESSAGE.length));
        check(Arrays.equals(oracle.digest(MESSAGE), Session.finalizeDigest(session)), "the key's digest differs");
        byte[] raw = Session.rawSign(session, MESSAGE);
        check(oracle.verifiesRaw(MESSAGE, raw), "OpenSSL refuses the raw signature");
        check(!oracle.verifiesRaw("other".getBytes(StandardCharsets.UTF_8), raw),
                "OpenSSL accepts the raw signature for other data");
        String cryptoType = Session.getKeyInfo(session).cryptoType;
        check(Session.verifySign(session, cryptoType, raw, MESSAGE, publicKey, SIGN_OID, PARAMS_OID),
                "the library refuses its raw signature");
        check(!Session.verifySign(session, cryptoType, raw, new byte[] {1}, publicKey, SIGN_OID, PARAMS_OID),
                "the library accepts the raw signature for other data");

        SignData detached = new SignData(MESSAGE);
        byte[] detachedCms = Session.cmsSign(session, detached);
        equal("", oracle.cmsVerifies(detachedCms, MESSAGE));
        SignData attached = new SignData(MESSAGE);
        attached.attached = true;
        attached.signedAttributes = new Pkcs9Attribute[] {new Pkcs9Attribute(TEXT_OID, 12, "Платёж")};
        byte[] attachedCms = Session.cmsSign(session, attached);
        equal("", oracle.cmsVerifies(attachedCms, null));
        String printed = oracle.printCms(attachedCms);
        // OpenSSL prints the characters beyond ASCII as \UXXXX.
        StringBuilder text = new StringBuilder("UTF8STRING:");
        "Платёж".chars().forEach(c -> text.append(String.format("\\U%04X", c)));
        check(printed.contains("(" + TEXT_OID + ")") && printed.contains(text), "no signed text in " + printed);
        check(!oracle.cmsVerifies(detachedCms, new byte[] {1}).isEmpty(), "OpenSSL accepts a CMS for other data");
        checkGroupSigning(session, oracle);
    }

    /**
     * Group signing of none, one and three documents: an empty answer for none, and one message per
     * document in their order, each verified by OpenSSL over its own document and refused over the
     * others.
     */
    static void checkGroupSigning(String session, Oracle oracle) throws Exception {
        equal(0, Session.groupCmsSign(session, new SignData[0]).length);
        byte[][] one = Session.groupCmsSign(session, new SignData[] {new SignData(MESSAGE)});
        equal(1, one.length);
        equal("", oracle.cmsVerifies(one[0], MESSAGE));
        byte[][] documents = {
            "первый документ".getBytes(StandardCharsets.UTF_8),
            MESSAGE,
            "третий документ".getBytes(StandardCharsets.UTF_8)
        };
        SignData[] items = new SignData[documents.length];
        for (int i = 0; i < documents.length; ++i) {
            items[i] = new SignData(documents[i]);
        }
        byte[][] group = Session.groupCmsSign(session, items);
        equal(documents.length, group.length);
        for (int i = 0; i < group.length; ++i) {
            for (int j = 0; j < documents.length; ++j) {
                String verdict = oracle.cmsVerifies(group[i], documents[j]);
                check(verdict.isEmpty() == (i == j), "message " + i + " over document " + j + ": " + verdict);
            }
        }
    }

    /** The bytes of every file below the path (or of the file itself), by relative name. */
    static Map<String, List<Byte>> snapshot(Path place) throws IOException {
        Map<String, List<Byte>> files = new TreeMap<>();
        try (Stream<Path> walk = Files.walk(place)) {
            for (Path entry : walk.filter(Files::isRegularFile).toList()) {
                List<Byte> content = new ArrayList<>();
                for (byte b : Files.readAllBytes(entry)) {
                    content.add(b);
                }
                files.put(place.relativize(entry).toString(), content);
            }
        }
        return files;
    }

    /** An alias holding U+0000 is refused for a new key and for a rename, and nothing is written. */
    static void refusesAliasesWithNul(String session, Path place) throws Exception {
        List<String> before = aliases(session);
        Map<String, List<Byte>> files = snapshot(place);
        equal(INVALID_ALIAS, failureOf(() -> Session.createNewKey(session, "fir\u0000st", 7, SIGN_OID, PARAMS_OID,
                PASSWORD)));
        equal(INVALID_ALIAS, failureOf(() -> Session.createNewKey(session, "new\u0000", 7, SIGN_OID, PARAMS_OID,
                PASSWORD)));
        Session.setKey(session, before.get(0));
        equal(INVALID_ALIAS, failureOf(() -> Session.changeKeyAlias(session, before.get(0) + "\u0000x")));
        equal(before, aliases(session));
        equal(files, snapshot(place));
    }

    static void keyFolder() throws Exception {
        try (TempFolder folder = new TempFolder()) {
            String session = openStore(STORES[0], folder.file("keys").toString(), true);
            String file;
            byte[] publicKey;
            Oracle oracle = new Oracle(folder);
            try {
                file = Session.getKeystoreInfo(session).id;
                initRandom(session);
                Session.createNewKey(session, "main", 3, SIGN_OID, PARAMS_OID, PASSWORD);
                // Keys of a folder are used under their external id.
                Session.setKeyId(session, "77");
                publicKey = Session.getPublicKey(session);
                oracle.setKey(Session.getSubjectPublicKeyInfo(session), Session.getKeyInfo(session).id);
            } finally {
                Signer.closeSession(session);
            }
            Files.writeString(folder.file("notes.txt"), "not a key container");

            String reader = Signer.openSession(false);
            try {
                KeystoreInfo info = Session.setKeystore(reader, 5, folder.path.toString(), false);
                equal(5, info.type);
                String name = file + "_main";
                equal(List.of(name), aliases(reader));
                Session.setKey(reader, name);
                Session.setKeyPassword(reader, PASSWORD);
                check(Arrays.equals(publicKey, Session.getPublicKey(reader)), "another public key in the folder");
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(reader, MESSAGE)), "OpenSSL refuses the signature");
                equal("", oracle.cmsVerifies(Session.cmsSign(reader, new SignData(MESSAGE)), MESSAGE));
                // The folder only reads keys.
                check(failureOf(() -> Session.createNewKey(reader, "other", 3, SIGN_OID, PARAMS_OID, PASSWORD))
                        != null, "created a key in a key folder");
            } finally {
                Signer.closeSession(reader);
            }

            // The folder's use of the key leaves it usable by the file key store.
            String again = openStore(STORES[0], file, false);
            try {
                Session.setKey(again, "main");
                Session.setKeyPassword(again, PASSWORD);
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(again, MESSAGE)), "OpenSSL refuses the signature");
            } finally {
                Signer.closeSession(again);
            }
        }
    }

    /** A new file key store in the folder with a key "signer", selected, and its password given. */
    static String sessionWithKey(TempFolder folder, String name) {
        String session = openStore(STORES[0], folder.file(name).toString(), true);
        initRandom(session);
        Session.createNewKey(session, "signer", 7, SIGN_OID, PARAMS_OID, PASSWORD);
        return session;
    }

    static void interleavedDigests() throws Exception {
        try (TempFolder folder = new TempFolder()) {
            Oracle oracle = new Oracle(folder);
            String a = Signer.openSession(false);
            String b = Signer.openSession(false);
            try {
                byte[] x = "pay 100".getBytes(StandardCharsets.UTF_8);
                byte[] y = "refund".getBytes(StandardCharsets.UTF_8);
                Session.initDigest(a, build(), STREEBOG_256_OID);
                Session.initDigest(b, build(), STREEBOG_256_OID);
                Session.updateDigest(a, x);
                Session.updateDigest(b, y);
                check(Arrays.equals(oracle.digest(x), Session.finalizeDigest(a)), "the first session's digest differs");
                check(Arrays.equals(oracle.digest(y), Session.finalizeDigest(b)), "the second session's digest differs");
            } finally {
                Signer.closeSession(a);
                Signer.closeSession(b);
            }
        }
    }

    /** Runs the bodies on threads of their own; the first failure is thrown again. */
    static void onThreads(List<TestRunner.Check> bodies) throws Exception {
        ConcurrentLinkedQueue<Throwable> failures = new ConcurrentLinkedQueue<>();
        List<Thread> threads = new ArrayList<>();
        for (TestRunner.Check body : bodies) {
            Thread thread = new Thread(() -> {
                try {
                    body.run();
                } catch (Throwable e) {
                    failures.add(e);
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        if (!failures.isEmpty()) {
            throw new AssertionError("a thread failed", failures.peek());
        }
    }

    /** Eight sessions each make 2000 digests in steps while four others sign; every result checked. */
    static void concurrentDigestsBesideSigning() throws Exception {
        try (TempFolder folder = new TempFolder()) {
            Oracle oracle = new Oracle(folder);
            byte[][] parts = {"a".getBytes(StandardCharsets.UTF_8), "bc".getBytes(StandardCharsets.UTF_8), {},
                MESSAGE};
            byte[][] expected = new byte[parts.length][];
            byte[] message = {};
            for (int n = 0; n < parts.length; n++) {
                byte[] longer = Arrays.copyOf(message, message.length + parts[n].length);
                System.arraycopy(parts[n], 0, longer, message.length, parts[n].length);
                message = longer;
                expected[n] = oracle.digest(message);
            }
            List<String> signers = new ArrayList<>();
            List<byte[]> publicKeys = new ArrayList<>();
            AtomicInteger digestersLeft = new AtomicInteger(8);
            try {
                for (int s = 0; s < 4; s++) {
                    signers.add(sessionWithKey(folder, "signer" + s));
                    publicKeys.add(Session.getPublicKey(signers.get(s)));
                }
                List<TestRunner.Check> bodies = new ArrayList<>();
                for (int t = 0; t < 8; t++) {
                    int offset = t;
                    bodies.add(() -> {
                        String session = Signer.openSession(false);
                        try {
                            for (int i = 0; i < 2000; i++) {
                                int n = (i + offset) % parts.length;
                                Session.initDigest(session, build(), STREEBOG_256_OID);
                                for (int p = 0; p <= n; p++) {
                                    Session.updateDigest(session, parts[p]);
                                }
                                check(Arrays.equals(expected[n], Session.finalizeDigest(session)),
                                        "digest " + i + " of thread " + offset + " differs");
                            }
                        } finally {
                            Signer.closeSession(session);
                            digestersLeft.decrementAndGet();
                        }
                    });
                }
                for (int s = 0; s < 4; s++) {
                    String session = signers.get(s);
                    byte[] publicKey = publicKeys.get(s);
                    bodies.add(() -> {
                        for (int i = 0; i < 3 || digestersLeft.get() > 0; i++) {
                            byte[] data = ("document " + i).getBytes(StandardCharsets.UTF_8);
                            byte[] signature = Session.rawSign(session, data);
                            check(Session.verifySign(session, build(), signature, data, publicKey, SIGN_OID,
                                    PARAMS_OID), "the library refuses signature " + i);
                        }
                    });
                }
                onThreads(bodies);
                oracle.setKey(Session.getSubjectPublicKeyInfo(signers.get(0)), "0");
                check(oracle.verifiesRaw(MESSAGE, Session.rawSign(signers.get(0), MESSAGE)),
                        "OpenSSL refuses the signature");
            } finally {
                for (String session : signers) {
                    Signer.closeSession(session);
                }
            }
        }
    }

    /** Eight threads share one session: raw and group signatures beside key listings and key information. */
    static void concurrentCallsOnOneSession() throws Exception {
        try (TempFolder folder = new TempFolder()) {
            Oracle oracle = new Oracle(folder);
            String session = sessionWithKey(folder, "shared");
            try {
                initRandom(session);
                Session.createNewKey(session, "other", 7, SIGN_OID, PARAMS_OID, PASSWORD);
                Session.setKey(session, "signer");
                Session.setKeyId(session, "4242");
                byte[] publicKey = Session.getPublicKey(session);
                oracle.setKey(Session.getSubjectPublicKeyInfo(session), "4242");
                ConcurrentLinkedQueue<byte[][]> raw = new ConcurrentLinkedQueue<>();
                ConcurrentLinkedQueue<byte[][]> cms = new ConcurrentLinkedQueue<>();
                List<TestRunner.Check> bodies = new ArrayList<>();
                for (int t = 0; t < 8; t++) {
                    int thread = t;
                    bodies.add(() -> {
                        for (int i = 0; i < 24; i++) {
                            byte[] data = ("thread " + thread + " call " + i).getBytes(StandardCharsets.UTF_8);
                            switch ((thread + i) % 4) {
                                case 0 -> raw.add(new byte[][] {data, Session.rawSign(session, data)});
                                case 1 -> {
                                    byte[] second = Arrays.copyOf(data, data.length + 1);
                                    byte[][] group = Session.groupCmsSign(session,
                                            new SignData[] {new SignData(data), new SignData(second)});
                                    cms.add(new byte[][] {data, group[0]});
                                    cms.add(new byte[][] {second, group[1]});
                                }
                                case 2 -> equal(List.of("other", "signer"), aliases(session).stream().sorted().toList());
                                default -> equal("signer", Session.getKeyInfo(session).alias);
                            }
                        }
                    });
                }
                onThreads(bodies);
                for (byte[][] signed : raw) {
                    check(Session.verifySign(session, build(), signed[1], signed[0], publicKey, SIGN_OID, PARAMS_OID),
                            "the library refuses a raw signature");
                }
                check(oracle.verifiesRaw(raw.peek()[0], raw.peek()[1]), "OpenSSL refuses a raw signature");
                int checkedByOpenSsl = 0;
                for (byte[][] signed : cms) {
                    check(Session.verifySign(session, build(), signed[1], signed[0], publicKey, SIGN_OID, PARAMS_OID),
                            "the library refuses a CMS signature");
                    if (checkedByOpenSsl++ < 3) {
                        equal("", oracle.cmsVerifies(signed[1], signed[0]));
                    }
                }
            } finally {
                Signer.closeSession(session);
            }
        }
    }

    /**
     * OpenSSL with the GOST engine as the independent check. CMS messages of a key without a
     * certificate name their signer by an empty issuer and the key's id as serial number: a
     * certificate of that name for the key's public key, issued by a throwaway authority, lets
     * `openssl cms -verify` find the signer and check the signature and the message digest.
     */
    static final class Oracle {
        final TempFolder folder;

        Oracle(TempFolder folder) {
            this.folder = folder;
        }

        String run(String... command) throws Exception {
            Process process = new ProcessBuilder(command).directory(folder.path.toFile()).redirectErrorStream(true)
                    .start();
            String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            int status = process.waitFor();
            return status == 0 ? "" : "status " + status + ": " + output;
        }

        void mustRun(String... command) throws Exception {
            String failure = run(command);
            check(failure.isEmpty(), String.join(" ", command) + " failed, " + failure);
        }

        /**
         * The certificate for the key: the signer's serial number is the key's id as an unsigned
         * number, also an id of 2^63 or more.
         */
        void setKey(byte[] subjectPublicKeyInfo, String id) throws Exception {
            String serial = new BigInteger(id).toString();
            Files.write(folder.file("key.der"), subjectPublicKeyInfo);
            mustRun("openssl", "pkey", "-engine", "gost", "-pubin", "-inform", "DER", "-in", "key.der", "-out",
                    "key.pem");
            if (!Files.exists(folder.file("ca.pem"))) {
                mustRun("openssl", "genpkey", "-engine", "gost", "-algorithm", "gost2012_256", "-pkeyopt",
                        "paramset:A", "-out", "ca.key");
                mustRun("openssl", "req", "-x509", "-new", "-engine", "gost", "-key", "ca.key", "-subj", "/",
                        "-days", "2", "-out", "ca.pem");
            }
            mustRun("openssl", "x509", "-new", "-engine", "gost", "-force_pubkey", "key.pem", "-subj", "/", "-CA",
                    "ca.pem", "-CAkey", "ca.key", "-set_serial", serial, "-days", "2", "-out", "signer.pem");
        }

        byte[] certificate() throws Exception {
            mustRun("openssl", "x509", "-in", "signer.pem", "-outform", "DER", "-out", "signer.der");
            return Files.readAllBytes(folder.file("signer.der"));
        }

        /** GOST R 34.11-2012 (256 bits) of the data. */
        byte[] digest(byte[] data) throws Exception {
            Files.write(folder.file("data.bin"), data);
            mustRun("openssl", "dgst", "-engine", "gost", "-md_gost12_256", "-binary", "-out", "data.digest",
                    "data.bin");
            return Files.readAllBytes(folder.file("data.digest"));
        }

        boolean verifiesRaw(byte[] data, byte[] signature) throws Exception {
            digest(data);
            Files.write(folder.file("raw.sig"), signature);
            return run("openssl", "pkeyutl", "-engine", "gost", "-verify", "-pubin", "-inkey", "key.pem", "-in",
                    "data.digest", "-sigfile", "raw.sig").isEmpty();
        }

        /** OpenSSL's print of the message's structure. */
        String printCms(byte[] message) throws Exception {
            Files.write(folder.file("print.der"), message);
            mustRun("openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", "print.der", "-out", "print.txt");
            return Files.readString(folder.file("print.txt"), StandardCharsets.UTF_8);
        }

        /** Empty when OpenSSL verifies the message (detached from the content when given); else its output. */
        String cmsVerifies(byte[] message, byte[] content) throws Exception {
            Files.write(folder.file("message.der"), message);
            Files.deleteIfExists(folder.file("verified.bin"));
            List<String> command = new ArrayList<>(List.of("openssl", "cms", "-verify", "-engine", "gost",
                    "-inform", "DER", "-in", "message.der", "-noverify", "-certfile", "signer.pem", "-binary",
                    "-out", "verified.bin"));
            if (content != null) {
                Files.write(folder.file("content.bin"), content);
                command.addAll(List.of("-content", "content.bin"));
            }
            String failure = run(command.toArray(new String[0]));
            if (failure.isEmpty() && content == null
                    && !Arrays.equals(MESSAGE, Files.readAllBytes(folder.file("verified.bin")))) {
                return "the attached content differs";
            }
            return failure;
        }
    }
}
