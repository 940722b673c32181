#!/usr/bin/env python3
"""Fails when a test of the last ctest run in BUILD_DIR skipped itself for want of root, namespaces
or a private PC/SC service, or for a process it shared with other tests: where root is to be had
(CI, root), such a skip hides a test. A ctest test runs a whole GoogleTest suite: each GoogleTest
test in it that skipped counts, whatever the suite's result."""
import re
import sys
from pathlib import Path

REASON = re.compile(r"needs root|card bench unavailable|namespace|unshare|/run/pcscd|private pcscd|another build", re.I)
HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
# What ctest writes after a test's output when the test skipped itself.
SKIPPED = re.compile(r"^(Skip regular expression found|Skip return code|Test Skipped|.*\bskipped\b)", re.I)
# GoogleTest's lines around one test of a suite.
GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(")


def gtest_skips(output):
    """(test, reason) of each GoogleTest test in output that skipped itself for a REASON."""
    test, lines = None, []
    for line in output:
        run = GTEST_RUN.match(line)
        if run:
            test, lines = run.group(1), []
            continue
        skipped = GTEST_SKIPPED.match(line)
        if skipped and skipped.group(1) == test:
            reason = next((l.strip() for l in lines if REASON.search(l)), None)
            if reason:
                yield test, reason
            test = None
        elif test:
            lines.append(line)


def skipped_for_want_of_root(log):
    name, output, after = None, [], None
    for line in log.read_text(errors="replace").splitlines() + ["0/0 Testing: end"]:
        header = HEADER.match(line)
        if header:
            if name and after is not None:
                found = [f"{name}: {test}: {reason}" for test, reason in gtest_skips(output)]
                if not found and any(SKIPPED.match(l) for l in after):
                    reason = next((l.strip() for l in output if REASON.search(l)), None)
                    if reason:
                        found = [f"{name}: {reason}"]
                yield from found
            name, output, after = header.group(1), [], None
        elif after is not None:
            after.append(line)
        elif line == "<end of output>":
            after = []
        else:
            output.append(line)


def main(build_dir):
    found = list(skipped_for_want_of_root(Path(build_dir) / "Testing" / "Temporary" / "LastTest.log"))
    for entry in found:
        print(f"skipped for want of root or namespaces, or in a shared process: {entry}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
