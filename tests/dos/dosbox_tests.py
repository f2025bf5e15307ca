#!/usr/bin/env python3
"""JOINPAK.COM in DOSBox, run headless.

Each case gives DOSBox a fresh C: (the program, the helpers, the key file and
the output) and a floppy A: (the pieces, as a directory or as a FAT image),
runs the program from a generated autoexec, tells its return code apart with
IF ERRORLEVEL (a GOTO to one file per branch: the shell creates a redirected
file even when the IF is false), and then runs SCRDUMP.COM, which writes the
text page and the cursor into files.  Keys come from a redirected standard
input, or are put into the BIOS queue by KEYSTUFF.COM.

DOSBox never raises the critical-error interrupt, so FAULTS.COM
(tests/dos/fault_loader.cpp) runs the program with INT 21h hooked and raises
it at each kind of file call the program makes, and a divide fault; and,
once for each disk call of a join, a "drive not ready" at that call.
Nothing here reaches the break interrupt.

DOSBox's processor pushes a faulting DIV itself, as the 80186 and later do;
DIVTEST.COM shows that each build's platform gives the place after it all
the same.  The 8086 build's ARITH32.COM runs our 32-bit helpers over a
table (DOSBox runs 8086 code; tests/dos/check_8086_code.py shows that it
is 8086 code, and tests/dos/divide_place_test.cpp the 8088's divide).

Every case runs for each DOS build given (`--build`, tests/dos/dos_builds.py),
the report's place checked in that build's own form; the cases run side by
side, one DOSBox each.

Exits 77 (skipped) when dosbox is not installed.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screens"))

import dos_builds  # noqa: E402
import freedos  # noqa: E402  (the screen search both platforms' runs use)
import golden  # noqa: E402  (the final screen every test machine shares)

SKIPPED = 77
BLOCK = 4096
RUN_SECONDS = 120


def piece(number, blocks, extra=0):
    """Bytes that differ from block to block and from piece to piece."""
    ramp = bytes(range(256)) * 17
    data = bytearray()
    for block in range(blocks):
        shift = (number * 67 + block * 13) % 256
        data += ramp[shift:shift + BLOCK]
    data += bytes([0xE0 + number]) * extra
    return bytes(data)


def joined(first, second, third):
    """What a complete join writes: 139 and 296 records (a short piece's
    records filled up with zeros), then the whole records of the third."""
    out = bytearray()
    for data, count in ((first, 139), (second, 296)):
        for block in range(count):
            record = data[block * BLOCK:(block + 1) * BLOCK]
            out += record + bytes(BLOCK - len(record))
    for block in range(296):
        record = third[block * BLOCK:(block + 1) * BLOCK]
        if len(record) < BLOCK:
            break
        out += record
    return bytes(out)


def at(row, column, text):
    """One text placed on the screen, 1-based."""
    return (row, column, text)


def screen_of(texts, rows=25, columns=80):
    screen = [[" "] * columns for _ in range(rows)]
    for row, column, text in texts:
        for i, character in enumerate(text):
            screen[row - 1][column - 1 + i] = character
    return ["".join(line) for line in screen]


def completed_screen(prefix, last_counter):
    """The screen a complete join leaves (tests/screens/), as the dump has
    it: every row 80 columns wide."""
    return golden.final_screen(prefix, last_counter, columns=80)


class Run:
    """What one DOSBox run left behind."""

    def __init__(self, case_dir, timed_out):
        self.c = os.path.join(case_dir, "c")
        self.a = os.path.join(case_dir, "a")
        self.timed_out = timed_out
        codes = [code for code in ("0", "1-254", "255")
                 if os.path.exists(os.path.join(self.c, "RC%s.TXT" % code.replace("-", "_")))]
        self.return_code = codes[0] if len(codes) == 1 else None
        self.screen = []
        self.attributes = b""
        self.cursor = None
        self.segment = None
        text = os.path.join(self.c, "SCREEN.TXT")
        if os.path.exists(text):
            with open(text, "rb") as f:
                self.screen = f.read().decode("cp437").split("\r\n")[:-1]
            with open(os.path.join(self.c, "SCREEN.BIN"), "rb") as f:
                self.attributes = f.read()[1::2]
            with open(os.path.join(self.c, "STATE.TXT"), "rb") as f:
                state = f.read().decode("ascii").split()
            self.cursor = (int(state[0]), int(state[1]))
            self.segment = state[2]

    def faults_log(self):
        """The lines FAULTS.COM wrote into C:\\FAULTS.TXT."""
        path = os.path.join(self.c, "FAULTS.TXT")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return f.read().decode("cp437").split("\r\n")[:-1]

    def output(self):
        path = os.path.join(self.c, "VORLAN.QD1")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def find(self, text):
        """The 1-based row and column of the first place `text` stands."""
        return freedos.find_on_screen(self.screen, text)


class Dosbox:
    def __init__(self, args, build):
        self.dosbox = shutil.which("dosbox")
        self.args = args
        self.build = build
        self.work = os.path.join(os.path.abspath(args.work), build.name)

    def prepare(self, name, com, c_files, a_files, a_image):
        case_dir = os.path.join(self.work, name)
        shutil.rmtree(case_dir, ignore_errors=True)
        c = os.path.join(case_dir, "c")
        a = os.path.join(case_dir, "a")
        os.makedirs(c)
        os.makedirs(a)
        os.makedirs(os.path.join(case_dir, "home"))
        shutil.copy(com, os.path.join(c, "JOINPAK.COM"))
        shutil.copy(self.args.scrdump, os.path.join(c, "SCRDUMP.COM"))
        shutil.copy(self.args.keystuff, os.path.join(c, "KEYSTUFF.COM"))
        shutil.copy(self.args.faults, os.path.join(c, "FAULTS.COM"))
        for directory, files in ((c, c_files), (a, a_files)):
            for file_name, data in files.items():
                path = os.path.join(directory, file_name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
        image = None
        if a_image:
            image = os.path.join(case_dir, "a.img")
            subprocess.run(["mformat", "-f", "1440", "-C", "-i", image, "-v", "DISK", "::"],
                           check=True, capture_output=True)
            for file_name in sorted(a_files):
                subprocess.run(["mcopy", "-i", image, os.path.join(a, file_name), "::"],
                               check=True, capture_output=True)
        return case_dir, image

    def conf(self, case_dir, command, image, before):
        c = os.path.join(case_dir, "c")
        a = os.path.join(case_dir, "a")
        floppy = 'imgmount a "%s" -t floppy' % image if image else 'mount a "%s" -t floppy' % a
        lines = [
            "[sdl]", "output=surface",
            "[mixer]", "nosound=true",
            "[speaker]", "pcspeaker=false",
            "[cpu]", "core=normal", "cycles=max",
            "[autoexec]",
            "@echo off",
            'mount c "%s"' % c,
            floppy,
            "c:",
        ] + before + [
            command,
            "IF ERRORLEVEL 255 GOTO RC255",
            "IF ERRORLEVEL 1 GOTO RCOTHER",
            "ECHO 0 > \\RC0.TXT",
            "GOTO DUMP",
            ":RC255",
            "ECHO 255 > \\RC255.TXT",
            "GOTO DUMP",
            ":RCOTHER",
            "ECHO other > \\RC1_254.TXT",
            ":DUMP",
            "CD \\",
            "SCRDUMP",
            "exit",
        ]
        path = os.path.join(case_dir, "run.conf")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def run(self, name, tail, keys=None, bios_keys=None, c_files=None, a_files=None,
            a_image=False, display=None, while_running=None, com=None, directory=None,
            faults=None):
        """Runs `JOINPAK<tail>` once.  `keys`: the bytes of a redirected
        standard input (none: the console); `bios_keys`: key words put into
        the BIOS queue first; `while_running(run_dir)` is called while DOSBox
        runs (with `display` for a visible window).  `com` is run in place
        of the build's JOINPAK.COM, under its name; `faults` runs it through
        FAULTS.COM, with these options."""
        case_dir, image = self.prepare(name, com or self.build.com, c_files or {}, a_files or {},
                                       a_image)
        command = "JOINPAK" + tail
        if faults is not None:
            command = "FAULTS %s\\JOINPAK.COM%s" % (faults + " " if faults else "", tail)
        if directory:
            command = "\\" + command
        if keys is not None:
            with open(os.path.join(case_dir, "c", "KEYS.TXT"), "wb") as f:
                f.write(keys)
            command += " < \\KEYS.TXT"
        before = ["CD " + directory] if directory else []
        if bios_keys:
            before.append("KEYSTUFF " + " ".join("%04X" % key for key in bios_keys))
        conf = self.conf(case_dir, command, image, before)
        env = dict(os.environ, HOME=os.path.join(case_dir, "home"))
        if display:
            env["DISPLAY"] = display
            env.pop("SDL_VIDEODRIVER", None)
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        env["SDL_AUDIODRIVER"] = "dummy"
        with open(os.path.join(case_dir, "dosbox.log"), "wb") as log:
            process = subprocess.Popen(
                ["timeout", str(RUN_SECONDS), self.dosbox, "-conf", conf, "-noconsole"],
                stdout=log, stderr=subprocess.STDOUT, env=env)
            if while_running:
                try:
                    while_running(case_dir)
                except Exception:
                    process.terminate()  # timeout passes it on to DOSBox
                    process.wait(30)
                    raise
            rc = process.wait(RUN_SECONDS + 30)
        return Run(case_dir, rc == 124)


class Case:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def equal(self, actual, expected, what):
        return self.check(actual == expected, "%s: %r, expected %r" % (what, actual, expected))

    def screen(self, run, expected):
        if not self.check(len(run.screen) == 25, "screen dump has %d rows" % len(run.screen)):
            return
        for row, (got, want) in enumerate(zip(run.screen, expected), 1):
            self.equal(got, want, "screen row %d" % row)

    def plain(self, run):
        """Every cell of the page carries attribute 07h, as the console writes
        and blanks."""
        odd = sorted(set(run.attributes) - {0x07})
        self.check(not odd, "attributes other than 07h: %s" % ", ".join("%02X" % a for a in odd))

    def output(self, run, expected):
        got = run.output()
        if not self.check(got is not None, "VORLAN.QD1 missing"):
            return
        if got != expected:
            first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]),
                         min(len(got), len(expected)))
            self.failures.append("VORLAN.QD1: %d bytes, expected %d; first difference at %d "
                                 "(record %d)" % (len(got), len(expected), first, first // BLOCK))


def check_report_place(case, run, build, caller, service, segment=None):
    """The report's place is the program's segment (that of SCRDUMP, loaded
    next at the same place, unless `segment` says otherwise) and the offset
    just behind the driver's call (in `caller`) of the failing service."""
    line = next((line.rstrip() for line in run.screen if "in module JOINPAK" in line), "")
    dos_builds.check_place(case, line, segment or run.segment, build, caller, service)


def run_cases(items, jobs):
    """Runs cases side by side, `jobs` at a time: each item is (prefix, key,
    make), make() giving a Case.  Prints each one, in the items' order, with
    its failures; a case that raises fails alone.  Returns how many failed."""

    def run(item):
        prefix, key, make = item
        started = time.time()
        try:
            case = make()
        except Exception as error:  # a hung or missing machine fails its case only
            case = Case(key)
            case.failures.append("%s: %s" % (type(error).__name__, error))
        if prefix:
            case.name = "%s: %s" % (prefix, case.name)
        return case, time.time() - started

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for case, seconds in pool.map(run, items):
            status = "ok" if not case.failures else "FAILED"
            print("%-62s %s (%.1f s)" % (case.name, status, seconds), flush=True)
            for failure in case.failures:
                print("    " + failure)
            failed += bool(case.failures)
    return failed


# ---------------------------------------------------------------- the cases

def complete_join(dosbox, args):
    """A full join from one floppy that holds all three pieces, the two
    disk prompts answered from redirected input."""
    case = Case("complete join, keys from redirected input")
    first, second, third = piece(1, 140), piece(2, 296), piece(3, 57, 1000)
    run = dosbox.run("complete", " A:", keys=b"\r\r",
                     a_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    case.output(run, joined(first, second, third))
    case.screen(run, completed_screen("A:", 56))
    case.plain(run)
    case.equal(run.cursor, (25, 1), "cursor after the end")
    case.equal(sorted(os.listdir(run.a)), ["VQUAD1.QD", "VQUAD2.QD", "VQUAD3.QD"], "floppy")
    return case


def keyboard_join(dosbox, args):
    """The same through the BIOS keyboard: a function key and a grey cursor
    key each end a wait.  The tail is lower case behind a blank, and an older,
    longer VORLAN.QD1 keeps its bytes behind the last record written."""
    case = Case("complete join, BIOS keys, over a longer output")
    first, second, third = piece(4, 139), piece(5, 296), piece(6, 296, 77)
    older = bytes([0xA5]) * (BLOCK * 732 + 5)
    run = dosbox.run("keyboard", "  a:", bios_keys=[0x3B00, 0x48E0],
                     c_files={"VORLAN.QD1": older},
                     a_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out (keys not seen?)")
    case.equal(run.return_code, "0", "return code")
    written = joined(first, second, third)
    case.output(run, written + older[len(written):])
    case.screen(run, completed_screen("A:", 295))
    case.equal(run.cursor, (25, 1), "cursor after the end")
    return case


def short_pieces_here(dosbox, args):
    """An empty tail: the pieces are in the current directory, the prompts
    read "THE  DRIVE", and short pieces are filled up with zero records."""
    case = Case("empty tail, short pieces in the current directory")
    first, second, third = piece(7, 1, 10), piece(8, 2), piece(9, 3)
    run = dosbox.run("here", "", keys=b"xy",
                     c_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    case.output(run, joined(first, second, third))
    case.screen(run, completed_screen("", 2))
    return case


def wrong_disk(dosbox, args, image):
    """Disk 2's piece is missing: every key brings the wrong-disk message
    back, and when the redirected input runs out the run ends with 255."""
    where = "FAT image" if image else "directory"
    case = Case("wrong disk (%s), input runs out" % where)
    first = piece(1, 139)
    run = dosbox.run("wrong-" + where.split()[0].lower(), " A:", keys=b"\r\r\r", a_image=image,
                     a_files={"VQUAD1.QD": first, "VQUAD3.QD": piece(3, 2)})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "255", "return code")
    case.output(run, first)
    case.screen(run, screen_of([
        at(4, 30, "JOINPAK1"),
        at(11, 10, "FILE1"), at(11, 40, "QUAD =  138 "),
        at(15, 20, "***** W R O N G   D I S K *****"),
        at(20, 20, "INSERT DISK 2 INTO THE A: DRIVE"),
        at(21, 20, "PRESS ENTER TO CONTINUE"),
    ]))
    case.plain(run)
    return case


def unknown_drive(dosbox, args):
    """A drive that does not exist fails the first piece's open with a
    report that names the place of the driver's call."""
    case = Case("unknown drive Q:")
    run = dosbox.run("unknown-drive", " Q:", keys=b"")
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "255", "return code")
    case.equal(run.find("JOINPAK1"), (4, 30), "title")
    found = run.find("Device unavailable in module JOINPAK  at address ")
    case.equal(found, (5, 1), "report")
    check_report_place(case, run, dosbox.build, "RunMerge", "OpenExistingRecordFile")
    case.equal(run.output(), b"", "VORLAN.QD1 (opened before the pieces)")
    return case


def full_tail(dosbox, args):
    """A command tail of all 127 bytes DOS keeps, blanks and then A:, with
    no carriage return after it (FAULTS /W): the drive prefix ends with the
    tail, and no byte of the program after it comes into it."""
    case = Case("a tail of 127 bytes without its carriage return")
    first, second, third = piece(1, 140), piece(2, 296), piece(3, 57, 1000)
    run = dosbox.run("tail127", " A:", keys=b"\r\r", faults="/W",
                     a_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    case.output(run, joined(first, second, third))
    case.screen(run, completed_screen("A:", 56))
    return case


def missing_first_piece(dosbox, args):
    """The first disk lacks VQUAD1.QD: "File not found", and nothing is
    created on it."""
    case = Case("missing first piece")
    run = dosbox.run("missing-piece", " A:", keys=b"\r\r", a_files={"README.TXT": b"disk 1\r\n"})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "255", "return code")
    case.equal(run.find("File not found in module JOINPAK  at address "), (5, 1), "report")
    check_report_place(case, run, dosbox.build, "RunMerge", "OpenExistingRecordFile")
    case.equal(sorted(os.listdir(run.a)), ["README.TXT"], "floppy after the run")
    case.equal(run.output(), b"", "VORLAN.QD1")
    return case


class Fault:
    """One fault FAULTS.COM raises (see fault_loader.cpp): which DOS call
    meets it, the tail and current directory on C: that ask for it, where
    the first piece lies on A:, the report's message and row (None: the
    screen is not cleared yet), the driver's call it names, and the records
    VORLAN.QD1 holds after it (None: not created)."""

    def __init__(self, key, call, tail, directory, message, row, caller, service, records):
        self.key, self.call, self.tail, self.directory = key, call, tail, directory
        self.message, self.row, self.caller, self.service = message, row, caller, service
        self.records = records

    def piece_directory(self):
        """The directory on A: that the tail names ("" for the root)."""
        return self.tail.strip()[3:].rstrip("\\")


FAULTS = [
    Fault("f36", "36h free space", " D:", None, "Disk not ready", 5,
          "RunMerge", "OpenExistingRecordFile", 0),
    Fault("f3c", "3Ch create", " A:", "F3C", "Permission denied", None,
          "RunMerge", "OpenRecordFile", None),
    Fault("f3d", "3Dh open", " A:\\F3D\\", None, "Disk-media error", 5,
          "RunMerge", "OpenExistingRecordFile", 0),
    Fault("f3e", "3Eh close", " A:\\F3E\\", None, "Device fault", 12,
          "RunMerge", "CloseChannels", 139),
    Fault("f3f", "3Fh read", " A:\\F3F\\", None, "Device I/O error", 12,
          "CopyBlocks", "ReadRecord", 0),
    Fault("f40", "40h write", " A:", "F40", "Device unavailable", 12,
          "CopyBlocks", "WriteRecord", 0),
    Fault("notready", "4Eh find first", " A:\\NOTREADY\\", None, "Disk not ready", 16,
          "AskForDisk", "FirstMatchingName", 139),
    Fault("device", "4Eh find first", " A:\\DEVICE\\", None, "Device timeout", 16,
          "AskForDisk", "FirstMatchingName", 139),
    Fault("protect", "4Eh find first", " A:\\PROTECT\\", None, "Permission denied", 16,
          "AskForDisk", "FirstMatchingName", 139),
    Fault("divide", "4Eh find first", " A:\\DIVIDE\\", None, "Division by zero", 16,
          "AskForDisk", "FirstMatchingName", 139),
]

FAULT_PIECE = piece(1, 2)


def faults_child(lines):
    """The segment FAULTS.COM ran the program at, from its log."""
    return next((line.split()[1] for line in lines if line.startswith("CHILD ")), None)


def check_fault(case, run, fault, output, build, segment):
    """What every fault leaves: its report at the driver's call, return code
    255, and the records written before it."""
    case.equal(run.return_code, "255", "return code")
    found = run.find(fault.message + " in module JOINPAK  at address ")
    if fault.row is None:
        case.check(found is not None and found[1] == 1, "no report %r" % fault.message)
    else:
        case.equal(found, (fault.row, 1), "report")
    check_report_place(case, run, build, fault.caller, fault.service, segment)
    if fault.records is None:
        case.equal(output, None, "VORLAN.QD1 (its creation failed)")
    else:
        expected = joined(FAULT_PIECE, b"", b"")[:fault.records * BLOCK]
        case.check(output == expected, "VORLAN.QD1: %s bytes, expected %d"
                   % (len(output) if output is not None else None, len(expected)))
    if fault.row == 16:
        case.equal(run.find("INSERT DISK 2 INTO THE %s DRIVE" % fault.tail.strip()), (20, 20),
                   "prompt")


def synthetic_fault(dosbox, args, fault):
    """FAULTS.COM meets a critical error or a divide fault at one kind of
    DOS call.  The handler leaves DOS for the stack of the service that made
    the call, which reports the error at the driver's call, closes the
    output and ends with 255."""
    case = Case("%s at %s" % (fault.message, fault.call))
    where = fault.piece_directory()
    c_files = {fault.directory + "/README.TXT": b"output here\r\n"} if fault.directory else {}
    run = dosbox.run("fault-" + fault.key, fault.tail, keys=b"\r", faults="",
                     c_files=c_files, directory=fault.directory,
                     a_files={(where + "/" if where else "") + "VQUAD1.QD": FAULT_PIECE})
    case.check(not run.timed_out, "DOSBox timed out")
    path = os.path.join(run.c, fault.directory or "", "VORLAN.QD1")
    output = open(path, "rb").read() if os.path.exists(path) else None
    segment = faults_child(run.faults_log())
    case.check(segment, "FAULTS.COM's log names no segment: %r" % run.faults_log())
    check_fault(case, run, fault, output, dosbox.build, segment)
    return case


# The report for each critical error on a disk that FAULTS.COM /E raises.
EVERY_CALL_REPORTS = {2: "Disk not ready", 0: "Permission denied", 7: "Disk-media error",
                      11: "Device I/O error", 10: "Device fault"}


def every_call(dosbox, args):
    """FAULTS.COM /E: a join counted once, then a critical error at each of
    its disk calls (a sample inside the copy loops), each run ending with
    the error's report at a driver's call of a service and 255."""
    case = Case("a fault at every disk call (FAULTS.COM /E)")
    first, second, third = piece(1, 3), piece(2, 2), piece(3, 2, 9)
    run = dosbox.run("every-call", " A:", keys=b"\r\r", faults="/E",
                     a_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out")
    log = run.faults_log()
    good = log[0].split() if log else []
    if not case.check(len(good) == 4 and good[0] == "GOOD", "no good run in the log: %r" % log[:1]):
        return case
    calls, segment = int(good[1]), good[3]
    case.equal(good[2], "0", "return code of the good run")
    case.check(calls > 435, "the good run made %d disk calls" % calls)
    runs = [line for line in log[1:] if line.startswith("AT ")]
    case.check(len(runs) > 60, "only %d faulted runs" % len(runs))
    numbers = set(line.partition("|")[0].split()[-1] for line in runs)
    case.equal(len(numbers), len(EVERY_CALL_REPORTS), "error numbers raised")
    for line in runs:
        words, _, report = line.partition("|")
        n, function, rc, child, fired, number = words.split()[1:]
        where = "the fault at disk call %s (%sh)" % (n, function)
        failures = len(case.failures)
        case.equal(fired, "1", where + ": fired")
        case.equal(rc, "255", where + ": return code")
        message = EVERY_CALL_REPORTS.get(int(number), "(error %s)" % number)
        case.check(report.startswith(message + " in module JOINPAK  at address "),
                   where + ": report %r, expected %r" % (report, message))
        dos_builds.check_place(case, report, child, dosbox.build)
        case.equal(child, segment, where + ": segment")
        if len(case.failures) > failures:
            case.failures.append("(%s)" % where)
            break  # one failing run tells enough
    return case


DIVTEST_ENCODINGS = 6  # the table in divide_place.cpp


def divide_place(dosbox, args):
    """DIVTEST.COM divides by zero on this build's platform: DOSBox's
    processor pushes the DIV itself, as the 80186 and later do, and the
    place the handler is given is the one after the DIV all the same, for
    the compiler's own DIV and for each encoding of DIVTEST's table."""
    case = Case("divide fault: the place after the DIV (DIVTEST.COM)")
    divtest = dosbox.build.divtest
    if not case.check(divtest is not None, "no DIVTEST.COM given for this build"):
        return case
    end = divtest.divide_end()
    case.check(end is not None, "no DIV in DivideByZero")
    for k in [None] + list(range(DIVTEST_ENCODINGS)):
        what = "the compiler's DIV" if k is None else "encoding %d" % k
        run = dosbox.run("divide", (" %d" % k if k is not None else "") + " > \\PLACE.TXT",
                         com=divtest.com)
        case.check(not run.timed_out, what + ": DOSBox timed out")
        case.equal(run.return_code, "0", what + ": return code (1: no divide fault)")
        path = os.path.join(run.c, "PLACE.TXT")
        told = open(path, "rb").read().decode("ascii", "replace").split() if os.path.exists(
            path) else []
        place = "%s:%04X" % (run.segment, end or 0)
        if k is not None and len(told) == 4:
            place = "%s:%s" % (run.segment, told[3])
        case.equal(told[1:2], [place], what + ": the place given (the segment SCRDUMP got "
                   "next, the end of the DIV)")
    return case


# ARITH32.COM's table, read from its own source; each line it writes is
# compared with what Python's integers give.
ARITH32_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "arith32.cpp")
OPERAND_PAIR = re.compile(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\}")
MASK32 = 0xFFFFFFFF


def arith32_pairs():
    with open(ARITH32_SOURCE) as f:
        return [(int(a, 16), int(b, 16)) for a, b in OPERAND_PAIR.findall(f.read())]


def arith32(dosbox, args):
    """The 32-bit multiply and divide that wpp's code calls (our __U4M and
    __U4D) over ARITH32.COM's table: each pair's product, quotient and
    remainder."""
    pairs = arith32_pairs()
    case = Case("__U4M and __U4D over %d operand pairs (ARITH32.COM)" % len(pairs))
    run = dosbox.run("arith32", " > \\ARITH32.TXT", com=dosbox.build.arith32)
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    path = os.path.join(run.c, "ARITH32.TXT")
    lines = open(path, "rb").read().decode("ascii", "replace").split("\r\n") if os.path.exists(
        path) else []
    if lines and lines[-1] == "":
        lines.pop()
    for n, (a, b) in enumerate(pairs):
        want = "%08X %08X %08X %08X %08X" % (a, b, (a * b) & MASK32, a // b, a % b)
        got = lines[n] if n < len(lines) else "(nothing)"
        case.check(got == want, "got  %s\n        want %s" % (got, want))
    case.equal(len(lines), len(pairs), "result lines")
    return case


# One X server at a time here: two started at once can pick the same
# display, and the DOSBox of the one that lost finds no display.  Servers
# that other programs start can do the same, so such a run is made again.
WINDOW_LOCK = threading.Lock()
NO_DISPLAY = "Couldn't open X11 display"


def disk_swap(dosbox, args):
    """Three disks in turn: the floppy directory's files are changed while
    the program waits, and Enter is typed into the DOSBox window."""
    with WINDOW_LOCK:
        for _ in range(3):
            case = swap_in_window(dosbox)
            if not any(NO_DISPLAY in failure for failure in case.failures):
                break
        return case


def swap_in_window(dosbox):
    case = Case("disk swap in a window (Xvfb, xdotool)")
    first, second, third = piece(1, 139), piece(2, 296), piece(3, 100, 5)
    # Xvfb picks a free display itself and tells its number.  -noreset: by
    # default the server resets whenever its last client leaves, as each
    # xdotool search does, and DOSBox, connecting during a reset, fails to
    # open the display (seen under load).
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        number = told.readline().strip()
    if not number:
        xvfb.kill()
        case.failures.append("Xvfb did not start")
        return case
    display = ":" + number
    env = dict(os.environ, DISPLAY=display)

    def wait_for(condition, what, seconds=RUN_SECONDS - 10):  # as long as DOSBox may run
        deadline = time.time() + seconds
        while time.time() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        raise RuntimeError("gave up waiting for " + what)

    def size_of(path):
        return os.path.getsize(path) if os.path.exists(path) else -1

    def swap_and_type(case_dir):
        a = os.path.join(case_dir, "a")
        output = os.path.join(case_dir, "c", "VORLAN.QD1")

        def window():
            found = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env,
                                   capture_output=True, text=True).stdout.split()
            with open(os.path.join(case_dir, "dosbox.log"), errors="replace") as f:
                if NO_DISPLAY in f.read():
                    raise RuntimeError("DOSBox: " + NO_DISPLAY)
            return found[0] if found else None

        wait_for(window, "the DOSBox window")
        for old, new, data, written in (("VQUAD1.QD", "VQUAD2.QD", second, 0),
                                        ("VQUAD2.QD", "VQUAD3.QD", third, 139 * BLOCK)):
            # The piece is open once its first record is written; the key may
            # come before the prompt, as it waits in the BIOS queue.
            wait_for(lambda: size_of(output) > written, "the copy of " + old)
            os.remove(os.path.join(a, old))
            with open(os.path.join(a, new), "wb") as f:
                f.write(data)
            target = window()
            subprocess.run(["xdotool", "windowfocus", "--sync", target], env=env, check=True)
            subprocess.run(["xdotool", "key", "--window", target, "Return"], env=env, check=True)

    try:
        run = dosbox.run("swap", " A:", a_files={"VQUAD1.QD": first}, display=display,
                         while_running=swap_and_type)
    except (RuntimeError, subprocess.CalledProcessError) as error:
        case.failures.append(str(error))
        return case
    finally:
        xvfb.terminate()
        xvfb.wait(10)
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    case.output(run, joined(first, second, third))
    case.screen(run, completed_screen("A:", 99))
    return case


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    dos_builds.add_arguments(parser)
    parser.add_argument("--scrdump", required=True)
    parser.add_argument("--keystuff", required=True)
    parser.add_argument("--faults", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", help="run only this case (repeatable): "
                        "complete, keyboard, here, wrong, unknown, missing, tail127, every, divtest, arith32, "
                        "image, swap, "
                        "or a fault: " + ", ".join(fault.key for fault in FAULTS))
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = parser.parse_args()

    builds, notes = dos_builds.from_arguments(args)
    if not shutil.which("dosbox"):
        print("SKIPPED: dosbox is not installed (apt-get install dosbox mtools); "
              "JOINPAK.COM was not run")
        return SKIPPED
    missing = [path for path in (args.scrdump, args.keystuff, args.faults)
               if not os.path.exists(path)] + sum((b.missing() for b in builds), []) + [
                   b.arith32 for b in builds if b.arith32 and not os.path.exists(b.arith32)]
    if missing:
        print("missing %s: build the joinpak_com, joinpak_scrdump, joinpak_keystuff "
              "and joinpak_faults targets first" % ", ".join(missing))
        return 1

    cases = [("complete", complete_join), ("keyboard", keyboard_join),
             ("here", short_pieces_here), ("wrong", lambda d, a: wrong_disk(d, a, False)),
             ("unknown", unknown_drive), ("missing", missing_first_piece), ("tail127", full_tail),
             ("every", every_call), ("divtest", divide_place), ("arith32", arith32)]
    for fault in FAULTS:
        cases.append((fault.key, lambda d, a, fault=fault: synthetic_fault(d, a, fault)))
    if shutil.which("mformat") and shutil.which("mcopy"):
        cases.append(("image", lambda d, a: wrong_disk(d, a, True)))
    else:
        notes.append("not run: wrong disk on a FAT image: mtools not installed")
    if shutil.which("Xvfb") and shutil.which("xdotool"):
        cases.append(("swap", disk_swap))
    else:
        notes.append("not run: disk swap in a window: Xvfb or xdotool not installed")

    # ARITH32.COM is for a build whose compiler calls our helpers.
    chosen = [(build, key, make) for build in builds for key, make in cases
              if (not args.only or key in args.only) and (key != "arith32" or build.arith32)]

    failed = run_cases([(build.name, key, lambda build=build, make=make: make(Dosbox(args, build),
                                                                              args))
                        for build, key, make in chosen], args.jobs)
    for note in notes:
        print(note if note.startswith("not run") else "not run: " + note)
    print("runs are kept in %s" % os.path.abspath(args.work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
