#!/usr/bin/env python3
"""Our 32-bit multiply and divide for the 8086 build, checked against a table.

ARITH32.COM (tests/dos/arith32.cpp) runs __U4M and __U4D over its table of
operand pairs and writes each pair with its product, quotient and
remainder.  It runs on emu2 with EMU2_CPU=8086, so any later instruction
in the helpers is refused, and each line is compared with what Python's
integers give.  emu2 is built as the emu2_8086 test builds it, from
../shared/emu2 or $JOINPAK_EMU2_DIR, into the work directory.

Exits 77 (skipped) when emu2's source, make or a C compiler is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

import emu2_tests

SKIPPED = 77
MASK = 0xFFFFFFFF


PAIR = re.compile(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\}")


def table():
    """The operand pairs, read from ARITH32.COM's own source."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "arith32.cpp")) as f:
        return [(int(a, 16), int(b, 16)) for a, b in PAIR.findall(f.read())]


def expected(a, b):
    return "%08X %08X %08X %08X %08X" % (a, b, (a * b) & MASK, a // b, a % b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    source = emu2_tests.emu2_source(os.path.join(os.path.dirname(__file__), "..", ".."))
    lacking = [tool for tool in ("make", "cc", "patch") if not shutil.which(tool)]
    if not os.path.exists(os.path.join(source, "8086.patch")):
        lacking.insert(0, "emu2's source in " + source)
    if lacking:
        print("SKIPPED: needs %s" % ", ".join(lacking))
        return SKIPPED
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    emu2 = emu2_tests.build_emu2(source, args.work)

    env = dict(os.environ, EMU2_CPU="8086")
    done = subprocess.run([emu2, os.path.abspath(args.com)], cwd=args.work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    lines = done.stdout.decode("ascii", "replace").split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    failures = []
    if done.returncode != 0:
        failures.append("emu2 ended with %d: %s" % (done.returncode, done.stderr[-300:]))
    pairs = table()
    for n, (a, b) in enumerate(pairs):
        got = lines[n] if n < len(lines) else "(nothing)"
        if got != expected(a, b):
            failures.append("got  %s\n    want %s" % (got, expected(a, b)))
    if len(lines) != len(pairs):
        failures.append("%d result lines for %d pairs" % (len(lines), len(pairs)))
    for failure in failures:
        print("  " + failure)
    print("__U4M and __U4D on emu2 (8086): %d pairs, %s"
          % (len(pairs), "FAILED" if failures else "all right"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
