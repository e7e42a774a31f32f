#!/usr/bin/env python3
"""Prints, after a failed ctest run, why each failed test failed, in a few lines each: the
GoogleTest failures with their messages, the sanitizer reports' first lines, or the output's
last lines. The full output stays in the build folder's Testing/Temporary/LastTest.log; this
is the short account that ends the run's log, where a reader of its tail finds it.

usage: ctest-failures.py BUILD_FOLDER"""
import pathlib
import re
import sys

LINES_PER_TEST = 16


def blocks(log):
    """Yields (name, output lines, passed) for each test in a LastTest.log."""
    text = log.read_text(errors="replace").splitlines()
    i = 0
    while i < len(text):
        m = re.match(r"^\d+/\d+ Testing: (.*)$", text[i])
        if not m:
            i += 1
            continue
        name = m.group(1)
        i += 1
        while i < len(text) and text[i] != "Output:":
            i += 1
        i += 2  # "Output:" and its rule
        output = []
        while i < len(text) and text[i] != "<end of output>":
            output.append(text[i])
            i += 1
        while i < len(text) and not (text[i].startswith("Test ") and not text[i].startswith("Test time")):
            i += 1
        passed = i < len(text) and text[i].startswith("Test Passed")
        yield name, output, passed


def reasons(output):
    """The lines that say why: each gtest failure with what follows it up to the next gtest
    line, sanitizer headlines, and the failed cases' names; else the output's tail."""
    picked = []
    i = 0
    while i < len(output):
        line = output[i]
        if re.search(r": Failure$|^\S+:\d+: Failure", line) or "ERROR: AddressSanitizer" in line \
                or "runtime error:" in line or "ERROR: LeakSanitizer" in line:
            picked.append(line)
            i += 1
            while i < len(output) and not output[i].startswith("[") and len(picked) < LINES_PER_TEST \
                    and not re.search(r": Failure$", output[i]):
                if output[i].strip():
                    picked.append(output[i])
                i += 1
            continue
        if line.startswith("[  FAILED  ]") and " ms)" in line:
            picked.append(line)
        i += 1
    if not picked:
        picked = [line for line in output if line.strip()][-8:]
    return picked[:LINES_PER_TEST]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    log = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"no {log}")
        return 1
    failed = [(name, output) for name, output, passed in blocks(log) if not passed]
    print(f"== why {len(failed)} test(s) failed (whole output: {log})")
    for name, output in failed:
        print(f"-- {name}")
        for line in reasons(output):
            print("   " + line[:300])
    return 0


if __name__ == "__main__":
    sys.exit(main())
