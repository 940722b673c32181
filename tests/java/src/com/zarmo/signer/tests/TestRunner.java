package com.zarmo.signer.tests;

import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/** A small test runner: named checks, one line per failure, a closing "N passed, N failed" line. */
public final class TestRunner {
    public interface Check {
        void run() throws Exception;
    }

    public static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message);
        }
    }

    private final List<String> names = new ArrayList<>();
    private final List<Check> checks = new ArrayList<>();

    public void add(String name, Check check) {
        names.add(name);
        checks.add(check);
    }

    /** Runs every check and exits: status 0 when all passed, 1 otherwise. */
    public void runAndExit() {
        int passed = 0;
        int failed = 0;
        for (int i = 0; i < checks.size(); i++) {
            try {
                checks.get(i).run();
                passed++;
                System.out.println("PASS " + names.get(i));
            } catch (Throwable e) {
                failed++;
                System.out.println("FAIL " + names.get(i) + ": " + e);
                e.printStackTrace(System.out);
            }
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    public static void check(boolean condition, String message) {
        if (!condition) {
            throw new Failure(message);
        }
    }

    public static void equal(Object expected, Object actual) {
        if (!Objects.equals(expected, actual)) {
            throw new Failure("expected <" + expected + "> but was <" + actual + ">");
        }
    }

    /** Runs the call, which must throw a RuntimeException; returns its message. */
    public static String failureOf(Check call) throws Exception {
        try {
            call.run();
        } catch (RuntimeException e) {
            check(e.getClass() == RuntimeException.class, "expected RuntimeException, got " + e);
            return e.getMessage();
        }
        throw new Failure("expected a RuntimeException, the call succeeded");
    }
}
