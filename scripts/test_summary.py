#!/usr/bin/env python3
"""What a test run left out, and which DOS builds and DOS machines it ran.

Reads the JUnit file ctest writes (`ctest --output-junit FILE`) and prints
each skipped test with the reason it gave, each row a test left out
("not run: ..."), and a line each for the DOS builds and the DOS machines
(DOSBox, qemu with FreeDOS, qemu with our boot sector) that were tested.

  test_summary.py build/test-results.xml
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# A DOS test's rows start with the build they ran: "386: complete join ... ok".
BUILD_ROW = re.compile(r"^(\w+): .*\bok\b", re.M)
ABSENT_BUILD = re.compile(r"^not run: the (\w+) build: (.*)$", re.M)
NOT_RUN = re.compile(r"^not run: (.*)$", re.M)
MACHINES = (("DOSBox", ("dosbox", "dos_dist")), ("qemu/FreeDOS", ("freedos", "qemu")))
# Machines that run no DOS build: qemu booting our own boot sector.
OTHER_MACHINES = (("qemu/our boot sector", ("boot_sector",)),)


def skip_reason(output):
    """The line a skipped test gave for it: the one saying SKIPPED, or else
    its last line."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in lines:
        if line.lower().startswith("skipped"):
            return line.split(":", 1)[-1].strip()
    return lines[-1] if lines else "no reason given"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tests = []
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        out = case.find("system-out")
        tests.append((case.get("name"), case.get("status"),
                      out.text if out is not None and out.text else ""))

    for name, status, output in tests:
        if status == "notrun":
            print("skipped: %s: %s" % (name, skip_reason(output)))
        elif status == "run":
            for row in NOT_RUN.findall(output):
                print("not run in %s: %s" % (name, row))

    dos = [(name, output) for name, status, output in tests if status == "run"
           and any(name.startswith(p) for _, prefixes in MACHINES for p in prefixes)]
    built, absent = {}, {}
    for name, output in dos:
        for build in BUILD_ROW.findall(output):
            built.setdefault(build, set()).add(name)
        for build, reason in ABSENT_BUILD.findall(output):
            absent.setdefault(build, reason)
    parts = ["%s (%s)" % (b, ", ".join(sorted(built[b]))) for b in sorted(built, key=int_first)]
    parts += ["%s not tested: %s" % (b, r) for b, r in sorted(absent.items()) if b not in built]
    print("DOS builds tested: " + ("; ".join(parts) or "none"))

    parts = []
    for machine, prefixes in MACHINES + OTHER_MACHINES:
        mine = [(n, s, o) for n, s, o in tests if any(n.startswith(p) for p in prefixes)]
        ran = [n for n, s, o in mine if s == "run" and re.search(r"\bok\b", o)]
        if ran:
            parts.append("%s (%s)" % (machine, ", ".join(ran)))
        else:
            why = "; ".join("%s: %s" % (n, skip_reason(o)) for n, s, o in mine if s == "notrun")
            parts.append("%s not tested%s" % (machine, ": " + why if why else ""))
    print("DOS machines tested: " + "; ".join(parts))
    return 0


def int_first(name):
    return (0, int(name)) if name.isdigit() else (1, name)


if __name__ == "__main__":
    sys.exit(main())
