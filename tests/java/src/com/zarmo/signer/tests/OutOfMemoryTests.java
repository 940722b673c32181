package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;

import com.zarmo.signer.entities.KeyInfo;

/**
 * Run with a small heap: results the virtual machine cannot allocate must reach Java as its own
 * OutOfMemoryError, with no crash and no JNI call made while the error is pending.
 */
public final class OutOfMemoryTests {
    private OutOfMemoryTests() {}

    /** A call that must fail with OutOfMemoryError; any other outcome fails the check. */
    private interface Call {
        Object run();
    }

    private static void expectOutOfMemory(Call call) {
        Object result = null;
        try {
            result = call.run();
        } catch (OutOfMemoryError expected) {
            return;
        }
        check(false, "no OutOfMemoryError; result " + result);
    }

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("an outer array larger than the heap",
                () -> expectOutOfMemory(() -> ConversionProbe.binaryArray(8 << 20, 0)));
        runner.add("byte array elements that outgrow the heap",
                () -> expectOutOfMemory(() -> ConversionProbe.binaryArray(64, 1 << 20)));
        runner.add("entity objects that outgrow the heap",
                () -> expectOutOfMemory(() -> ConversionProbe.keysList(1 << 20)));
        runner.add("the library still answers afterwards", () -> {
            byte[][] small = ConversionProbe.binaryArray(2, 3);
            check(small.length == 2 && small[1].length == 3 && small[1][0] == 1, "small result");
            KeyInfo[] keys = ConversionProbe.keysList(2);
            check(keys.length == 2, "two keys");
        });
        runner.runAndExit();
    }
}
