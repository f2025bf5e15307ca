#!/usr/bin/env python3
"""JOINPAK.COM on a machine that refuses every instruction an 8086 lacks.

emu2 (a small DOS emulator whose source is kept in ../shared/emu2, or where
$JOINPAK_EMU2_DIR says) is built by this test in its work directory: the
source copied there, its 8086.patch and our tests/dos/emu2-8088.patch
applied, `make`.  With EMU2_CPU=8086 it stops at the first 80186 or later
opcode ("unimplemented opcode ...", exit status 1), so a run shows that the
code it takes is 8086 code; and with our patch it divides and shifts as the
8088 does: a divide fault pushes the address after the DIV (emu2 alone
pushes the DIV itself, as the 80186 and later do), and a shift takes the
whole count in CL (the 80186 and later take it modulo 32).

emu2 draws the text screen on the terminal it runs in and reads the keys
from it (/dev/tty), so each run has a tmux server of its own, 80 by 25; the
screen is read with capture-pane and keys are sent with send-keys.  Drives
are host directories (EMU2_DRIVE_A, EMU2_DRIVE_C), which emu2 reads afresh
at each lookup, so a disk change is the change of the files in the directory
mapped as A: while the program waits at its prompt.  emu2 writes the names
it creates in lower case.

  the 8086 build  a full join from three disks, two disk changes, the output
                  byte for byte, return code 0
  the 386 build   its own "needs an 80386" line, and 255
  the machine     refuses an 80186 opcode that emu2 alone runs, and the
                  386 build's code at its first 386 instruction once its
                  processor check is jumped over
  DIVTEST.COM     of a build that runs on the 8086: the place its divide
                  fault is given is the one after the DIV both with
                  EMU2_CPU=8086 (which pushes that place) and without it
                  (which pushes the DIV itself)

Exits 77 (skipped) when emu2's source, make, a C compiler or tmux is missing;
the 8086 case is left out, saying why, when that build was not made.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dos_builds  # noqa: E402
from dosbox_tests import BLOCK, Case, joined, piece, run_cases  # noqa: E402

OUR_PATCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "emu2-8088.patch")

SKIPPED = 77
DEADLINE = 120
REFUSED_LINE = b"This program needs an 80386 or later processor.\r\n"


def emu2_source(checkout):
    return os.environ.get("JOINPAK_EMU2_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(checkout)), "shared", "emu2")


def build_emu2(source, work):
    """emu2 with 8086.patch, built from a copy of `source` in `work`; returns
    its path.  A build left by an earlier run of the same source is kept."""
    tree = os.path.join(work, "emu2")
    binary = os.path.join(tree, "emu2")
    stamp = os.path.join(tree, "built-from")
    patches = [os.path.join(source, "8086.patch"), OUR_PATCH]
    digest = hashlib.sha256()
    for patch in patches:
        with open(patch, "rb") as f:
            digest.update(f.read())
    mark = "%s %s" % (source, digest.hexdigest())
    if os.path.exists(binary) and os.path.exists(stamp) and open(stamp).read() == mark:
        return binary
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns("obj", "emu2", "*.o"))
    for patch in patches:
        subprocess.run(["patch", "-p1", "-s", "-i", patch], cwd=tree, check=True,
                       capture_output=True)
    done = subprocess.run(["make", "-j4"], cwd=tree, capture_output=True, text=True)
    if done.returncode != 0 or not os.path.exists(binary):
        raise RuntimeError("emu2 did not build: %s" % done.stderr[-500:])
    with open(stamp, "w") as f:
        f.write(mark)
    return binary


class Emu2Run:
    """One program run by emu2 in a tmux server of its own."""

    def __init__(self, emu2, directory, com, tail, stdout_file=None, cpu="8086"):
        self.directory = directory
        shutil.rmtree(directory, ignore_errors=True)
        self.a = os.path.join(directory, "a")
        self.c = os.path.join(directory, "c")
        os.makedirs(self.a)
        os.makedirs(self.c)
        shutil.copy(com, os.path.join(self.c, "JOINPAK.COM"))
        self.socket = os.path.join(directory, "tmux")
        self.rc_file = os.path.join(directory, "rc.txt")
        env = ["EMU2_DRIVE_A=" + self.a, "EMU2_DRIVE_C=" + self.c, "EMU2_DEFAULT_DRIVE=C",
               "EMU2_CWD='C:\\'", "TERM=xterm"]
        if cpu:
            env.append("EMU2_CPU=" + cpu)
        command = "env %s %s JOINPAK.COM%s" % (" ".join(env), emu2, tail)
        if stdout_file:
            command += " > " + stdout_file
        command += " 2> ../stderr.txt"
        self.command = "cd %s && %s; echo $? > %s" % (self.c, command, self.rc_file)

    def start(self):
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", "-s", "emu2", self.command], check=True)

    def screen(self):
        done = subprocess.run(["tmux", "-S", self.socket, "capture-pane", "-p", "-t", "emu2"],
                              capture_output=True, text=True)
        return done.stdout.split("\n") if done.returncode == 0 else []

    def wait_for(self, text):
        deadline = time.time() + DEADLINE
        while time.time() < deadline:
            if any(text in row for row in self.screen()):
                return
            if os.path.exists(self.rc_file):
                raise RuntimeError("the run ended before %r was shown" % text)
            time.sleep(0.1)
        raise RuntimeError("gave up waiting for %r" % text)

    def key(self, name):
        subprocess.run(["tmux", "-S", self.socket, "send-keys", "-t", "emu2", name], check=True)

    def finish(self):
        """emu2's exit status, once the run has ended."""
        deadline = time.time() + DEADLINE
        while time.time() < deadline:
            if os.path.exists(self.rc_file):
                with open(self.rc_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        raise RuntimeError("emu2 did not end")

    def stop(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)

    def run_to_end(self, case, what):
        """Runs the program to its end, with no keys: emu2's exit status, or
        None with the failure noted in `case`."""
        try:
            self.start()
            return self.finish()
        except RuntimeError as error:
            case.failures.append("%s: %s" % (what, error) if what else str(error))
            return None
        finally:
            self.stop()


def swap_disk(run, old, new, data):
    os.remove(os.path.join(run.a, old))
    with open(os.path.join(run.a, new), "wb") as f:
        f.write(data)


def strict_join(emu2, build, work):
    """The 8086 build joins three disks with every later opcode refused."""
    case = Case("%s build under EMU2_CPU=8086: a full join, two disk changes" % build.name)
    first, second, third = piece(1, 139), piece(2, 296), piece(3, 40, 123)
    run = Emu2Run(emu2, os.path.join(work, "join-" + build.name), build.com, " A:")
    with open(os.path.join(run.a, "VQUAD1.QD"), "wb") as f:
        f.write(first)
    try:
        run.start()
        run.wait_for("INSERT DISK 2 INTO THE A: DRIVE")
        swap_disk(run, "VQUAD1.QD", "VQUAD2.QD", second)
        run.key("Enter")
        run.wait_for("INSERT DISK 3 INTO THE A: DRIVE")
        swap_disk(run, "VQUAD2.QD", "VQUAD3.QD", third)
        run.key("Enter")
        status = run.finish()
        shown = run.screen()
    except RuntimeError as error:
        case.failures.append(str(error))
        case.failures.extend("    | " + row for row in run.screen() if row.strip())
        return case
    finally:
        run.stop()
    case.equal(status, 0, "emu2's exit status (the return code)")
    output = os.path.join(run.c, "vorlan.qd1")
    written = open(output, "rb").read() if os.path.exists(output) else None
    expected = joined(first, second, third)
    if written != expected:
        case.failures.append("vorlan.qd1: %s bytes, expected %d (%d records)" % (
            len(written) if written is not None else None, len(expected), len(expected) // BLOCK))
    if status != 0:
        case.failures.extend("    | " + row for row in shown if row.strip())
    return case


def refused_386(emu2, build, work):
    """The 386 build ends at its processor check, with its line and 255."""
    case = Case("%s build under EMU2_CPU=8086: refused by its own check" % build.name)
    run = Emu2Run(emu2, os.path.join(work, "refused-" + build.name), build.com, " A:",
                  stdout_file="../stdout.txt")
    status = run.run_to_end(case, None)
    if status is None:
        return case
    case.equal(status, 255, "emu2's exit status (the return code)")
    with open(os.path.join(run.directory, "stdout.txt"), "rb") as f:
        case.equal(f.read(), REFUSED_LINE, "what it wrote")
    case.equal(os.listdir(run.c), ["JOINPAK.COM"], "files on C: (nothing created)")
    return case


# An 80186 instruction, then the end: push 0 (6Ah, an immediate), pop ax,
# and INT 21h 4Ch with return code 0.
PUSH_IMMEDIATE_COM = bytes([0x6A, 0x00, 0x58, 0xB8, 0x00, 0x4C, 0xCD, 0x21])


def skipping_the_check(build, work):
    """A copy of the 386 build that jumps over its processor check to the
    386 code behind the check's message."""
    image = bytearray(build.image())
    start = image.index(REFUSED_LINE + b"$") + len(REFUSED_LINE) + 1
    image[0:3] = bytes([0xE9]) + (start - 3).to_bytes(2, "little")
    path = os.path.join(work, "UNCHECKED.COM")
    with open(path, "wb") as f:
        f.write(image)
    return path


def strict_refusals(emu2, builds, work):
    """The strict machine refuses what it must: an 80186 opcode that emu2
    alone runs, and the 386 build's code once its processor check is
    jumped over, at the first 386 instruction."""
    case = Case("EMU2_CPU=8086 refuses an 80186 opcode and unchecked 386 code")
    probe = os.path.join(work, "PUSHIMM.COM")
    with open(probe, "wb") as f:
        f.write(PUSH_IMMEDIATE_COM)
    runs = [("an 80186 push of an immediate", probe, "8086", 1, "unimplemented opcode 6A"),
            ("the same without EMU2_CPU", probe, None, 0, "")]
    for build in builds:
        if build.name == "386":
            runs.append(("the 386 build with its check jumped over",
                         skipping_the_check(build, work), "8086", 1, "unimplemented opcode 66"))
    for number, (what, com, cpu, expected, said) in enumerate(runs):
        run = Emu2Run(emu2, os.path.join(work, "strict-%d" % number), com, "",
                      stdout_file="../stdout.txt", cpu=cpu)
        status = run.run_to_end(case, what)
        if status is None:
            continue
        with open(os.path.join(run.directory, "stderr.txt"), "rb") as f:
            errors = f.read().decode("ascii", "replace")
        case.equal(status, expected, what + ": emu2's exit status")
        case.check(said in errors, "%s: %r does not say %r" % (what, errors.strip(), said))
    return case


def divide_place(emu2, build, work):
    """DIVTEST.COM's divide faults on the 8088 model and on emu2's own: the
    compiler's DIV and the 8086 encodings of DIVTEST's table."""
    case = Case("%s build: the divide fault's place after the DIV on both models" % build.name)
    divtest = build.divtest
    if not case.check(divtest is not None, "no DIVTEST.COM given for this build"):
        return case
    end = divtest.divide_end()
    case.check(end is not None, "no DIV in DivideByZero")
    for k in (None, 0, 1, 2):
        told = {}
        for cpu in ("8086", None):
            model = "EMU2_CPU=%s" % cpu if cpu else "emu2's own processor"
            what = "%s, %s" % (model, "the compiler's DIV" if k is None else "encoding %d" % k)
            run = Emu2Run(emu2, os.path.join(work, "divide-%s-%s" % (build.name, cpu or "own")),
                          divtest.com, " %d" % k if k is not None else "",
                          stdout_file="../place.txt", cpu=cpu)
            status = run.run_to_end(case, what)
            if status is None:
                continue
            case.equal(status, 0, what + ": exit status (1: no divide fault)")
            with open(os.path.join(run.directory, "place.txt"), "rb") as f:
                words = f.read().decode("ascii", "replace").split()
            expected = words[3] if k is not None and len(words) == 4 else "%04X" % (end or 0)
            told[model] = words[1] if len(words) > 1 else None
            case.check(told[model] and told[model].endswith(":" + expected),
                       "%s: %r, not the place after the DIV (%s)" % (what, words, expected))
        case.check(len(set(told.values())) == 1, "the two models were told %r" % told)
    return case


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    dos_builds.add_arguments(parser)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emu2", help="emu2's source (default: $JOINPAK_EMU2_DIR, else "
                        "../shared/emu2 beside the checkout)")
    args = parser.parse_args()
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    source = args.emu2 or emu2_source(checkout)
    work = os.path.abspath(args.work)

    lacking = [tool for tool in ("make", "cc", "patch", "tmux") if not shutil.which(tool)]
    if not os.path.exists(os.path.join(source, "8086.patch")):
        lacking.insert(0, "emu2's source and 8086.patch in " + source)
    if lacking:
        print("SKIPPED: no %s; nothing was run on emu2" % ", ".join(lacking))
        return SKIPPED
    builds, notes = dos_builds.from_arguments(args)
    missing = sum((b.missing() for b in builds), [])
    if missing:
        print("missing %s: build the DOS targets first" % ", ".join(missing))
        return 1
    os.makedirs(work, exist_ok=True)
    emu2 = build_emu2(source, work)

    cases = [(None, "strict", lambda: strict_refusals(emu2, builds, work))]
    for build in builds:
        if build.name == "386":
            cases.append((None, "refused", lambda build=build: refused_386(emu2, build, work)))
        else:
            cases.append((None, "join", lambda build=build: strict_join(emu2, build, work)))
            cases.append((None, "divide", lambda build=build: divide_place(emu2, build, work)))
    if not any(build.name != "386" for build in builds):
        notes.append("not run: the strict join and the divide place, which are for the "
                     "8086 build")
    failed = run_cases(cases, 1)
    for note in notes:
        print(note)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
