#!/usr/bin/env python3
"""The 8086 JOINPAK.COM's code holds no instruction that an 8086 lacks.

The code is read from the .COM as wlink's map lays it out: the segment
_TEXT (from 100h, where a .COM starts) and nothing after it, so the data
that follows is never taken for instructions.  Each routine the map names
is disassembled on its own, from its first byte to the next routine's, so
that one routine's bytes cannot put the next one's out of step.

An instruction is refused when its opcode came with the 80186, 80286 or
80386, or is no 8086 instruction at all: 0Fh (two-byte opcodes on the 286
and later; POP CS on the 8086, which no compiler makes), 60h-6Fh (PUSHA,
POPA, BOUND, ARPL, the FS and GS prefixes, the operand- and address-size
prefixes, PUSH immediate, IMUL immediate, INS and OUTS), C0h and C1h
(shifts by an immediate count), C8h and C9h (ENTER, LEAVE), and the 8087's
escapes D8h-DFh and WAIT (9Bh), as the program has no floating point.

Before it reads the program, the check shows that it catches what it is
for: a made-up .COM with one later instruction in each routine must be
refused at each of them, and the same routines without them must pass.

  check_8086_code.py --com build/dos8086/JOINPAK.COM --map build/dos8086/JOINPAK.COM.map
  check_8086_code.py --absent REASON     (the 8086 build was not made)

Exits 77 (skipped) when objdump is not installed, or with --absent.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
COM_ORIGIN = 0x100

# Prefixes the 8086 has: the segment overrides, LOCK, REP and REPNE.
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
LATER = {0x0F: "two-byte opcode (80286 and later)", 0xC0: "shift by immediate (80186)",
         0xC1: "shift by immediate (80186)", 0xC8: "ENTER (80186)", 0xC9: "LEAVE (80186)",
         0x9B: "WAIT (8087)"}
LATER.update({op: "80186/80386 opcode or prefix %02Xh" % op for op in range(0x60, 0x70)})
LATER.update({op: "8087 escape" for op in range(0xD8, 0xE0)})

SEGMENT = re.compile(r"^(\w+)\s+(\w+)\s+(\w+)\s+([0-9a-f]{4}):([0-9a-f]{4})\s+([0-9a-f]{8})$",
                     re.I | re.M)
SYMBOL = re.compile(r"^([0-9a-f]{4}):([0-9a-f]{4})[*+]?\s+(\S.*)$", re.I | re.M)
LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")


def code_of(map_text):
    """The code's end (an offset in the program's segment) and the places
    of the routines in it, from a wlink map."""
    text_end = None
    for name, _cls, _group, seg, off, size in SEGMENT.findall(map_text):
        if name == "_TEXT":
            text_end = int(seg, 16) * 16 + int(off, 16) + int(size, 16)
    if text_end is None:
        raise ValueError("the map has no _TEXT segment")
    starts = {}
    for seg, off, name in SYMBOL.findall(map_text):
        place = int(seg, 16) * 16 + int(off, 16)
        if COM_ORIGIN <= place < text_end:
            starts.setdefault(place, name.strip())
    if COM_ORIGIN not in starts:
        starts[COM_ORIGIN] = "(start)"
    return text_end, sorted(starts.items())


def disassemble(com, start, stop):
    """(place, bytes, text) of each instruction from `start` to `stop`."""
    done = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086", "--insn-width=16",
         "--adjust-vma=%#x" % COM_ORIGIN, "--start-address=%#x" % start,
         "--stop-address=%#x" % stop, com],
        capture_output=True, text=True, check=True)
    for line in done.stdout.splitlines():
        found = LINE.match(line)
        if found:
            yield (int(found.group(1), 16), bytes.fromhex(found.group(2).replace(" ", "")),
                   found.group(3).strip())


def refusals(com, map_text):
    """One line for each instruction an 8086 lacks."""
    text_end, routines = code_of(map_text)
    found = []
    bounds = [place for place, _ in routines] + [text_end]
    for (start, name), stop in zip(routines, bounds[1:]):
        for place, code, text in disassemble(com, start, stop):
            at = 0
            while at < len(code) - 1 and code[at] in PREFIXES:
                at += 1
            why = LATER.get(code[at])
            if why is None and text.startswith("(bad)"):
                why = "no instruction"
            if why:
                found.append("%04X in %s: %s  (%s: %s)" % (place, name, code.hex(" "), why, text))
    return found


def self_check(directory):
    """A made-up .COM and map: three routines, each with a later
    instruction, and the same .COM with each one replaced by 8086 code."""
    routines = [
        (b"\x55\x89\xe5", b"\x60", b"\x5d\xc3"),           # PUSHA
        (b"\x50", b"\x66\x31\xc0", b"\x58\xc3"),           # operand-size prefix
        (b"\xd1\xe0", b"\xc1\xe0\x04", b"\xc3"),           # SHL AX,4
        (b"\x53", b"\x0f\xb6\xc0", b"\x5b\xc3"),           # MOVZX
        (b"\x90", b"\x68\x34\x12", b"\x58\xc3"),           # PUSH immediate
    ]
    good, bad, places, at = b"", b"", [], COM_ORIGIN
    for head, later, tail in routines:
        places.append(at)
        filler = b"\x90" * len(later)
        good += head + filler + tail
        bad += head + later + tail
        at += len(head) + len(later) + len(tail)
    lines = ["_TEXT                  CODE           DGROUP         0000:0000       %08x" % at]
    lines += ["0000:%04x      routine%d" % (place, n) for n, place in enumerate(places)]
    map_text = "\n".join(lines) + "\n"
    problems = []
    for name, blob, expected in (("good", good, 0), ("bad", bad, len(routines))):
        path = os.path.join(directory, name + ".com")
        with open(path, "wb") as f:
            f.write(blob)
        found = refusals(path, map_text)
        if len(found) != expected:
            problems.append("the made-up %s .COM gave %d refusals, not %d: %s"
                            % (name, len(found), expected, found))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com")
    parser.add_argument("--map")
    parser.add_argument("--absent", metavar="REASON", help="why there is no 8086 build")
    args = parser.parse_args()
    if args.absent:
        print("SKIPPED: the 8086 build: " + args.absent)
        return SKIPPED
    if not args.com or not args.map:
        parser.error("--com and --map are needed")
    if not shutil.which("objdump"):
        print("SKIPPED: objdump (binutils) is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as directory:
        problems = self_check(directory)
    if problems:
        print("the check itself is broken:\n  " + "\n  ".join(problems))
        return 1
    with open(args.map, errors="replace") as f:
        map_text = f.read()
    text_end, routines = code_of(map_text)
    found = refusals(args.com, map_text)
    count = sum(1 for start, stop in zip([p for p, _ in routines], [p for p, _ in routines[1:]] +
                                         [text_end])
                for _ in disassemble(args.com, start, stop))
    print("%s: %d instructions in %d routines, 100h to %04Xh; the data after it not read"
          % (os.path.basename(args.com), count, len(routines), text_end))
    for line in found:
        print("  " + line)
    if found:
        print("%d instructions an 8086 lacks" % len(found))
        return 1
    print("no instruction an 8086 lacks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
