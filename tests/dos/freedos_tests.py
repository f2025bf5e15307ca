#!/usr/bin/env python3
"""JOINPAK.COM on a real DOS kernel: FreeDOS in qemu, with real floppy drives.

Each case boots its own machine (tests/dos/freedos.py) in its own directory,
runs the program from AUTOEXEC.BAT, changes and ejects floppies through the
monitor while the program waits, types the keys, and then checks the screen
rows, the ERRORLEVEL and the files on the disks.  The cases run side by side,
one qemu each, for each DOS build given (`--build`, tests/dos/dos_builds.py),
the report's place checked in that build's own form.

The tester's FreeDOS gives the kernel and the shell: KERNEL.SYS and
COMMAND.COM from the directory $JOINPAK_FREEDOS_DIR (or --freedos) names,
and ATTRIB.COM for the read-only case, which is not run without it.  The
boot sector is our own, assembled by the build (--boot).

Exits 77 (skipped) when qemu, mtools, fdisk, syslinux's mbr.bin, our boot
sector or the FreeDOS kernel and shell are missing, saying which.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dos_builds  # noqa: E402
import freedos  # noqa: E402
from dosbox_tests import (BLOCK, FAULT_PIECE, FAULTS, Case, at, check_fault,  # noqa: E402
                          check_report_place, completed_screen, faults_child, joined, piece,
                          run_cases, screen_of)

SKIPPED = 77

# DOS takes a floppy it read less than about 2 s (37 ticks) before as
# unchanged when the drive shows no change line, as here: a key meant to be
# taken with the new disk waits this long after the change.
CHANGE_LINE_SECONDS = 3
# Keys typed during "Hit any key"'s busy wait are emptied out after it.
PROMPT_BUSY_SECONDS = 2


class Runner:
    """Machines for one build; `faults` also puts FAULTS.COM in C:\\GAME."""

    def __init__(self, args, build):
        self.args = args
        self.build = build
        self.work = os.path.join(os.path.abspath(args.work), build.name)

    def machine(self, name, com=None, c_files=None, faults=False):
        directory = os.path.join(self.work, name)
        if os.path.isdir(directory):
            for entry in os.listdir(directory):
                os.remove(os.path.join(directory, entry))
        c_files = dict(c_files or {})
        if faults:
            with open(self.args.faults, "rb") as f:
                c_files["GAME/FAULTS.COM"] = f.read()
        return freedos.Machine(directory, com or self.build.com, self.args.scrdump,
                               self.args.boot, freedos=self.args.freedos, c_files=c_files)


# FAULTS.COM running the program under test: JOINPAK's tail after it.
FAULTS_RUN = "C:\\GAME\\FAULTS C:\\GAME\\JOINPAK.COM"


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


FIRST, SECOND, THIRD = piece(1, 139), piece(2, 296), piece(3, 10, 100)
OLDER = bytes([0x5A]) * (BLOCK * 5 + 7)
REPORT = " in module JOINPAK  at address "
HIT_ANY_KEY = "Hit any key to return to system"


def blank_floppy(runner, size=1440):
    """The bytes of an empty FAT12 floppy image of `size` KB."""
    os.makedirs(runner.work, exist_ok=True)
    fd, path = tempfile.mkstemp(suffix=".img", dir=runner.work)
    os.close(fd)
    os.remove(path)
    freedos._run(freedos._tool("mformat"), "-C", "-f", str(size), "-i", path, "-v", "OUTPUT", "::")
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def floppy_with(runner, files):
    """The bytes of a 1.44 MB floppy image holding `files`."""
    os.makedirs(runner.work, exist_ok=True)
    fd, path = tempfile.mkstemp(suffix=".img", dir=runner.work)
    os.close(fd)
    os.remove(path)
    freedos.make_floppy(path, files)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def answer_hit_any_key(machine, look=None):
    """Waits for the prompt after a report; returns the screen then and
    whether the program still waited for the key; `look(rows)` is called
    while the program waits, before the key.  Keys typed during the
    prompt's busy wait are emptied out after it, so the key comes about 2 s
    later, and once more should a busy machine have been slower than that:
    the key is taken when the cursor leaves the prompt's row (the line end
    after it) or the machine goes off."""
    rows = machine.wait_for_text(HIT_ANY_KEY)
    if look:
        look(rows)
    prompt_row = next(i for i, r in enumerate(rows) if HIT_ANY_KEY in r)
    time.sleep(PROMPT_BUSY_SECONDS)
    waiting = machine.running()
    for _ in range(5):
        try:
            machine.send_key("ret")
        except OSError:  # the machine went off after the key before
            return rows, waiting
        deadline = time.time() + 5
        while time.time() < deadline:
            if not machine.running():
                return rows, waiting
            try:
                place = machine.read_memory(0x450, 2)
            except OSError:  # the machine is going off
                return rows, waiting
            if len(place) == 2 and place[1] != prompt_row:
                return rows, waiting
            time.sleep(0.1)
    return rows, waiting


def faults_log(machine):
    return (machine.read_c("FAULTS.TXT") or b"").decode("cp437").split("\r\n")[:-1]


def seen_critical(lines):
    """FAULTS.COM's note of the last critical error (count, AX, DI, device
    attribute), from its log."""
    words = next((line.split() for line in lines if line.startswith("INT24 ")), None)
    return tuple(int(word, 16) for word in words[1:5]) if words and len(words) == 5 else None


class Critical:
    """A failure met on the real drives.  `b`: what B: holds (None: empty
    drive; "empty", "old": a floppy with no file or with an older
    VORLAN.QD1), `b_read_only`; the output is written on B: when `on_b`.
    `act(machine)` makes the failure happen once the run has started.
    `frame` is what this FreeDOS passes to the critical-error handler (AH,
    DI) and how many critical errors the handler sees in all (the second
    of a write-protected disk comes during the handler's own disk reset and
    is ignored); None for a failure that is no critical error."""

    def __init__(self, key, what, message, row, records, act=None, b=None, b_read_only=False,
                 on_b=False, before=(), frame=None, c_files=None):
        self.key, self.what, self.message, self.row, self.records = key, what, message, row, records
        self.act, self.b, self.b_read_only, self.on_b = act, b, b_read_only, on_b
        self.before, self.frame, self.c_files = list(before), frame, c_files or {}


def at_disk_2(machine):
    machine.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)


def at_disk_3(machine):
    at_disk_2(machine)
    next_disk(machine, "A", {"VQUAD2.QD": SECOND}, "DISK2")
    machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)


def eject_at(prompt):
    def act(machine):
        prompt(machine)
        machine.eject("A")
        # A floppy read less than 2 s before counts as unchanged: the key
        # would meet DOS's buffers of the disk that was there.
        time.sleep(CHANGE_LINE_SECONDS)
        machine.send_key("ret")
    return act


def not_fat_at_disk_2(machine):
    at_disk_2(machine)
    machine.change_floppy("A", image=bytes([0xF6]) * freedos.FLOPPY_SIZE)
    time.sleep(CHANGE_LINE_SECONDS)
    machine.send_key("ret")


# What FreeDOS (kernel 2042, on qemu's BIOS and floppy controller) passes to
# the critical-error handler, as FAULTS.COM notes it, and what the program
# reports for it.  AH: 38h = a disk read with fail, retry and ignore
# allowed, 39h the same for a write; DI: the error number (0 write protect,
# 0Ch general failure).  So an empty drive reads "Device I/O error" here,
# where a DOS that reports it as "drive not ready" (2) gets "Disk not ready".
# A write-protected disk whose VORLAN.QD1 is to be created raises a second
# critical error while the handler resets the disk (DOS writes its
# buffers); it is answered with "ignore", as it must be.
CRITICAL = [
    Critical("empty-2", "empty drive at the disk-2 prompt", "Device I/O error", 16, 139,
             act=eject_at(at_disk_2), frame=(0x38, 0x0C, 1)),
    Critical("empty-3", "empty drive at the disk-3 prompt", "Device I/O error", 16, 435,
             act=eject_at(at_disk_3), frame=(0x38, 0x0C, 1)),
    Critical("protect-new", "write-protected B:, VORLAN.QD1 missing", "Permission denied", None,
             None, b="empty", b_read_only=True, on_b=True, frame=(0x39, 0x00, 2)),
    Critical("protect-old", "write-protected B:, VORLAN.QD1 there", "Permission denied", 12,
             "old", b="old", b_read_only=True, on_b=True, frame=(0x39, 0x00, 1)),
    Critical("full", "a full output floppy in B:", "Disk full", 13, "full", b="empty",
             on_b=True, act=lambda machine: (at_disk_2(machine), next_disk(
                 machine, "A", {"VQUAD2.QD": SECOND}, "DISK2"))),
    Critical("read-only", "VORLAN.QD1 made read-only by ATTRIB", "Path/File access error", 12,
             "old", before=["C:\\ATTRIB +R VORLAN.QD1"],
             c_files={"GAME/VORLAN.QD1": OLDER}),
]


def uses_attrib(row):
    """Whether a row runs FreeDOS's ATTRIB.COM, which the tester may not have."""
    return "ATTRIB" in " ".join(row.before)


def critical_case(runner, row, com_name):
    faults = com_name == "FAULTS.COM"
    case = Case("%s: %s (%s)" % (row.message, row.what, com_name))
    c_files = dict(row.c_files)
    if uses_attrib(row):
        with open(freedos.freedos_file(runner.args.freedos, "ATTRIB.COM"), "rb") as f:
            c_files["ATTRIB.COM"] = f.read()
    machine = runner.machine("%s-%s" % (row.key, com_name[:-4].lower()), c_files=c_files,
                             faults=faults)
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    if row.b == "empty":
        machine.floppy("B", {}, image=blank_floppy(runner), read_only=row.b_read_only)
    elif row.b == "old":
        machine.floppy("B", {}, image=floppy_with(runner, {"VORLAN.QD1": OLDER}),
                       read_only=row.b_read_only)
    command = (FAULTS_RUN if faults else "JOINPAK") + " A:"
    before = row.before
    if row.on_b:
        command = (FAULTS_RUN if faults else "C:\\GAME\\JOINPAK") + " A:"
        before = ["B:"] + before
    try:
        machine.start(command, before=before)
        if row.act:
            row.act(machine)
        _, waiting = answer_hit_any_key(machine)
        result = machine.finish()
    finally:
        machine.stop()
    log = faults_log(machine) if faults else []
    seen = seen_critical(log)
    case.check(waiting, "the machine did not wait for the key after the report")
    case.equal(result.return_code, "255", "ERRORLEVEL")
    found = result.find(row.message + REPORT)
    if row.row is None:
        case.check(found is not None and found[1] == 1, "no report %r" % row.message)
    else:
        case.equal(found, (row.row, 1), "report")
    if found:
        case.equal(result.find(HIT_ANY_KEY), (found[0] + 2, 1), "the prompt after the report")
        case.equal(result.screen[found[0]].strip(), "", "the row between report and prompt")
    if found and row.row is not None:
        caller, service = {16: ("AskForDisk", "FirstMatchingName"),
                           12: ("CopyBlocks", "WriteRecord"),
                           13: ("CopyBlocks", "WriteRecord")}[row.row]
        check_report_place(case, result, runner.build, caller, service,
                           faults_child(log) if faults else None)
    if row.on_b:
        output = machine.read_floppy("B", "VORLAN.QD1")
    else:
        output = machine.read_c("GAME/VORLAN.QD1")
    if row.records is None:
        case.equal(output, None, "VORLAN.QD1 (its creation was refused)")
        case.equal(freedos.list_dir(machine.floppies["B"][0]), [], "files on B:")
    elif row.records == "old":
        case.check(output == OLDER, "VORLAN.QD1 changed (%s bytes)"
                   % (len(output) if output is not None else None))
    elif row.records == "full":
        check_full_disk(case, machine, output)
    else:
        expected = joined(FIRST, SECOND, THIRD)[:row.records * BLOCK]
        case.check(output == expected, "VORLAN.QD1: %s bytes, expected the first %d records"
                   % (len(output) if output is not None else None, row.records))
    if faults and row.frame:
        if case.check(seen is not None, "FAULTS.COM's note of the critical error not found"):
            count, ax, di, _ = seen
            case.equal((ax >> 8, di, count), row.frame,
                       "AH and DI at the last critical error, and how many came")
    return case


def check_full_disk(case, machine, output):
    """Every byte DOS took is in the file, the last record only in part, and
    the floppy is consistent."""
    image = machine.floppies["B"][0]
    written = joined(FIRST, SECOND, THIRD)
    if not case.check(output is not None, "VORLAN.QD1 missing on the full floppy"):
        return
    case.check(0 < len(output) < len(written) and len(output) % BLOCK != 0,
               "VORLAN.QD1 holds %d bytes: not a part of a record" % len(output))
    case.check(output == written[:len(output)], "VORLAN.QD1 is not the bytes written")
    fsck = freedos._tool("fsck.fat")
    if case.check(fsck is not None, "fsck.fat is not installed (package dosfstools)"):
        checked = subprocess.run([fsck, "-n", image], capture_output=True, text=True)
        case.check(checked.returncode == 0, "fsck.fat -n finds faults: %s" % checked.stdout)
    free = subprocess.run([freedos._tool("mdir"), "-i", image, "::/"], capture_output=True,
                          text=True).stdout
    case.check(re.search(r"\b0 bytes free", free.replace("\xa0", " ").replace(",", "")) is not None
               or " 0 bytes free" in free, "the floppy still has room: %s" % free.strip()[-60:])


WRONG_DISK = "***** W R O N G   D I S K *****"


def finish_join(case, machine, noted_break=False):
    """Disk 3 after the disk-3 prompt, and the checks of a complete join.
    `noted_break`: DOS noted a Ctrl+Break during the run, which it reports
    with "^C" and a line end once it checks for breaks again after the run
    (BREAK ON), moving the screen up by one more row."""
    machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
    next_disk(machine, "A", {"VQUAD3.QD": THIRD}, "DISK3")
    result = machine.finish()
    case.equal(result.return_code, "0", "ERRORLEVEL")
    expected = completed_screen("A:", 9)
    if noted_break:
        expected = expected[1:24] + ["^C".ljust(80), " " * 80]
    case.screen(result, expected)
    written = machine.read_c("GAME/VORLAN.QD1")
    case.check(written == joined(FIRST, SECOND, THIRD),
               "VORLAN.QD1: %s bytes, not the join" % (len(written) if written else None))
    return result


def case_quick_swap(runner):
    """Disk 2 with the key at once after the change: this DOS sees no change
    line and serves disk 1's directory from its buffers, so the wrong-disk
    line comes first and a later key is accepted.  At disk 3 a wrong disk
    (disk 2 again) gets the line too."""
    case = Case("quick swap and a wrong disk: the wrong-disk line, then accepted")
    machine = runner.machine("swap")
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A:")
        at_disk_2(machine)
        machine.change_floppy("A", {"VQUAD2.QD": SECOND}, label="DISK2")
        machine.send_key("ret")
        machine.wait_for_text(WRONG_DISK, row=15)
        time.sleep(CHANGE_LINE_SECONDS)
        machine.send_key("ret")
        machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        case.check(WRONG_DISK not in machine.text_rows()[14], "the wrong-disk line stayed")
        next_disk(machine, "A", {"VQUAD2.QD": SECOND}, "DISK2")
        machine.wait_for_text(WRONG_DISK, row=15)
        finish_join(case, machine)
    finally:
        machine.stop()
    return case


def case_not_fat(runner):
    """A floppy that is no FAT disk at all (every byte F6h, as a new disk):
    this DOS raises no critical error for it but finds no piece on it, so
    the prompt shows the wrong-disk line and waits; the right disk is then
    taken."""
    case = Case("a floppy that is not a FAT disk: the wrong-disk line")
    machine = runner.machine("not-fat")
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A:")
        at_disk_2(machine)
        machine.change_floppy("A", image=bytes([0xF6]) * freedos.FLOPPY_SIZE)
        time.sleep(CHANGE_LINE_SECONDS)
        machine.send_key("ret")
        machine.wait_for_text(WRONG_DISK, row=15)
        next_disk(machine, "A", {"VQUAD2.QD": SECOND}, "DISK2")
        finish_join(case, machine)
    finally:
        machine.stop()
    return case


def whole_run_stream(prefix, last_of_phase_3, width=80):
    """The bytes a complete run writes to a redirected standard output:
    each text as an item that starts a new line only when it does not fit
    the rest of the row."""
    out = bytearray()
    column = [1]

    def put(byte):
        out.append(byte)
        column[0] = 1 if 10 <= byte <= 13 else column[0] + 1

    def item(text):
        room = 0 if column[0] > width else width - column[0] + 1
        if len(text) > room and column[0] != 1:
            put(13)
            put(10)
        for character in text.encode("ascii"):
            put(character)

    def counters(last):
        for block in range(last + 1):
            item("QUAD = ")
            item(" %d " % block)

    item("JOINPAK1")
    item("FILE1")
    counters(138)
    for disk in (2, 3):
        item("INSERT DISK %d INTO THE " % disk)
        item(prefix)
        item(" DRIVE")
        item("PRESS ENTER TO CONTINUE")
        item(" " * 31)
        item("FILE%d" % disk)
        counters(295 if disk == 2 else last_of_phase_3)
    item("Vorlanda is now installed.")
    put(13)
    put(10)
    return bytes(out)


def wait_for_cursor(machine, row, column):
    """Waits until the BIOS's cursor of page 0 stands at the 1-based place:
    with the output redirected, the prompt shows nothing but the cursor."""
    deadline = time.time() + freedos.DEADLINE
    while time.time() < deadline:
        place = machine.read_memory(0x450, 2)
        if len(place) == 2 and (place[1] + 1, place[0] + 1) == (row, column):
            return
        time.sleep(0.1)
    raise RuntimeError("the cursor never stood at row %d, column %d" % (row, column))


def case_redirected_output(runner):
    """JOINPAK A:> C:\\LOG.TXT, with the keys from the keyboard: the file
    holds the test machine's byte stream.  (No blank before the ">": this
    shell leaves it in the command tail, see case_blank_before_redirection.)"""
    case = Case("output redirected to C:\\LOG.TXT: the byte stream")
    machine = runner.machine("redirect-out")
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A:> C:\\LOG.TXT")
        wait_for_cursor(machine, 21, 20)
        next_disk(machine, "A", {"VQUAD2.QD": SECOND}, "DISK2")
        wait_for_cursor(machine, 23, 20)
        next_disk(machine, "A", {"VQUAD3.QD": THIRD}, "DISK3")
        result = machine.finish()
    finally:
        machine.stop()
    case.equal(result.return_code, "0", "ERRORLEVEL")
    log = machine.read_c("LOG.TXT")
    expected = whole_run_stream("A:", 9)
    if log != expected:
        first = next((i for i in range(min(len(log or b""), len(expected)))
                      if log[i] != expected[i]), None)
        case.failures.append("LOG.TXT: %s bytes, expected %d; first difference at %s: %r"
                             % (len(log) if log is not None else None, len(expected), first,
                                (log or b"")[first or 0:(first or 0) + 40]))
    case.check(machine.read_c("GAME/VORLAN.QD1") == joined(FIRST, SECOND, THIRD),
               "VORLAN.QD1 is not the join")
    return case


def case_input_from(runner, name, redirect, c_files, wrong_disk):
    """Input from a file or a device that runs out at the disk-2 prompt
    (disk 1 still in the drive): ERRORLEVEL 255, no report, no prompt."""
    case = Case("input from %s runs out: ERRORLEVEL 255" % redirect)
    machine = runner.machine(name, c_files=c_files)
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A:< " + redirect)
        result = machine.finish()
    finally:
        machine.stop()
    case.equal(result.return_code, "255", "ERRORLEVEL")
    case.screen(result, screen_of(
        [at(4, 30, "JOINPAK1"), at(11, 10, "FILE1"), at(11, 40, "QUAD =  138 "),
         at(20, 20, "INSERT DISK 2 INTO THE A: DRIVE"), at(21, 20, "PRESS ENTER TO CONTINUE")]
        + ([at(15, 20, WRONG_DISK)] if wrong_disk else [])))
    case.check(machine.read_c("GAME/VORLAN.QD1") == FIRST, "VORLAN.QD1 is not disk 1's records")
    return case


def case_blank_before_redirection(runner):
    """FreeCOM leaves the blank before a redirection in the command tail, so
    `JOINPAK A: < NUL` gets the drive prefix "A: " and looks for
    "A: VQUAD1.QD", which this DOS does not find: the tail is the prefix as
    it is."""
    case = Case("a blank before the redirection: \"File not found\"")
    machine = runner.machine("tail-blank")
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A: < NUL")
        result = machine.finish()
    finally:
        machine.stop()
    case.equal(result.return_code, "255", "ERRORLEVEL")
    case.equal(result.find("File not found" + REPORT), (5, 1), "report")
    case.equal(result.find(HIT_ANY_KEY), None, "prompt (input is not the console)")
    case.equal(machine.read_c("GAME/VORLAN.QD1"), b"", "VORLAN.QD1 (opened before the pieces)")
    return case


def case_break(runner, setting):
    """Ctrl+C and Ctrl+Break at a prompt and during a copy are keys, and the
    run goes on; DOS's BREAK is as it was before the run."""
    case = Case("Ctrl+C and Ctrl+Break with BREAK %s" % setting)
    machine = runner.machine("break-" + setting.lower())
    machine.floppy("A", {"VQUAD1.QD": FIRST}, label="DISK1")
    try:
        machine.start("JOINPAK A:", before=["BREAK " + setting],
                      after=["BREAK>C:\\BREAK.TXT"])
        at_disk_2(machine)
        machine.send_key("ctrl-c")
        machine.wait_for_text(WRONG_DISK, row=15)
        machine.change_floppy("A", {"VQUAD2.QD": SECOND}, label="DISK2")
        time.sleep(CHANGE_LINE_SECONDS)
        machine.send_key("ctrl-pause")
        machine.wait_for_text("QUAD =  1", row=12)
        machine.send_key("ctrl-c")
        machine.send_key("ctrl-pause")
        case.check(machine.wait_for_text("QUAD =  2", row=12), "the copy stopped")
        machine.wait_for_text(WRONG_DISK, row=15)  # the keys met disk 2 at the disk-3 prompt
        finish_join(case, machine, noted_break=setting == "ON")
    finally:
        machine.stop()
    told = (machine.read_c("BREAK.TXT") or b"").decode("ascii", "replace").strip()
    case.check(told.lower().endswith(setting.lower()), "after the run: %r" % told)
    return case


def freedos_fault(runner, fault):
    """FAULTS.COM's fault at one kind of DOS call, on FreeDOS: the report at
    the driver's call, the prompt after it, ERRORLEVEL 255."""
    case = Case("%s at %s (FAULTS.COM)" % (fault.message, fault.call))
    c_files = {"GAME/%s/README.TXT" % fault.directory: b"output here\r\n"} if fault.directory else {}
    machine = runner.machine("fault-" + fault.key, c_files=c_files, faults=True)
    where = fault.piece_directory()
    machine.floppy("A", {(where + "/" if where else "") + "VQUAD1.QD": FAULT_PIECE})
    command, before = FAULTS_RUN + fault.tail, []
    if fault.directory:
        before = ["CD " + fault.directory]
    try:
        machine.start(command, before=before)
        if fault.row == 16:
            machine.wait_for_text("INSERT DISK 2 INTO THE", row=20)
            machine.send_key("ret")
        _, waiting = answer_hit_any_key(machine)
        result = machine.finish()
    finally:
        machine.stop()
    case.check(waiting, "the machine did not wait for the key after the report")
    output = machine.read_c("GAME/" + (fault.directory + "/" if fault.directory else "") +
                            "VORLAN.QD1")
    check_fault(case, result, fault, output, runner.build, faults_child(faults_log(machine)))
    found = result.find(fault.message + REPORT)
    if found:
        case.equal(result.find(HIT_ANY_KEY), (found[0] + 2, 1), "the prompt after the report")
    return case


CASES = [
    ("join", case_full_join),
    ("join-b", case_join_to_floppy),
    ("swap", case_quick_swap),
    ("not-fat", case_not_fat),
    ("redirect-out", case_redirected_output),
    ("keys-file", lambda runner: case_input_from(runner, "keys-file", "C:\\KEYS.TXT",
                                                 {"KEYS.TXT": b"\r"}, True)),
    ("keys-nul", lambda runner: case_input_from(runner, "keys-nul", "NUL", {}, False)),
    ("tail-blank", case_blank_before_redirection),
    ("break-on", lambda runner: case_break(runner, "ON")),
    ("break-off", lambda runner: case_break(runner, "OFF")),
]
for _fault in FAULTS:
    CASES.append(("fault-" + _fault.key, lambda runner, fault=_fault: freedos_fault(runner, fault)))
# The cases that need ATTRIB.COM.
ATTRIB_CASES = set()
for _row in CRITICAL:
    CASES.append((_row.key, lambda runner, row=_row: critical_case(runner, row, "JOINPAK.COM")))
    if _row.frame:
        CASES.append((_row.key + "-faults",
                      lambda runner, row=_row: critical_case(runner, row, "FAULTS.COM")))
    if uses_attrib(_row):
        ATTRIB_CASES.update(key for key, _ in CASES[-2 if _row.frame else -1:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    dos_builds.add_arguments(parser)
    parser.add_argument("--scrdump", required=True)
    parser.add_argument("--faults", required=True, help="FAULTS.COM, for the synthetic faults")
    parser.add_argument("--work", required=True)
    parser.add_argument("--boot", required=True,
                        help="our boot sectors' directory (FAT16.BIN), made by the build")
    parser.add_argument("--freedos", help="the FreeDOS directory, with KERNEL.SYS, COMMAND.COM "
                        "and ATTRIB.COM (default: $JOINPAK_FREEDOS_DIR)")
    parser.add_argument("--only", action="append", help="run only this case (repeatable): " +
                        ", ".join(key for key, _ in CASES))
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()
    args.freedos = args.freedos or freedos.freedos_dir()

    builds, notes = dos_builds.from_arguments(args)
    why = freedos.missing(args.freedos, args.boot)
    if why:
        print("SKIPPED: " + why + "; JOINPAK.COM was not run on FreeDOS")
        return SKIPPED
    missing = [path for path in (args.scrdump, args.faults)
               if not os.path.exists(path)] + sum((b.missing() for b in builds), [])
    if missing:
        print("missing %s: build the joinpak_com, joinpak_scrdump and joinpak_faults "
              "targets first" % ", ".join(missing))
        return 1

    keys = [key for key, _ in CASES if not args.only or key in args.only]
    no_attrib = freedos.missing_freedos(args.freedos, ("ATTRIB.COM",))
    if no_attrib and ATTRIB_CASES.intersection(keys):
        notes.append("not run: %s: %s" % (", ".join(sorted(ATTRIB_CASES.intersection(keys))),
                                          no_attrib))
        keys = [key for key in keys if key not in ATTRIB_CASES]
    chosen = [(Runner(args, build), key, make) for build in builds for key, make in CASES
              if key in keys]

    failed = run_cases([(runner.build.name, key, lambda runner=runner, make=make: make(runner))
                        for runner, key, make in chosen], args.jobs)
    for note in notes:
        print(note)
    print("runs are kept in %s" % os.path.abspath(args.work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
