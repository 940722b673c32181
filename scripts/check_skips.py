#!/usr/bin/env python3
"""Fails when a test of the last ctest run in BUILD_DIR skipped itself for want of root, namespaces
or a private PC/SC service: where those are to be had (CI, root), such a skip hides a test."""
import re
import sys
from pathlib import Path

REASON = re.compile(r"needs root|card bench unavailable|namespace|unshare|/run/pcscd|private pcscd", re.I)
HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
# What ctest writes after a test's output when the test skipped itself.
SKIPPED = re.compile(r"^(Skip regular expression found|Skip return code|Test Skipped|.*\bskipped\b)", re.I)


def skipped_for_want_of_root(log):
    name, output, after = None, [], None
    for line in log.read_text(errors="replace").splitlines() + ["0/0 Testing: end"]:
        header = HEADER.match(line)
        if header:
            if name and after is not None and any(SKIPPED.match(l) for l in after):
                reason = next((l.strip() for l in output if REASON.search(l)), None)
                if reason:
                    yield f"{name}: {reason}"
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
        print(f"skipped for want of root or namespaces: {entry}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
