package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.Session;
import com.zarmo.signer.Signer;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.regex.Pattern;

/** The Signer and Session natives of the real library. */
public final class SignerTests {
    static final String CLOSED_RU = "Сессия не распознана или уже закрыта";
    static final String CLOSED_EN = "Session is not recognized or already closed";
    static final Pattern SESSION_ID = Pattern.compile("[0-9A-F]{32}");

    private SignerTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("version", () -> equal("1.9", Signer.getVersion()));
        runner.add("two sessions get distinct upper-case hexadecimal ids", SignerTests::distinctIds);
        runner.add("closeSession refuses ids that are not exactly an open one", SignerTests::closeRefusesInexactIds);
        runner.add("session natives refuse unknown sessions", SignerTests::sessionNativesRefuseUnknown);
        runner.add("fresh session has no key store; forgetting is harmless", SignerTests::freshSession);
        runner.add("setLanguage switches texts and ignores unknown values", SignerTests::languages);
        runner.add("setLoadLibraryFolder accepts null, empty and a folder", SignerTests::loadLibraryFolder);
        runner.add("a call running while its session closes completes", SignerTests::closeWhileInUse);
        runner.add("many threads open, use and close sessions", SignerTests::stress);
        runner.runAndExit();
    }

    static void distinctIds() {
        String first = Signer.openSession(false);
        String second = Signer.openSession(true);
        try {
            check(SESSION_ID.matcher(first).matches(), "bad id " + first);
            check(SESSION_ID.matcher(second).matches(), "bad id " + second);
            check(!first.equals(second), "ids repeat");
        } finally {
            Signer.closeSession(first);
            Signer.closeSession(second);
        }
    }

    static void closeRefusesInexactIds() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String id = Signer.openSession(false);
        String closed = Signer.openSession(false);
        Signer.closeSession(closed);
        String[] wrong = {id.toLowerCase(), " " + id, id + " ", id.substring(1), closed, null, ""};
        for (String candidate : wrong) {
            equal(CLOSED_EN, failureOf(() -> Signer.closeSession(candidate)));
        }
        // The table is unchanged: the session still works and closes once.
        equal("", Session.getKeystoreId(id));
        Signer.closeSession(id);
        equal(CLOSED_EN, failureOf(() -> Signer.closeSession(id)));
    }

    static void sessionNativesRefuseUnknown() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        String id = Signer.openSession(false);
        Signer.closeSession(id);
        for (String candidate : new String[] {id, null, "", "nonsense"}) {
            equal(CLOSED_EN, failureOf(() -> Session.getKeystoreId(candidate)));
            equal(CLOSED_EN, failureOf(() -> Session.forgetKeystore(candidate)));
            equal(CLOSED_EN, failureOf(() -> Session.forgetKey(candidate)));
            equal(CLOSED_EN, failureOf(() -> Session.setVelmoMode(candidate, true)));
            equal(CLOSED_EN, failureOf(() -> Session.getAvailableCspReaders(candidate)));
        }
    }

    static void freshSession() {
        String id = Signer.openSession(true);
        try {
            equal("", Session.getKeystoreId(id));
            Session.forgetKey(id);
            Session.forgetKeystore(id);
            Session.setVelmoMode(id, false);
            Session.setVelmoMode(id, true);
            equal("", Session.getKeystoreId(id));
            // No CSP on this machine: no readers, and no error.
            equal(0, Session.getAvailableCspReaders(id).length);
        } finally {
            Signer.closeSession(id);
        }
    }

    static void languages() throws Exception {
        try {
            Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
            equal(CLOSED_EN, failureOf(() -> Signer.closeSession("x")));
            Signer.setLanguage(Signer.LANGUAGE_RUSSIAN);
            equal(CLOSED_RU, failureOf(() -> Signer.closeSession("x")));
            for (int unknown : new int[] {2, -1, Integer.MAX_VALUE}) {
                Signer.setLanguage(unknown);
                equal(CLOSED_RU, failureOf(() -> Session.getKeystoreId("x")));
            }
            Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
            Signer.setLanguage(2);
            equal(CLOSED_EN, failureOf(() -> Session.forgetKey("x")));
        } finally {
            Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        }
    }

    static void loadLibraryFolder() {
        Signer.setLoadLibraryFolder(null);
        Signer.setLoadLibraryFolder("");
        Signer.setLoadLibraryFolder("/opt/x");
        Signer.setLoadLibraryFolder("");
    }

    static void closeWhileInUse() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        for (int round = 0; round < 20; round++) {
            String id = Signer.openSession(false);
            int threads = 4;
            CountDownLatch started = new CountDownLatch(threads);
            AtomicBoolean closed = new AtomicBoolean();
            AtomicReference<Throwable> problem = new AtomicReference<>();
            List<Thread> workers = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                Thread worker = new Thread(() -> {
                    started.countDown();
                    while (true) {
                        boolean closedBefore = closed.get();
                        try {
                            String storeId = Session.getKeystoreId(id);
                            Session.forgetKey(id);
                            if (closedBefore || !storeId.isEmpty()) {
                                problem.compareAndSet(null, new AssertionError("call succeeded after close"));
                                return;
                            }
                        } catch (RuntimeException e) {
                            if (!CLOSED_EN.equals(e.getMessage())) {
                                problem.compareAndSet(null, e);
                            }
                            return;
                        }
                    }
                });
                worker.start();
                workers.add(worker);
            }
            started.await();
            Signer.closeSession(id);
            closed.set(true);
            for (Thread worker : workers) {
                worker.join();
            }
            if (problem.get() != null) {
                throw new AssertionError(problem.get());
            }
            equal(CLOSED_EN, failureOf(() -> Session.getKeystoreId(id)));
        }
    }

    static void stress() throws Exception {
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        int threads = 8;
        int perThread = 250;
        Set<String> ids = ConcurrentHashMap.newKeySet();
        AtomicInteger opened = new AtomicInteger();
        AtomicReference<Throwable> problem = new AtomicReference<>();
        List<Thread> workers = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            final boolean velmo = t % 2 == 0;
            Thread worker = new Thread(() -> {
                try {
                    List<String> mine = new ArrayList<>();
                    for (int i = 0; i < perThread; i++) {
                        String id = Signer.openSession(velmo);
                        opened.incrementAndGet();
                        check(SESSION_ID.matcher(id).matches(), "bad id " + id);
                        check(ids.add(id), "repeated id " + id);
                        mine.add(id);
                        Session.setVelmoMode(id, !velmo);
                        equal("", Session.getKeystoreId(id));
                        Session.forgetKey(id);
                        if (mine.size() > 8) {
                            Signer.closeSession(mine.remove(0));
                        }
                    }
                    for (String id : mine) {
                        Signer.closeSession(id);
                        equal(CLOSED_EN, failureOf(() -> Signer.closeSession(id)));
                    }
                } catch (Throwable e) {
                    problem.compareAndSet(null, e);
                }
            });
            worker.start();
            workers.add(worker);
        }
        for (Thread worker : workers) {
            worker.join();
        }
        if (problem.get() != null) {
            throw new AssertionError(problem.get());
        }
        equal(threads * perThread, ids.size());
        equal(threads * perThread, opened.get());
        for (String id : ids) {
            equal(CLOSED_EN, failureOf(() -> Session.forgetKeystore(id)));
        }
    }
}
