package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import com.zarmo.signer.entities.CertInfo;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.SignData;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;

/**
 * Token key stores end to end through the real natives: a card in a reader of the bench's pcscd
 * with the PKCS#11 module of its model (the Vizizo card model with the system's own module, scripted
 * cards with stand-in modules), and OpenSSL with its GOST engine as the judge of every signature. The launcher names the readers; each model runs on the bench whose reader names
 * it is detected by.
 */
public final class TokenStoreTests {
    static final int KEY_STORE_TOKEN = 0;
    static final int CERT_USER = 1;
    static final String GOST_2012_256 = "1.2.643.7.1.1.3.2";
    static final String CRYPTOPRO_A = "1.2.643.2.2.35.1";

    /** A kind of GOST key: its algorithms for the library and their names for OpenSSL. */
    record KeyKind(String signOid, String paramsOid, String digestOid, int signatureSize, String algorithm,
            String paramSet, String digest) {
        String name() {
            return algorithm + "/" + paramSet;
        }
    }

    static final KeyKind GOST_256_A = new KeyKind(GOST_2012_256, CRYPTOPRO_A, "1.2.643.7.1.1.2.2", 64,
            "gost2012_256", "A", "md_gost12_256");
    static final KeyKind GOST_256_TC26_A = new KeyKind(GOST_2012_256, "1.2.643.7.1.2.1.1.1", "1.2.643.7.1.1.2.2", 64,
            "gost2012_256", "TCA", "md_gost12_256");
    static final KeyKind GOST_512_A = new KeyKind("1.2.643.7.1.1.3.3", "1.2.643.7.1.2.1.2.1", "1.2.643.7.1.1.2.3",
            128, "gost2012_512", "A", "md_gost12_512");
    static final String INCORRECT_PIN = "Incorrect password. You have %1 attempts to enter";
    static final String PIN_BLOCKED = "PIN-code attempts have expired";
    static final String PIN_REQUIRED = "PIN-code required";
    static final String INVALID_ALIAS = "Name of DS key has invalid symbol";
    static final String ZOVED_SO_PIN = "87654321";

    /** A token model on the bench: its card, its module and what the store must report. */
    record Model(
            String cryptoType,
            String benchReader,
            int slot,
            byte[] atr,
            byte[][] commands,
            byte[][] answers,
            String module,
            String[] resets,
            String configure,
            String[][] fields,
            String sessions,
            String storeId,
            String pin,
            int triesAfterWrongPin,
            boolean moduleCountsTries,
            String defaultPin,
            List<KeyKind> keys,
            boolean vizizoCard) {

        String reader() {
            return CardBench.reader(slot);
        }
    }

    static byte[] bytes(int... values) {
        byte[] out = new byte[values.length];
        for (int i = 0; i < values.length; ++i) {
            out[i] = (byte) values[i];
        }
        return out;
    }

    // The chip data of a JaCarta GOST card: PIN tries at 12, tries used at 13, serial from 24.
    static byte[] jacartaChipData(int tries, int used) {
        byte[] answer = new byte[34];
        answer[12] = (byte) tries;
        answer[13] = (byte) used;
        answer[32] = (byte) 0x90;
        return answer;
    }

    static final String RUTOKEN = "Aktiv Rutoken ECP";
    static final String ANY = "Morvane Virtual Reader";

    // A Rutoken ECP model: its reader by name, the model byte in its GET DATA answer, 7 PIN tries
    // left on the card.
    static Model rutoken(String cryptoType, int modelByte, String module) {
        return new Model(cryptoType, RUTOKEN, 0,
                bytes(0x3B, 0x8B, 0x01, 0x52, 0x75, 0x74, 0x6F, 0x6B, 0x65, 0x6E, 0x20, 0x45, 0x43, 0x50, 0xA0),
                new byte[][] {bytes(0x00, 0xCA, 0x01, 0x89), bytes(0x00, 0x20, 0x00, 0x02)},
                new byte[][] {
                    bytes(0x20, modelByte, 0x00, 0x00, 0x1E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00),
                    bytes(0x63, 0xC7)
                },
                module, new String[] {"p11stub_reset", "rtstub_reset"}, "p11stub_configure",
                new String[][] {{"description", CardBench.reader(0)}, {"serial", "0A1B2C3D"}},
                "p11stub_sessions", "0169552957", "1234", 7, false, null, List.of(GOST_256_A, GOST_512_A), false);
    }

    static List<Model> models(Path folder) {
        String rutokenModule = folder.resolve("librtpkcs11ecp.so").toString();
        String vardoModule = folder.resolve("libvardo.so").toString();
        return List.of(
                rutoken("rutoken_2", 0x00, rutokenModule),
                rutoken("rutoken_3", 0x3C, rutokenModule),
                new Model("vizizo", ANY, 0,
                        bytes(0x3B, 0x9E, 0x96, 0x00, 0x80, 0x31, 0xC0, 0x65, 0x4D, 0x53, 0x00, 0x00, 0x00, 0x72,
                                0xF7, 0x41, 0x81, 0x07),
                        new byte[0][], new byte[0][],
                        vardoModule, new String[0], null, new String[0][],
                        "C_GetFunctionList", "789ABC", "12345678", 9, true, "70718090",
                        List.of(GOST_256_A, GOST_256_TC26_A, GOST_512_A), true),
                new Model("jacarta_2", ANY, 1,
                        bytes(0x3B, 0xDC, 0x18, 0xFF, 0x81, 0x91, 0xFE, 0x1F, 0xC3, 0x80, 0x73, 0xC8, 0x21, 0x13,
                                0x66, 0x01, 0x06, 0x11, 0x59, 0x00, 0x01, 0x28),
                        new byte[][] {bytes(0x80, 0x38, 0x20, 0x00)},
                        new byte[][] {jacartaChipData(10, 2)},
                        "libjcPKCS11-2.so", new String[] {"p11stub_reset"}, "p11stub_configure",
                        new String[][] {
                            {"description", CardBench.reader(1)},
                            {"model", "JaCarta GOST 2.0"},
                            {"serial", "JC0000424242"}
                        },
                        "p11stub_sessions", "JC0000424242", "1234", 8, false, null, List.of(GOST_256_A), false));
    }

    private TokenStoreTests() {}

    public static void main(String[] args) throws IOException {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        Path work = Files.createTempDirectory("token-stores");
        Runtime.getRuntime().addShutdownHook(new Thread(() -> deleteTree(work)));
        // The library loads the Rutoken module and the system's module from one folder.
        Path folder = Files.createDirectory(work.resolve("modules"));
        Files.createSymbolicLink(folder.resolve("librtpkcs11ecp.so"),
                Paths.get(System.getProperty("morvane.rtstub"), "librtpkcs11ecp.so"));
        Files.createSymbolicLink(folder.resolve("libvardo.so"),
                Paths.get(System.getProperty("morvane.vardo"), "libvardo.so"));
        Signer.setLoadLibraryFolder(folder.toString());
        Oracle oracle = new Oracle(work);

        // -Dmorvane.models: the crypto types whose rows run, "together" for the row of two models;
        // all when absent.
        String only = System.getProperty("morvane.models", "");
        List<String> wanted = only.isEmpty() ? null : Arrays.asList(only.split(","));
        TestRunner runner = new TestRunner();
        for (Model model : models(folder)) {
            if (!model.benchReader().equals(CardBench.readerName())
                    || (wanted != null && !wanted.contains(model.cryptoType()))) {
                continue;
            }
            String name = model.cryptoType() + ": ";
            for (KeyKind kind : model.keys()) {
                runner.add(name + "listed, selected and logged in; a " + kind.name()
                                + " key created, signing raw and CMS checked by OpenSSL",
                        () -> onBench(model, () -> signing(model, kind, oracle)));
                runner.add(name + "raw and CMS signatures of OpenSSL's " + kind.name()
                                + " key verify, for other data they do not",
                        () -> onBench(model, () -> verification(model, kind, oracle)));
            }
            runner.add(name + "PIN change, key password, group signing and deletion",
                    () -> onBench(model, () -> keyLife(model, oracle)));
            if (model.defaultPin() != null) {
                runner.add(name + "the factory PIN logs in until changed", () -> onBench(model, () -> defaultPin(model)));
            }
            if (!model.keys().contains(GOST_512_A)) {
                runner.add(name + "a 512-bit key is refused, nothing is written", () -> onBench(model, () -> refusedKind(model)));
            }
            if (model.moduleCountsTries()) {
                runner.add(name + "wrong PINs count down to the lock", () -> onBench(model, () -> pinLock(model)));
            }
            runner.add(name + "a wrong PIN reports the tries left, the right one still logs in",
                    () -> onBench(model, () -> wrongPin(model)));
        }
        List<Model> together = new ArrayList<>();
        for (Model model : models(folder)) {
            if (model.benchReader().equals(CardBench.readerName()) && together.stream().noneMatch(m -> m.slot() == model.slot())) {
                together.add(model);
            }
        }
        if (together.size() > 1 && (wanted == null || wanted.contains("together"))) {
            runner.add("tokens of two models at once: listed in reader order, each signs in turn in one session",
                    () -> together(together, oracle));
        }
        runner.runAndExit();
    }

    static void together(List<Model> models, Oracle oracle) throws Exception {
        List<Long> cards = new ArrayList<>();
        for (Model model : models) {
            for (String reset : model.resets()) {
                CardBench.reset(model.module(), reset);
            }
            for (String[] field : model.fields()) {
                CardBench.configure(model.module(), model.configure(), 1, field[0], field[1]);
            }
            cards.add(insertCard(model, model.pin(), true));
        }
        byte[] document = "payment order 42".getBytes(StandardCharsets.UTF_8);
        String session = Signer.openSession(false);
        try {
            List<String> ids = new ArrayList<>();
            for (Model model : models) {
                ids.add(model.storeId());
            }
            equal(ids, Arrays.asList(Session.getKeyStoreList(session, KEY_STORE_TOKEN)));
            List<Path> publicKeys = new ArrayList<>();
            for (Model model : models) {
                Session.setKeystore(session, KEY_STORE_TOKEN, model.storeId(), false);
                Session.setPin(session, model.pin());
                Session.createNewKey(session, model.cryptoType(), 5, GOST_2012_256, CRYPTOPRO_A, "secret");
                publicKeys.add(oracle.publicKey(Session.getSubjectPublicKeyInfo(session)));
            }
            // Back to each store: its PIN, key and password are still known.
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < models.size(); ++i) {
                    Model model = models.get(i);
                    Session.setKeystore(session, KEY_STORE_TOKEN, model.storeId(), false);
                    equal(model.cryptoType(), Session.setKey(session, model.cryptoType()).alias);
                    check(oracle.verifyRaw(GOST_256_A, publicKeys.get(i), document, Session.rawSign(session, document)),
                            model.cryptoType() + ": OpenSSL refuses the signature");
                }
            }
        } finally {
            Signer.closeSession(session);
            for (int i = 0; i < models.size(); ++i) {
                CardBench.remove(models.get(i).reader(), cards.get(i));
            }
        }
        for (Model model : models) {
            equal(0L, CardBench.sessions(model.module(), model.sessions()));
        }
    }

    static void deleteTree(Path root) {
        try (java.util.stream.Stream<Path> paths = Files.walk(root)) {
            paths.sorted(java.util.Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        } catch (IOException e) {
            System.out.println("cannot remove " + root + ": " + e);
        }
    }

    // The model's card into its reader: the Vizizo card model with the PIN (marked changed or still
    // the factory one), or the scripted card.
    static long insertCard(Model model, String pin, boolean pinChanged) {
        if (model.vizizoCard()) {
            return CardBench.insertVizizo(model.reader(), model.slot(), pin, ZOVED_SO_PIN, pinChanged);
        }
        return CardBench.insert(model.reader(), model.slot(), model.atr(), model.commands(), model.answers());
    }

    // The card onBench put into the reader.
    static long benchCard;

    // Pulls the bench's card and inserts a Vizizo card with the PIN in its place.
    static void replaceCard(Model model, String pin, boolean pinChanged) {
        CardBench.remove(model.reader(), benchCard);
        benchCard = insertCard(model, pin, pinChanged);
    }

    // Runs the check with the model's module reset and configured and its card in the reader; no
    // session is left open on the module afterwards.
    static void onBench(Model model, TestRunner.Check check) throws Exception {
        for (String reset : model.resets()) {
            CardBench.reset(model.module(), reset);
        }
        for (String[] field : model.fields()) {
            CardBench.configure(model.module(), model.configure(), 1, field[0], field[1]);
        }
        benchCard = insertCard(model, model.pin(), true);
        try {
            check.run();
        } finally {
            CardBench.remove(model.reader(), benchCard);
        }
        equal(0L, CardBench.sessions(model.module(), model.sessions()));
    }

    static KeystoreInfo select(Model model, String session) {
        check(Arrays.asList(Session.getAvailableCrypto(session, null)).contains(model.cryptoType()),
                "crypto type not available");
        equal(List.of(model.storeId()), Arrays.asList(Session.getKeyStoreList(session, KEY_STORE_TOKEN)));
        KeystoreInfo info = Session.setKeystore(session, KEY_STORE_TOKEN, model.storeId(), false);
        equal(KEY_STORE_TOKEN, info.type);
        equal(model.storeId(), info.id);
        equal(model.storeId(), Session.getKeystoreId(session));
        equal(model.cryptoType(), info.cryptoType);
        // A login is wanted unless the factory PIN applies.
        equal(!info.isUserPinDefault, info.loginRequired);
        check(!info.isUserPinLocked && !info.isAdminPinLocked, "PIN locked");
        return info;
    }

    static void signing(Model model, KeyKind kind, Oracle oracle) throws Exception {
        String alias = "Кассир";
        byte[] document = "payment order 42".getBytes(StandardCharsets.UTF_8);
        byte[] publicKeyInfo;
        Path publicKey;
        String session = Signer.openSession(false);
        try {
            check(select(model, session).loginRequired, "login not required");
            Session.setPin(session, model.pin());
            check(!Session.getKeystoreInfo(session).loginRequired, "login required after the PIN");
            equal(0, Session.listKeys(session).length);

            Session.createNewKey(session, alias, 5, kind.signOid(), kind.paramsOid(), "пароль");
            KeyInfo[] keys = Session.listKeys(session);
            equal(1, keys.length);
            equal(alias, keys[0].alias);
            equal(5, keys[0].systemId);
            equal(kind.signOid(), keys[0].signAlgorithmOid);
            equal(kind.paramsOid(), keys[0].algParamsOid);
            equal(kind.digestOid(), keys[0].digestAlgorithmOid);
            equal(model.cryptoType(), keys[0].cryptoType);

            KeyInfo key = Session.setKey(session, alias);
            equal(alias, key.alias);
            Session.setKeyPassword(session, "пароль");
            publicKeyInfo = Session.getSubjectPublicKeyInfo(session);
            publicKey = oracle.publicKey(publicKeyInfo);

            byte[] raw = Session.rawSign(session, document);
            equal(kind.signatureSize(), raw.length);
            check(oracle.verifyRaw(kind, publicKey, document, raw), "OpenSSL refuses the raw signature");
            byte[] other = "payment order 43".getBytes(StandardCharsets.UTF_8);
            check(!oracle.verifyRaw(kind, publicKey, other, raw), "OpenSSL takes the signature for other data");

            // The key in X.509 order is the one the SubjectPublicKeyInfo carries.
            equal(toHex(tail(publicKeyInfo, kind.signatureSize())), toHex(Session.getPublicKey(session)));

            Path certificate = oracle.issue(publicKey, "CN=Cashier");
            byte[] der = Files.readAllBytes(certificate);
            byte[] certificateId = Session.importCertificate(session, der, CERT_USER);
            CertInfo[] listed = Session.listCertificates(session, CERT_USER);
            equal(1, listed.length);
            equal(toHex(certificateId), toHex(listed[0].id));
            check(Arrays.equals(der, listed[0].x509), "another certificate listed");
            // The certificate leads back to its key.
            Session.forgetKey(session);
            equal(alias, Session.setKeyByCertificate(session, certificateId).alias);
            byte[] detached = Session.cmsSign(session, new SignData(document));
            check(oracle.verifyCms(detached, document, certificate) != null, "OpenSSL refuses the detached CMS");
            check(oracle.verifyCms(detached, other, certificate) == null, "OpenSSL takes the CMS for other data");
            SignData attached = new SignData(document);
            attached.attached = true;
            byte[] content = oracle.verifyCms(Session.cmsSign(session, attached), null, certificate);
            check(content != null, "OpenSSL refuses the attached CMS");
            check(Arrays.equals(document, content), "the attached CMS carries other content");
        } finally {
            Signer.closeSession(session);
        }

        // Velmo mode: the key with each half reversed, the raw signature with its halves exchanged.
        String velmo = Signer.openSession(true);
        try {
            select(model, velmo);
            Session.setPin(velmo, model.pin());
            Session.setKey(velmo, alias);
            Session.setKeyPassword(velmo, "пароль");
            byte[] x509Key = tail(publicKeyInfo, kind.signatureSize());
            equal(toHex(halvesReversed(x509Key)), toHex(Session.getPublicKey(velmo)));
            byte[] raw = Session.rawSign(velmo, document);
            check(oracle.verifyRaw(kind, publicKey, document, halvesExchanged(raw)),
                    "OpenSSL refuses the Velmo raw signature");
        } finally {
            Signer.closeSession(velmo);
        }
    }

    // The PIN changed from Java, a wrong key password, several documents at once, a key deleted.
    static void keyLife(Model model, Oracle oracle) throws Exception {
        String newPin = "24682468";
        String session = Signer.openSession(false);
        try {
            select(model, session);
            Session.setPin(session, model.pin());
            String alias = "Second";
            Session.createNewKey(session, alias, 7, GOST_2012_256, CRYPTOPRO_A, "secret");
            Session.setKey(session, alias);
            // The key password counts its own tries on the token.
            equal(INCORRECT_PIN.replace("%1", "15"), failureOf(() -> Session.setKeyPassword(session, "wrong")));
            Session.setKeyPassword(session, "secret");

            Path certificate = oracle.issue(oracle.publicKey(Session.getSubjectPublicKeyInfo(session)), "CN=Second");
            Session.importCertificate(session, Files.readAllBytes(certificate), CERT_USER);
            // Group signing of none, one and three documents: one message per document, in order.
            equal(0, Session.groupCmsSign(session, new SignData[0]).length);
            byte[][] documents = {
                "first".getBytes(StandardCharsets.UTF_8),
                "second".getBytes(StandardCharsets.UTF_8),
                "third".getBytes(StandardCharsets.UTF_8)
            };
            byte[][] one = Session.groupCmsSign(session, new SignData[] {new SignData(documents[1])});
            equal(1, one.length);
            check(oracle.verifyCms(one[0], documents[1], certificate) != null, "the single document");
            byte[][] signatures = Session.groupCmsSign(session,
                    new SignData[] {new SignData(documents[0]), new SignData(documents[1]), new SignData(documents[2])});
            equal(documents.length, signatures.length);
            for (int i = 0; i < signatures.length; ++i) {
                for (int j = 0; j < documents.length; ++j) {
                    check((oracle.verifyCms(signatures[i], documents[j], certificate) != null) == (i == j),
                            "message " + i + " over document " + j);
                }
            }

            // An alias holding U+0000 is refused for a new key and for a rename; nothing changes.
            equal(INVALID_ALIAS, failureOf(() -> Session.createNewKey(session, "Thi\u0000rd", 7, GOST_2012_256,
                    CRYPTOPRO_A, "secret")));
            equal(INVALID_ALIAS, failureOf(() -> Session.changeKeyAlias(session, alias + "\u0000x")));
            equal(1, Session.listKeys(session).length);
            equal(alias, Session.getKeyInfo(session).alias);

            Session.changePin(session, newPin);
        } finally {
            Signer.closeSession(session);
        }
        String next = Signer.openSession(false);
        try {
            select(model, next);
            equal(INCORRECT_PIN.replace("%1", Integer.toString(model.triesAfterWrongPin())),
                    failureOf(() -> Session.setPin(next, model.pin())));
            Session.setPin(next, newPin);
            equal(1, Session.listKeys(next).length);
            Session.setKey(next, "Second");
            Session.setKeyPassword(next, "secret");
            Session.deleteKey(next);
            equal(0, Session.listKeys(next).length);
            Session.changePin(next, model.pin());
        } finally {
            Signer.closeSession(next);
        }
    }

    // A token still on its factory PIN: the store logs in with its default PIN until the PIN is
    // changed from Java; a token that refuses the default asks for the PIN.
    static void defaultPin(Model model) throws Exception {
        replaceCard(model, model.defaultPin(), false);
        String newPin = "13572468";
        String session = Signer.openSession(false);
        try {
            check(select(model, session).isUserPinDefault, "the default PIN not reported");
            equal(0, Session.listKeys(session).length);
            Session.changePin(session, newPin);
            check(!Session.getKeystoreInfo(session).isUserPinDefault, "still on the default PIN");
            equal(0, Session.listKeys(session).length);
        } finally {
            Signer.closeSession(session);
        }
        String next = Signer.openSession(false);
        try {
            check(!select(model, next).isUserPinDefault, "the new PIN taken for the default");
            equal(PIN_REQUIRED, failureOf(() -> Session.listKeys(next)));
            Session.setPin(next, newPin);
            equal(0, Session.listKeys(next).length);
        } finally {
            Signer.closeSession(next);
        }

        // The mark set, the PIN another one.
        replaceCard(model, model.pin(), false);
        String third = Signer.openSession(false);
        try {
            Session.getKeyStoreList(third, KEY_STORE_TOKEN);
            check(Session.setKeystore(third, KEY_STORE_TOKEN, model.storeId(), false).isUserPinDefault, "no mark");
            equal(PIN_REQUIRED, failureOf(() -> Session.listKeys(third)));
            check(!Session.getKeystoreInfo(third).isUserPinDefault, "the mark stays");
            equal(PIN_REQUIRED, failureOf(() -> Session.listKeys(third)));
            Session.setPin(third, model.pin());
            equal(0, Session.listKeys(third).length);
        } finally {
            Signer.closeSession(third);
        }
    }

    // A 512-bit key on a store of 256-bit keys only: refused before anything is written.
    static void refusedKind(Model model) throws Exception {
        String session = Signer.openSession(false);
        try {
            select(model, session);
            Session.setPin(session, model.pin());
            equal("Algorithm \"GOST R 34.10-2012-512/GOST R 34.11-2012-512\" is unsupported",
                    failureOf(() -> Session.createNewKey(session, "Wide", 5, GOST_512_A.signOid(),
                            GOST_512_A.paramsOid(), "secret")));
            equal(0, Session.listKeys(session).length);
        } finally {
            Signer.closeSession(session);
        }
    }

    // The token counts the tries: each wrong PIN leaves one fewer, the last one locks the PIN, and
    // the store found anew reports the lock of the user PIN alone. The Vizizo card's PUK unblocks
    // it: the store then takes the new PIN.
    static void pinLock(Model model) throws Exception {
        String session = Signer.openSession(false);
        try {
            select(model, session);
            for (int left = model.triesAfterWrongPin(); left > 1; --left) {
                equal(INCORRECT_PIN.replace("%1", Integer.toString(left)), failureOf(() -> Session.setPin(session, "0000")));
            }
            equal("Incorrect password. You have 1 attempt to enter", failureOf(() -> Session.setPin(session, "0000")));
            equal(PIN_BLOCKED, failureOf(() -> Session.setPin(session, "0000")));
            equal(PIN_BLOCKED, failureOf(() -> Session.setPin(session, model.pin())));
        } finally {
            Signer.closeSession(session);
        }
        String next = Signer.openSession(false);
        try {
            equal(List.of(model.storeId()), Arrays.asList(Session.getKeyStoreList(next, KEY_STORE_TOKEN)));
            KeystoreInfo info = Session.setKeystore(next, KEY_STORE_TOKEN, model.storeId(), false);
            check(info.isUserPinLocked, "not locked");
            check(!info.isAdminPinLocked, "the administrator's PIN reported locked");
            equal(PIN_BLOCKED, failureOf(() -> Session.setPin(next, model.pin())));
        } finally {
            Signer.closeSession(next);
        }
        if (!model.vizizoCard()) {
            return;
        }
        String newPin = "36925814";
        CardBench.unblockPin(model.module(), ZOVED_SO_PIN, newPin);
        String third = Signer.openSession(false);
        try {
            KeystoreInfo info = Session.setKeystore(third, KEY_STORE_TOKEN, model.storeId(), false);
            check(!info.isUserPinLocked && !info.isAdminPinLocked, "still locked after the PUK");
            // The PIN the officer set is one to change; the old one no longer logs in.
            check(info.isUserPinDefault, "the new PIN not marked for a change");
            equal(PIN_REQUIRED, failureOf(() -> Session.setPin(third, model.pin())));
            Session.setPin(third, newPin);
            equal(0, Session.listKeys(third).length);
        } finally {
            Signer.closeSession(third);
        }
    }

    // Signatures OpenSSL made with a key of its own, checked by the store's verification.
    static void verification(Model model, KeyKind kind, Oracle oracle) throws Exception {
        String session = Signer.openSession(false);
        try {
            select(model, session);
            Path key = oracle.gostKey(kind);
            byte[] publicKey = tail(oracle.publicKeyInfo(key), kind.signatureSize());
            byte[] document = "payment order 42".getBytes(StandardCharsets.UTF_8);
            byte[] other = "payment order 43".getBytes(StandardCharsets.UTF_8);
            byte[] raw = oracle.sign(kind, key, document);
            String type = model.cryptoType();
            check(Session.verifySign(session, type, raw, document, publicKey, kind.signOid(), kind.paramsOid()),
                    "the raw signature of OpenSSL refused");
            check(!Session.verifySign(session, type, raw, other, publicKey, kind.signOid(), kind.paramsOid()),
                    "the raw signature taken for other data");

            Path certificate = oracle.selfSigned(kind, key);
            byte[] detached = oracle.cmsSign(kind, key, certificate, document, false);
            check(Session.verifySign(session, type, detached, document, publicKey, "", kind.paramsOid()),
                    "the detached CMS of OpenSSL refused");
            check(!Session.verifySign(session, type, detached, other, publicKey, "", kind.paramsOid()),
                    "the detached CMS taken for other data");
            byte[] attached = oracle.cmsSign(kind, key, certificate, document, true);
            check(Session.verifySign(session, type, attached, null, publicKey, "", kind.paramsOid()),
                    "the attached CMS of OpenSSL refused");
        } finally {
            Signer.closeSession(session);
        }
    }

    static byte[] tail(byte[] value, int length) {
        return Arrays.copyOfRange(value, value.length - length, value.length);
    }

    static byte[] halvesExchanged(byte[] value) {
        int half = value.length / 2;
        byte[] out = new byte[value.length];
        System.arraycopy(value, half, out, 0, half);
        System.arraycopy(value, 0, out, half, half);
        return out;
    }

    static byte[] halvesReversed(byte[] value) {
        int half = value.length / 2;
        byte[] out = new byte[value.length];
        for (int i = 0; i < half; ++i) {
            out[i] = value[half - 1 - i];
            out[half + i] = value[value.length - 1 - i];
        }
        return out;
    }

    static String toHex(byte[] value) {
        StringBuilder text = new StringBuilder();
        for (byte b : value) {
            text.append(String.format("%02X", b));
        }
        return text.toString();
    }

    static void wrongPin(Model model) throws Exception {
        String session = Signer.openSession(false);
        try {
            select(model, session);
            String wrong = model.pin().equals("0000") ? "1111" : "0000";
            equal(INCORRECT_PIN.replace("%1", Integer.toString(model.triesAfterWrongPin())),
                    failureOf(() -> Session.setPin(session, wrong)));
            Session.setPin(session, model.pin());
            equal(0, Session.listKeys(session).length);
        } finally {
            Signer.closeSession(session);
        }
    }

    /** OpenSSL with its GOST engine, run in a folder of the test's own. */
    static final class Oracle {
        private final Path work;
        private final Path caKey;
        private final Path caCertificate;
        private int files;
        private String lastOutput = "";

        Oracle(Path work) throws IOException {
            this.work = work;
            caKey = work.resolve("ca.key");
            caCertificate = work.resolve("ca.pem");
            run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey.toString(), "-out",
                    caCertificate.toString(), "-subj", "/CN=Bench CA", "-days", "2");
        }

        Path file(String suffix) {
            return work.resolve("f" + (files++) + suffix);
        }

        Path write(byte[] content, String suffix) throws IOException {
            return Files.write(file(suffix), content);
        }

        boolean attempt(String... args) throws IOException {
            List<String> command = new ArrayList<>();
            command.add("openssl");
            command.addAll(Arrays.asList(args));
            Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
            byte[] output = process.getInputStream().readAllBytes();
            try {
                int status = process.waitFor();
                lastOutput = new String(output, StandardCharsets.UTF_8).trim();
                return status == 0;
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IOException(e);
            }
        }

        void run(String... args) throws IOException {
            check(attempt(args), "openssl " + String.join(" ", args) + ": " + lastOutput);
        }

        // The SubjectPublicKeyInfo as a PEM file OpenSSL reads.
        Path publicKey(byte[] der) throws IOException {
            Path pem = file(".pem");
            String body = Base64.getMimeEncoder(64, "\n".getBytes(StandardCharsets.US_ASCII)).encodeToString(der);
            Files.writeString(pem, "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n");
            run("pkey", "-engine", "gost", "-pubin", "-in", pem.toString(), "-noout");
            return pem;
        }

        // GOST R 34.11-2012 over the data, the signature in OpenSSL's order (s then r, big-endian).
        boolean verifyRaw(KeyKind kind, Path publicKey, byte[] data, byte[] signature) throws IOException {
            return attempt("dgst", "-engine", "gost", "-" + kind.digest(), "-verify", publicKey.toString(),
                    "-signature", write(signature, ".sig").toString(), write(data, ".bin").toString());
        }

        // A certificate for the public key, issued by the test's CA.
        Path issue(Path publicKey, String subject) throws IOException {
            Path dummyKey = file(".key");
            Path request = file(".csr");
            run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dummyKey.toString(), "-out",
                    request.toString(), "-subj", "/" + subject);
            Path certificate = file(".der");
            run("x509", "-req", "-engine", "gost", "-in", request.toString(), "-CA", caCertificate.toString(),
                    "-CAkey", caKey.toString(), "-set_serial", "4242", "-force_pubkey", publicKey.toString(),
                    "-days", "2", "-outform", "DER", "-out", certificate.toString());
            return certificate;
        }

        Path gostKey(KeyKind kind) throws IOException {
            Path key = file(".key");
            run("genpkey", "-engine", "gost", "-algorithm", kind.algorithm(), "-pkeyopt", "paramset:" + kind.paramSet(),
                    "-out", key.toString());
            return key;
        }

        byte[] publicKeyInfo(Path key) throws IOException {
            Path der = file(".der");
            run("pkey", "-engine", "gost", "-in", key.toString(), "-pubout", "-outform", "DER", "-out", der.toString());
            return Files.readAllBytes(der);
        }

        byte[] sign(KeyKind kind, Path key, byte[] data) throws IOException {
            Path signature = file(".sig");
            run("dgst", "-engine", "gost", "-" + kind.digest(), "-sign", key.toString(), "-out", signature.toString(),
                    write(data, ".bin").toString());
            return Files.readAllBytes(signature);
        }

        Path selfSigned(KeyKind kind, Path key) throws IOException {
            Path certificate = file(".pem");
            run("req", "-x509", "-engine", "gost", "-new", "-key", key.toString(), "-" + kind.digest(), "-subj",
                    "/CN=OpenSSL signer", "-days", "2", "-out", certificate.toString());
            return certificate;
        }

        byte[] cmsSign(KeyKind kind, Path key, Path certificate, byte[] data, boolean attached) throws IOException {
            Path cms = file(".p7s");
            List<String> args = new ArrayList<>(List.of("cms", "-sign", "-engine", "gost", "-binary", "-md",
                    kind.digest(), "-signer", certificate.toString(), "-inkey", key.toString(), "-in",
                    write(data, ".bin").toString(), "-outform", "DER", "-out", cms.toString()));
            if (attached) {
                args.add("-nodetach");
            }
            run(args.toArray(new String[0]));
            return Files.readAllBytes(cms);
        }

        // Detached with the content given, attached with null; the signer's certificate given apart.
        // The signed content, or null when OpenSSL refuses the signature.
        byte[] verifyCms(byte[] cms, byte[] content, Path certificate) throws IOException {
            Path pem = file(".pem");
            Path out = file(".out");
            run("x509", "-inform", "DER", "-in", certificate.toString(), "-out", pem.toString());
            List<String> args = new ArrayList<>(List.of("cms", "-verify", "-engine", "gost", "-binary", "-inform",
                    "DER", "-in", write(cms, ".p7s").toString(), "-noverify", "-certfile", pem.toString(), "-out",
                    out.toString()));
            if (content != null) {
                args.add("-content");
                args.add(write(content, ".bin").toString());
            }
            return attempt(args.toArray(new String[0])) ? Files.readAllBytes(out) : null;
        }
    }
}
