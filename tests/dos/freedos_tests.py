#!/usr/bin/env python3
"""JOINPAK.COM on a real DOS kernel: FreeDOS in qemu, with real floppy drives.

Each case boots its own machine (tests/dos/freedos.py) in its own directory,
runs the program from AUTOEXEC.BAT, changes and ejects floppies through the
monitor while the program waits, types the keys, and then checks the screen
rows, the ERRORLEVEL and the files on the disks.  The cases run side by side,
one qemu each.

Exits 77 (skipped) when qemu, mtools, fdisk, syslinux's mbr.bin or the
FreeDOS files are missing.
"""

import argparse
import concurrent.futures
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import freedos  # noqa: E402
from dosbox_tests import (BLOCK, Case, at, check_report_place, completed_screen,  # noqa: E402
                          joined, piece, screen_of)

SKIPPED = 77

# DOS takes a floppy it read less than about 2 s (37 ticks) before as
# unchanged when the drive shows no change line, as here: a key meant to be
# taken with the new disk waits this long after the change.
CHANGE_LINE_SECONDS = 3
# Keys typed during "Hit any key"'s busy wait are emptied out after it.
PROMPT_BUSY_SECONDS = 2


class Runner:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)

    def machine(self, name, com=None, c_files=None):
        directory = os.path.join(self.work, name)
        if os.path.isdir(directory):
            for entry in os.listdir(directory):
                os.remove(os.path.join(directory, entry))
        return freedos.Machine(directory, com or self.args.com, self.args.scrdump,
                               freedos=self.args.freedos, c_files=c_files)


def next_disk(machine, drive, files, label="DISK"):
    """A real disk change: the new floppy, DOS's 2-second rule, then Enter."""
    machine.change_floppy(drive, files, label=label)
    time.sleep(CHANGE_LINE_SECONDS)
    machine.send_key("ret")


def full_join(runner, case, name, command, before=(), output="GAME/VORLAN.QD1", b_floppy=None,
              com=None):
    """Three floppies in A:, the two prompts answered after real changes."""
    first, second, third = piece(1, 139), piece(2, 296), piece(3, 10, 100)
    machine = runner.machine(name, com=com)
    machine.floppy("A", {"VQUAD1.QD": first}, label="DISK1")
    if b_floppy is not None:
        machine.floppy("B", {}, image=b_floppy)
    try:
        machine.start(command, before=before)
        machine.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)
        next_disk(machine, "A", {"VQUAD2.QD": second}, "DISK2")
        machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        next_disk(machine, "A", {"VQUAD3.QD": third}, "DISK3")
        result = machine.finish()
    finally:
        machine.stop()
    case.equal(result.return_code, "0", "ERRORLEVEL")
    case.screen(result, completed_screen("A:", 9))
    case.plain(result)
    case.equal(result.cursor, (25, 1), "cursor after the end")
    written = machine.read_floppy("B", "VORLAN.QD1") if b_floppy else machine.read_c(output)
    case.check(written == joined(first, second, third),
               "VORLAN.QD1: %s bytes, not the join" % (len(written) if written else None))
    return machine, result


def case_full_join(runner):
    case = Case("full join, two real disk changes, output on C:")
    full_join(runner, case, "join", "JOINPAK A:")
    return case


def case_join_to_floppy(runner):
    """The output on a 2.88 MB floppy in B: (a complete join is more than a
    1.44 MB floppy holds), B: the current drive."""
    case = Case("full join, output on a floppy in B:")
    image = os.path.join(runner.work, "b-empty.img")
    os.makedirs(runner.work, exist_ok=True)
    freedos._run(freedos._tool("mformat"), "-C", "-f", "2880", "-i", image, "-v", "OUTPUT", "::")
    with open(image, "rb") as f:
        empty = f.read()
    os.remove(image)
    machine, _ = full_join(runner, case, "join-b", "C:\\GAME\\JOINPAK A:", before=["B:"],
                           b_floppy=empty)
    case.equal(freedos.list_dir(machine.floppies["B"][0]), ["VORLAN.QD1"], "files on B:")
    return case


CASES = [
    ("join", case_full_join),
    ("join-b", case_join_to_floppy),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True, help="the JOINPAK.COM under test")
    parser.add_argument("--scrdump", required=True)
    parser.add_argument("--faults", help="FAULTS.COM, for the critical-error cases")
    parser.add_argument("--map", help="JOINPAK.COM's linker map")
    parser.add_argument("--work", required=True)
    parser.add_argument("--freedos", help="the FreeDOS files (default: $JOINPAK_FREEDOS_DIR, "
                        "else ../shared/freedos beside the checkout)")
    parser.add_argument("--only", action="append", help="run only this case (repeatable): " +
                        ", ".join(key for key, _ in CASES))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args.freedos = args.freedos or freedos.freedos_dir(checkout)

    why = freedos.missing(args.freedos)
    if why:
        print("SKIPPED: " + why + "; JOINPAK.COM was not run on FreeDOS")
        return SKIPPED
    for path in (args.com, args.scrdump):
        if not os.path.exists(path):
            print("missing %s: build the joinpak_com and joinpak_scrdump targets first" % path)
            return 1

    runner = Runner(args)
    chosen = [(key, make) for key, make in CASES if not args.only or key in args.only]

    def run(item):
        key, make = item
        started = time.time()
        try:
            case = make(runner)
        except Exception as error:  # a hung or missing machine fails its case only
            case = Case(key)
            case.failures.append("%s: %s" % (type(error).__name__, error))
        return case, time.time() - started

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for case, seconds in pool.map(run, chosen):
            status = "ok" if not case.failures else "FAILED"
            print("%-58s %s (%.1f s)" % (case.name, status, seconds), flush=True)
            for failure in case.failures:
                print("    " + failure)
            failed += bool(case.failures)
    print("runs are kept in %s" % runner.work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
