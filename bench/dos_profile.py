#!/usr/bin/env python3
"""Where JOINPAK.COM's instructions go per record copied, on FreeDOS in qemu.

    bench/dos_profile.py [--build build] [--cpu 386|8086] [--top 30]

Boots FreeDOS (tests/dos/freedos.py: the kernel and shell from
$JOINPAK_FREEDOS_DIR, our boot sector from the build's boot/), runs `JOINPAK A:` up to the disk-2 prompt, switches qemu to one
instruction per translation block and logs every block executed while the
296 records of disk 2 are copied, up to the disk-3 prompt.  Each logged
address is one instruction executed; those in the program's segment are
given to the function the linker's map places them in.  Prints the
instructions per record: in the program by function, in DOS and in the BIOS.

--cpu 8086 profiles the Open Watcom build (build/dos8086/JOINPAK.COM) with
its wlink map, which names the public functions only: a static function's
instructions count for the public one before it in the code.

Only what runs from the copy loop's entry to the close of its piece is
counted (--whole: from the key to the prompt), so the key wait before it,
whose length depends on when the key is seen, and the piece's open stay out.
"""

import argparse
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))

import freedos  # noqa: E402
from dosbox_tests import piece  # noqa: E402

RECORDS = 296


def functions(map_path):
    """(start, size, name) of every function in the map, demangled."""
    with open(map_path) as f:
        text = f.read()
    if text.startswith("Open Watcom Linker"):
        return watcom_functions(text)
    sections = re.findall(r"^ \.text\.(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", text, re.M)
    names = subprocess.run(["c++filt"], input="\n".join(s for s, _, _ in sections),
                           capture_output=True, text=True).stdout.split("\n")
    return sorted((int(start, 16), int(size, 16), name.split("(")[0])
                  for (_, start, size), name in zip(sections, names))


def watcom_functions(text):
    """The same from a wlink map: "0000:053e      void __near CopyBlocks( ... )" lines,
    each function reaching to the next symbol or the end of _TEXT."""
    code_end = int(re.search(r"^_TEXT\s+CODE\s+\S+\s+[0-9a-f]+:[0-9a-f]+\s+([0-9a-f]+)",
                             text, re.M).group(1), 16)
    symbols = []
    for offset, name in re.findall(r"^0000:([0-9a-f]{4})[*+ ]\s+(.+)$", text, re.M):
        offset = int(offset, 16)
        if offset < code_end:
            words = re.findall(r"[A-Za-z_]\w*", name.split("(")[0])
            symbols.append((offset, words[-1] if words else name))
    symbols.sort()
    return [(start, (symbols[i + 1][0] if i + 1 < len(symbols) else code_end) - start, name)
            for i, (start, name) in enumerate(symbols)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cpu", choices=("386", "8086"), default="386",
                        help="which DOS build: g++'s for the 386 or Open Watcom's for the 8086")
    parser.add_argument("--top", type=int, default=30)
    parser.add_argument("--whole", action="store_true",
                        help="count from the key to the prompt, the key wait and the open included")
    parser.add_argument("--detail", metavar="FUNCTIONS",
                        help="also the instructions per record at each address of these functions "
                        "(comma-separated), disassembled")
    args = parser.parse_args()
    boot = os.path.join(args.build, "boot")
    why = freedos.missing(freedos.freedos_dir(), boot)
    if why:
        print(why)
        return 1
    if args.cpu == "8086":
        com = os.path.join(args.build, "dos8086", "JOINPAK.COM")
        map_path = os.path.join(args.build, "dos8086", "JOINPAK.COM.map")
    else:
        com = os.path.join(args.build, "JOINPAK.COM")
        map_path = os.path.join(args.build, "dos", "JOINPAK.COM.map")
    if not os.path.exists(com):
        print("no %s: build it first" % com)
        return 1
    work = tempfile.mkdtemp(prefix="joinpak-profile-")
    machine = freedos.Machine(work, com, os.path.join(args.build, "SCRDUMP.COM"), boot)
    machine.floppy("A", {"VQUAD1.QD": piece(1, 139)})
    log = os.path.join(work, "exec.log")
    try:
        machine.start("JOINPAK A:")
        machine.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)
        machine.change_floppy("A", {"VQUAD2.QD": piece(2, RECORDS)})
        time.sleep(3)  # DOS's 2-second rule for a drive without a change line
        machine.command("singlestep on")
        machine.command("logfile " + log)
        machine.command("log exec,nochain")
        machine.send_key("ret")
        machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22, seconds=600)
        machine.command("log none")
    finally:
        machine.stop()

    # "Trace 0: 0x... [cs base/linear pc/flags/cflags]", one per instruction.
    def trace(path):
        with open(path) as f:
            for line in f:
                if line.startswith("Trace"):
                    fields = line[line.index("[") + 1:line.index("]")].split("/")
                    yield int(fields[0], 16), int(fields[1], 16)

    table = functions(map_path)
    starts = [start for start, _, _ in table]

    def function_at(offset):
        i = bisect.bisect_right(starts, offset) - 1
        if i >= 0 and offset < table[i][0] + table[i][1]:
            return table[i][2]
        return "(offset %04X)" % offset

    by_place = collections.Counter(trace(log))
    # The program's segment is the one whose code runs the most of the map's
    # function entries.
    entries = set(start for start, _, _ in table)
    entries_run = collections.Counter(base for base, pc in by_place
                                      if base < 0xA0000 and pc - base in entries)
    segment_base = entries_run.most_common(1)[0][0]
    if not args.whole:
        # From the copy loop's entry to the close of the piece that follows it.
        entry = dict((name, start) for start, _, name in table)
        start_at = segment_base + entry["CopyBlocks"]
        end_at = segment_base + entry["CloseChannels"]
        first = last = None
        for i, (base, pc) in enumerate(trace(log)):
            if base == segment_base:
                if first is None and pc == start_at:
                    first = i
                elif first is not None and pc == end_at:
                    last = i
                    break
        by_place = collections.Counter()
        for i, place in enumerate(trace(log)):
            if first <= i < last:
                by_place[place] += 1
    os.remove(log)
    by_base = collections.Counter()
    for (base, _), count in by_place.items():
        by_base[base] += count
    by_function = collections.Counter()
    for (base, pc), count in by_place.items():
        if base == segment_base:
            by_function[function_at(pc - base)] += count
    program = sum(by_function.values())
    print("instructions per record while disk 2's %d records are copied:" % RECORDS)
    print("%8.0f  JOINPAK.COM (segment %04X)" % (program / RECORDS, segment_base >> 4))
    for base, count in by_base.most_common():
        if base != segment_base and count / RECORDS >= 1:
            where = "BIOS" if base >= 0xC0000 else "DOS and the rest"
            print("%8.0f  %s, code segment %04X" % (count / RECORDS, where, base >> 4))
    print("in JOINPAK.COM, by function:")
    for name, count in by_function.most_common(args.top):
        print("%8.1f  %s" % (count / RECORDS, name))
    if args.detail:
        disassembly = subprocess.run(
            ["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100", com],
            capture_output=True, text=True).stdout
        lines = {}
        for line in disassembly.splitlines():
            match = re.match(r"\s+([0-9a-f]+):\s+(?:[0-9a-f]{2} )+\s*(.*)", line)
            if match:
                lines[int(match.group(1), 16)] = match.group(2).strip()
        for name in args.detail.split(","):
            print("%s, instructions per record at each address:" % name)
            for (base, pc), count in sorted(by_place.items(), key=lambda item: item[0][1]):
                if base == segment_base and function_at(pc - base) == name:
                    print("  %6.1f  %04X  %s" % (count / RECORDS, pc - base,
                                                 lines.get(pc - base, "")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
