#!/usr/bin/env python3
"""scripts/check_skips.py over ctest logs: which skips it finds, in a test of its own and inside a
suite's run, and which it leaves alone."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import check_skips  # noqa: E402


def entry(number, name, output, status):
    """One test's record in ctest's LastTest.log."""
    return (f"{number}/9 Testing: {name}\n{number}/9 Test: {name}\nCommand: \"/bin/true\"\n"
            f"Output:\n----------------------------------------------------------\n{output}"
            f"<end of output>\nTest time =   0.10 sec\n----------------------------------------------------------\n"
            f"{status}\n\"{name}\" end time: Dec 15 16:00 UTC\n")


SKIPPED = "[  SKIPPED ]"
OK = "[       OK ]"


def suite_run(*tests):
    """GoogleTest's output of a suite's run: (test, lines before its result, result) each."""
    out = "[==========] Running tests.\n"
    for name, lines, result in tests:
        out += f"[ RUN      ] {name}\n" + "".join(l + "\n" for l in lines) + f"{result} {name} (0 ms)\n"
    return out


class CheckSkips(unittest.TestCase):
    def found(self, log):
        with tempfile.TemporaryDirectory() as build:
            folder = Path(build) / "Testing" / "Temporary"
            folder.mkdir(parents=True)
            (folder / "LastTest.log").write_text(log)
            return list(check_skips.skipped_for_want_of_root(folder / "LastTest.log"))

    def test_a_test_of_its_own_skipped_for_want_of_root(self):
        log = entry(1, "java.key_stores", "SKIP: needs root\n", "Test Skipped.")
        self.assertEqual(self.found(log), ["java.key_stores: SKIP: needs root"])

    def test_skips_inside_a_passing_suite(self):
        out = suite_run(("Bench.First", ["x.cpp:1: Skipped", "card bench unavailable: no unshare"], SKIPPED),
                        ("Bench.Second", [], OK),
                        ("Bench.Third", ["x.cpp:9: Skipped", "no SHA extensions on this processor"], SKIPPED),
                        ("Bench.Fourth", ["the default CryptoCom instance is another build"], SKIPPED))
        self.assertEqual(self.found(entry(2, "Bench", out, "Test Passed.")), [
            "Bench: Bench.First: card bench unavailable: no unshare",
            "Bench: Bench.Fourth: the default CryptoCom instance is another build"])

    def test_a_reason_belongs_to_its_own_test_only(self):
        # A test that passed printing a reason's words, then one that skipped for another reason.
        out = suite_run(("Ns.Runs", ["entered a new network namespace"], OK),
                        ("Ns.Skips", ["no AES instructions on this processor"], SKIPPED))
        self.assertEqual(self.found(entry(3, "Ns", out, "Test Passed.")), [])

    def test_a_suite_whose_every_test_skipped(self):
        out = suite_run(("Root.Only", ["needs root"], SKIPPED))
        self.assertEqual(self.found(entry(4, "Root", out, "Skip return code found.")), ["Root: Root.Only: needs root"])


if __name__ == "__main__":
    unittest.main()
