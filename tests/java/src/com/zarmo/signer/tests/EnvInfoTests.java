package com.zarmo.signer.tests;

import static com.zarmo.signer.tests.TestRunner.check;
import static com.zarmo.signer.tests.TestRunner.equal;
import static com.zarmo.signer.tests.TestRunner.failureOf;

import com.zarmo.signer.EnvInfo;
import com.zarmo.signer.Signer;
import com.zarmo.signer.Utils;
import com.zarmo.signer.entities.OsInfo;
import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.NetworkInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.Set;

/**
 * The EnvInfo and Utils natives against what the JDK and the kernel report. Properties:
 * morvane.expectAdmin (true/false) and morvane.noNetwork (true: a network namespace with only a
 * loopback that is down).
 */
public final class EnvInfoTests {
    private EnvInfoTests() {}

    public static void main(String[] args) {
        TestRunner runner = new TestRunner();
        runner.add("computer and user names", EnvInfoTests::names);
        runner.add("operating system and administrator rights", EnvInfoTests::osInfo);
        runner.add("local IPv4 address and hardware addresses", EnvInfoTests::addresses);
        runner.add("random bytes: 0, 32 and negative counts", EnvInfoTests::randomBytes);
        runner.runAndExit();
    }

    static void names() throws Exception {
        String hostname = Files.readString(Path.of("/proc/sys/kernel/hostname"), StandardCharsets.UTF_8).trim();
        equal(hostname, EnvInfo.getComputerName());
        equal(System.getProperty("user.name"), EnvInfo.getUserName());
    }

    static void osInfo() {
        OsInfo info = EnvInfo.getOsInfo();
        equal("Linux", info.type);
        equal(System.getProperty("os.version"), info.version);
        equal(Boolean.getBoolean("morvane.expectAdmin"), info.isAdmin);
        // Left as the Java constructor made them.
        equal(false, info.isServer);
        equal(null, info.servicePack);
    }

    static void addresses() throws Exception {
        String ip = EnvInfo.getLocalIp();
        String[] macs = EnvInfo.getMacAdresses();
        check(macs != null, "null array");
        if (Boolean.getBoolean("morvane.noNetwork")) {
            equal("", ip);
            equal(0, macs.length);
            return;
        }
        Set<String> addresses = new HashSet<>();
        Set<String> hardware = new HashSet<>();
        for (NetworkInterface nic : Collections.list(NetworkInterface.getNetworkInterfaces())) {
            if (!nic.isUp() || nic.isLoopback()) {
                continue;
            }
            for (InetAddress address : Collections.list(nic.getInetAddresses())) {
                if (address instanceof Inet4Address) {
                    addresses.add(address.getHostAddress());
                }
            }
            byte[] mac = nic.getHardwareAddress();
            if (mac != null && mac.length > 0) {
                hardware.add(HexFormat.of().withUpperCase().formatHex(mac));
            }
        }
        check(addresses.isEmpty() ? ip.isEmpty() : addresses.contains(ip), "address " + ip + " not in " + addresses);
        equal(hardware, new HashSet<>(Arrays.asList(macs)));
        for (String mac : macs) {
            check(mac.matches("([0-9A-F]{2})+"), "not upper-case hex: " + mac);
        }
    }

    static void randomBytes() throws Exception {
        equal(0, Utils.getRandomBytes(0).length);
        byte[] first = Utils.getRandomBytes(32);
        byte[] second = Utils.getRandomBytes(32);
        equal(32, first.length);
        check(!Arrays.equals(first, second), "two draws are equal");
        Signer.setLanguage(Signer.LANGUAGE_ENGLISH);
        equal("Error getting random data", failureOf(() -> Utils.getRandomBytes(-1)));
        equal("Error getting random data", failureOf(() -> Utils.getRandomBytes(Integer.MIN_VALUE)));
    }
}
