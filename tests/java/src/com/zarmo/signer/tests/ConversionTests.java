package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.entities.CertInfo;
import com.zarmo.signer.entities.CertificateProperties;
import com.zarmo.signer.entities.CryptoTypeInfo;
import com.zarmo.signer.entities.KeyInfo;
import com.zarmo.signer.entities.KeyPressResult;
import com.zarmo.signer.entities.KeystoreInfo;
import com.zarmo.signer.entities.Pkcs9Attribute;
import com.zarmo.signer.entities.SignData;
import com.zarmo.signer.entities.ValidityPeriod;
import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.TimeZone;
import javax.naming.ldap.LdapName;
import javax.naming.ldap.Rdn;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;

/** The library's conversions between Java values and its own, run through the test natives. */
public final class ConversionTests {
    private ConversionTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("first use of an entity class from many threads at once", ConversionTests::concurrentFirstUse);
        runner.add("texts go to the library as UTF-8 and come back unchanged", ConversionTests::textRoundTrip);
        runner.add("lone surrogates and ill-formed UTF-8 become U+FFFD", ConversionTests::illFormedText);
        runner.add("passwords are read one wide character per code unit", ConversionTests::wideText);
        runner.add("byte arrays and arrays of byte arrays", ConversionTests::bytes);
        runner.add("string arrays, null and empty", ConversionTests::strings);
        runner.add("PKCS#9 attributes", ConversionTests::pkcs9);
        runner.add("SignData flags by Velmo mode", ConversionTests::signData);
        runner.add("KeyInfo fields, 64-bit id and system id", ConversionTests::keyInfo);
        runner.add("a long key list", ConversionTests::keysList);
        runner.add("KeystoreInfo, CryptoTypeInfo and KeyPressResult", ConversionTests::otherEntities);
        runner.add("validity periods keep the certificate's time texts", ConversionTests::period);
        runner.add("certificates as the JDK reads them", ConversionTests::certificates);
        runner.add("certificate lists and unreadable certificates", ConversionTests::certificateLists);
        runner.add("every entity class registers", ConversionProbe::registerAll);
        runner.add("failures reach Java with their text", ConversionTests::failures);
        runner.runAndExit();
    }

    static void concurrentFirstUse() throws Exception {
        int threads = 16;
        CountDownLatch start = new CountDownLatch(1);
        AtomicReference<Throwable> problem = new AtomicReference<>();
        List<Thread> workers = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            final int n = t;
            Thread worker = new Thread(() -> {
                try {
                    start.await();
                    KeyPressResult result = ConversionProbe.keyPressResult(n, n + 1);
                    equal(n, result.requestedChar);
                    equal(n + 1, result.currentCharNum);
                    equal("key 0", ConversionProbe.keysList(1)[0].alias);
                } catch (Throwable e) {
                    problem.compareAndSet(null, e);
                }
            });
            worker.start();
            workers.add(worker);
        }
        start.countDown();
        for (Thread worker : workers) {
            worker.join();
        }
        if (problem.get() != null) {
            throw new AssertionError(problem.get());
        }
    }

    static void textRoundTrip() {
        String[] texts = {
            "", "plain", "Ключ подписи", "\uD83D\uDE00 smile", "\uD834\uDD1E clef", "a\u0000b", "\uFFFF\u0800\u07FF",
            "Ё\uD83D\uDE00ё\uDBFF\uDFFF"
        };
        for (String text : texts) {
            equal(text, ConversionProbe.roundTrip(text));
            check(Arrays.equals(text.getBytes(StandardCharsets.UTF_8), ConversionProbe.utf8Of(text)),
                  "UTF-8 of " + text);
        }
        equal("", ConversionProbe.roundTrip(null));
        equal(0, ConversionProbe.utf8Of(null).length);
        check(Arrays.equals(new byte[] {(byte) 0xF0, (byte) 0x9F, (byte) 0x98, (byte) 0x80},
                            ConversionProbe.utf8Of("\uD83D\uDE00")), "four bytes for U+1F600");
    }

    static void illFormedText() {
        byte[] replacement = {(byte) 0xEF, (byte) 0xBF, (byte) 0xBD};
        check(Arrays.equals(new byte[] {(byte) 0xEF, (byte) 0xBF, (byte) 0xBD, 'x'}, ConversionProbe.utf8Of("\uD800x")),
              "lone high surrogate");
        check(Arrays.equals(replacement, ConversionProbe.utf8Of("\uDC00")), "lone low surrogate");
        check(Arrays.equals(replacement, ConversionProbe.utf8Of("\uD800")), "high surrogate at the end");
        // Each maximal ill-formed subpart gives one U+FFFD, as the Unicode Standard recommends; the
        // JDK's own decoder agrees except that it takes an encoded surrogate as one subpart.
        Object[][] cases = {
            {new byte[] {(byte) 0xC0, (byte) 0xAF}, "\uFFFD\uFFFD"},
            {new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0x80}, "\uFFFD\uFFFD\uFFFD", false},
            {new byte[] {(byte) 0xF0, (byte) 0x9F, (byte) 0x98}, "\uFFFD"},
            {new byte[] {(byte) 0xE2, (byte) 0x82, 'A'}, "\uFFFDA"},
            {new byte[] {(byte) 0xF5, (byte) 0x80}, "\uFFFD\uFFFD"},
            {new byte[] {(byte) 0xF4, (byte) 0x90, (byte) 0x80, (byte) 0x80}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
            {new byte[] {(byte) 0xE0, (byte) 0x80, (byte) 0x80}, "\uFFFD\uFFFD\uFFFD"},
            {new byte[] {'a', (byte) 0xFF, 'b'}, "a\uFFFDb"},
            {new byte[] {(byte) 0xD0, (byte) 0x81, (byte) 0xF0, (byte) 0x9F, (byte) 0x98, (byte) 0x80}, "Ё\uD83D\uDE00"},
        };
        for (Object[] c : cases) {
            byte[] utf8 = (byte[]) c[0];
            equal(c[1], ConversionProbe.fromUtf8(utf8));
            if (c.length == 2) {
                equal(new String(utf8, StandardCharsets.UTF_8), ConversionProbe.fromUtf8(utf8));
            }
        }
    }

    static void wideText() {
        check(Arrays.equals(new int[] {'a', 0xD83D, 0xDE00, 0x401}, ConversionProbe.wideOf("a\uD83D\uDE00Ё")),
              "wide characters");
        equal(0, ConversionProbe.wideOf(null).length);
    }

    static void bytes() {
        equal(0, ConversionProbe.bytesRoundTrip(null).length);
        equal(0, ConversionProbe.bytesRoundTrip(new byte[0]).length);
        byte[] all = new byte[256];
        for (int i = 0; i < all.length; i++) {
            all[i] = (byte) i;
        }
        check(Arrays.equals(all, ConversionProbe.bytesRoundTrip(all)), "all byte values");
        int count = 5000;
        byte[][] arrays = ConversionProbe.binaryArray(count, 3);
        equal(count, arrays.length);
        for (int i = 0; i < count; i++) {
            check(Arrays.equals(new byte[] {(byte) i, (byte) i, (byte) i}, arrays[i]), "element " + i);
        }
        equal(0, ConversionProbe.binaryArray(0, 1).length);
    }

    static void strings() {
        equal(0, ConversionProbe.stringsRoundTrip(null).length);
        equal(0, ConversionProbe.stringsRoundTrip(new String[0]).length);
        String[] texts = {"one", null, "Ключ", "\uD83D\uDE00", ""};
        check(Arrays.equals(new String[] {"one", "", "Ключ", "\uD83D\uDE00", ""}, ConversionProbe.stringsRoundTrip(texts)),
              "elements in order, null as empty");
        String[] many = new String[3000];
        Arrays.fill(many, "x");
        equal(3000, ConversionProbe.stringsRoundTrip(many).length);
    }

    static void pkcs9() {
        Object[][] cases = {
            {new Pkcs9Attribute("1.2.643.100.1", 268, "Ё"), "1.2.643.100.1/12/Ё"},
            {new Pkcs9Attribute("1.2.3", 19, "\uD83D\uDE00"), "1.2.3/19/\uD83D\uDE00"},
            {new Pkcs9Attribute(null, -1, null), "/255/"},
            {null, "/0/"},
        };
        for (Object[] c : cases) {
            equal(c[1], ConversionProbe.describePkcs9((Pkcs9Attribute) c[0]));
        }
    }

    static void signData() {
        String nullData = "data= attached=0 computeDigest=1 includeCertificates=0 addSigningTime=0"
            + " addSigningCertificate=0 addContentIdentifier=0 existingCms=0 contentReferences=0 digestAlgorithm= attributes=[]";
        equal(nullData, ConversionProbe.describeSignData(null, false));
        equal(nullData, ConversionProbe.describeSignData(null, true));

        SignData data = new SignData(new byte[] {1, 2, (byte) 255});
        data.attached = true;
        data.computeDigest = false;
        data.signedAttributes = new Pkcs9Attribute[] {new Pkcs9Attribute("1.2.3", 12, "v"), null};
        String attributes = " existingCms=0 contentReferences=0 digestAlgorithm= attributes=[1.2.3/12/v;/0/;]";
        equal("data=1,2,255, attached=1 computeDigest=0 includeCertificates=1 addSigningTime=1"
                  + " addSigningCertificate=1 addContentIdentifier=0" + attributes,
              ConversionProbe.describeSignData(data, false));
        equal("data=1,2,255, attached=1 computeDigest=0 includeCertificates=0 addSigningTime=0"
                  + " addSigningCertificate=0 addContentIdentifier=0" + attributes,
              ConversionProbe.describeSignData(data, true));

        SignData bare = new SignData(null);
        equal("data= attached=0 computeDigest=1 includeCertificates=1 addSigningTime=1 addSigningCertificate=1"
                  + " addContentIdentifier=0 existingCms=0 contentReferences=0 digestAlgorithm= attributes=[]",
              ConversionProbe.describeSignData(bare, false));

        equal("", ConversionProbe.describeSignDataArray(null, false));
        equal("", ConversionProbe.describeSignDataArray(new SignData[0], false));
        String pair = ConversionProbe.describeSignDataArray(new SignData[] {bare, null}, false);
        equal(ConversionProbe.describeSignData(bare, false) + "|" + nullData + "|", pair);
    }

    static void keyInfo() {
        KeyInfo key = ConversionProbe.keyInfo(-1L, 65537, true, false);
        equal("18446744073709551615", key.id);
        equal(1, key.systemId);
        equal("alias", key.alias);
        equal("signAlgorithmName", key.signAlgorithmName);
        equal("signAlgorithmOid", key.signAlgorithmOid);
        equal("algParamsName", key.algParamsName);
        equal("algParamsOid", key.algParamsOid);
        equal("digestAlgorithmName", key.digestAlgorithmName);
        equal("digestAlgorithmOid", key.digestAlgorithmOid);
        equal("cryptoType", key.cryptoType);
        equal("cryptoName", key.cryptoName);
        equal(true, key.loginRequired);
        equal(false, key.hasPassword);

        KeyInfo other = ConversionProbe.keyInfo(0L, 0xFFFF, false, true);
        equal("0", other.id);
        equal(65535, other.systemId);
        equal(false, other.loginRequired);
        equal(true, other.hasPassword);
        equal("9223372036854775808", ConversionProbe.keyInfo(Long.MIN_VALUE, 0, false, false).id);
    }

    static void keysList() {
        equal(0, ConversionProbe.keysList(0).length);
        KeyInfo[] keys = ConversionProbe.keysList(3000);
        equal(3000, keys.length);
        for (int i = 0; i < keys.length; i++) {
            equal("key " + i, keys[i].alias);
            equal(Integer.toString(i), keys[i].id);
        }
    }

    static void otherEntities() {
        KeystoreInfo store = ConversionProbe.keyStoreInfo(7, false);
        equal(7, store.type);
        equal("id", store.id);
        equal("cryptoType", store.cryptoType);
        equal("cryptoName", store.cryptoName);
        equal("chipType", store.chipType);
        equal("shortName", store.shortName);
        equal(true, store.isAdminPinLocked);
        equal(false, store.isUserPinLocked);
        equal(true, store.loginRequired);
        equal(true, store.isUserPinDefault);
        equal(false, ConversionProbe.keyStoreInfo(0, true).isUserPinDefault);

        CryptoTypeInfo type = ConversionProbe.cryptoTypeInfo("Полное \uD83D\uDE00", null, "RUTOKEN_ECP_2-401");
        equal("Полное \uD83D\uDE00", type.fullName);
        equal("", type.shortName);
        equal("RUTOKEN_ECP_2-401", type.chipType);

        KeyPressResult press = ConversionProbe.keyPressResult(65, 3);
        equal(65, press.requestedChar);
        equal(3, press.currentCharNum);
    }

    static void period() throws Exception {
        ValidityPeriod period = ConversionProbe.period("210101000000Z", "20510101000000Z");
        equal("210101000000Z", period.notBefore);
        equal("20510101000000Z", period.notAfter);
        ValidityPeriod empty = ConversionProbe.period(null, "");
        equal("", empty.notBefore);
        equal("", empty.notAfter);
        // A bad time fails in the library, before anything reaches Java.
        check(!failureOf(() -> ConversionProbe.period("yesterday", "")).isEmpty(), "error text");
    }

    static byte[] fixture(String name) throws Exception {
        return Files.readAllBytes(Path.of(System.getProperty("morvane.testdata"), "x509", name + ".der"));
    }

    static String commonName(javax.security.auth.x500.X500Principal principal) throws Exception {
        for (Rdn rdn : new LdapName(principal.getName()).getRdns()) {
            javax.naming.directory.Attribute cn = rdn.toAttributes().get("CN");
            if (cn != null) {
                return cn.get().toString();
            }
        }
        return "";
    }

    static Date parseTime(String text) throws Exception {
        SimpleDateFormat format = new SimpleDateFormat(text.length() == 13 ? "yyMMddHHmmss'Z'" : "yyyyMMddHHmmss'Z'");
        format.setTimeZone(TimeZone.getTimeZone("UTC"));
        if (text.length() == 13) {
            // UTCTime: 50 to 99 are 1950 to 1999.
            SimpleDateFormat century = new SimpleDateFormat("yyyy");
            century.setTimeZone(TimeZone.getTimeZone("UTC"));
            format.set2DigitYearStart(century.parse("1950"));
        }
        return format.parse(text);
    }

    static void certificates() throws Exception {
        // name, public-key algorithm OID, parameter-set OID, GOST key length, and the issuer's common
        // name where the JDK cannot read it (a BMPString; the text is as OpenSSL prints it)
        Object[][] cases = {
            {"rsa_v3", "1.2.840.113549.1.1.1", "", 0},
            {"crafted_v1", "1.2.840.113549.1.1.1", "", 0, "Тест BMP"},
            {"gost2001_a", "1.2.643.2.2.19", "1.2.643.2.2.35.1", 64},
            {"gost2012_256_a", "1.2.643.7.1.1.1.1", "1.2.643.2.2.35.1", 64},
            {"gost2012_256_tca", "1.2.643.7.1.1.1.1", "1.2.643.7.1.2.1.1.1", 64},
            {"gost2012_256_tcb", "1.2.643.7.1.1.1.1", "1.2.643.7.1.2.1.1.2", 64},
            {"gost2012_512_a", "1.2.643.7.1.1.1.2", "1.2.643.7.1.2.1.2.1", 128},
        };
        CertificateFactory factory = CertificateFactory.getInstance("X.509");
        for (Object[] c : cases) {
            String name = (String) c[0];
            byte[] der = fixture(name);
            X509Certificate expected =
                (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(der));
            CertInfo info = ConversionProbe.certificate(new byte[] {0, 7}, der);
            check(Arrays.equals(new byte[] {0, 7}, info.id), name + " id");
            check(Arrays.equals(der, info.x509), name + " DER");
            CertificateProperties properties = info.properties;
            equal(expected.getVersion() - 1, properties.version);
            check(Arrays.equals(expected.getSerialNumber().toByteArray(), properties.serialNumber), name + " serial");
            check(Arrays.equals(expected.getSignature(), properties.thumbprint), name + " signature");
            equal(commonName(expected.getSubjectX500Principal()), properties.subject);
            equal(c.length > 4 ? c[4] : commonName(expected.getIssuerX500Principal()), properties.issuer);
            equal(expected.getNotBefore(), parseTime(properties.period.notBefore));
            equal(expected.getNotAfter(), parseTime(properties.period.notAfter));
            equal(c[1], properties.algOid);
            check(!properties.algName.isEmpty(), name + " algorithm name");
            equal(c[2], properties.paramsOid);
            int keyLength = (Integer) c[3];
            byte[] spki = expected.getPublicKey().getEncoded();
            byte[] expectedKey = Arrays.copyOfRange(spki, spki.length - keyLength, spki.length);
            check(Arrays.equals(expectedKey, properties.publicKey), name + " public key");
        }
    }

    static void certificateLists() throws Exception {
        byte[][] ders = {fixture("rsa_v3"), fixture("gost2012_256_a"), fixture("gost2012_512_a")};
        CertInfo[] infos = ConversionProbe.certificates(ders);
        equal(3, infos.length);
        for (int i = 0; i < infos.length; i++) {
            check(Arrays.equals(new byte[] {0, (byte) i}, infos[i].id), "id " + i);
            check(Arrays.equals(ders[i], infos[i].x509), "DER " + i);
        }
        equal(0, ConversionProbe.certificates(null).length);
        byte[][] many = new byte[600][];
        Arrays.fill(many, ders[1]);
        equal(600, ConversionProbe.certificates(many).length);
        for (byte[] garbage : new byte[][] {{1, 2, 3}, {0x30, 0x03, 0x02, 0x01, 0x01}, Arrays.copyOf(ders[1], 100)}) {
            check(!failureOf(() -> ConversionProbe.certificate(null, garbage)).isEmpty(), "error text");
        }
    }

    static void failures() throws Exception {
        equal("boom \uD83D\uDE00 Ё", failureOf(() -> ConversionProbe.fail(0, "boom \uD83D\uDE00 Ё")));
        try {
            ConversionProbe.setLanguage(0);
            equal("Внутренняя ошибка", failureOf(() -> ConversionProbe.fail(1, null)));
            ConversionProbe.setLanguage(1);
            equal("Internal error", failureOf(() -> ConversionProbe.fail(1, null)));
        } finally {
            ConversionProbe.setLanguage(0);
        }
    }
}
