"""The DOS builds of JOINPAK.COM that the DOS tests run, and each one's own
form of a report's place.

A build is a name, its JOINPAK.COM and its linker's map.  The place a
report names is the offset just behind the driver's call of the failing
service; where the driver's functions lie, and what that call looks like,
differs per build:

    g++ (GNU ld map)  " .text.NAME  0xADDR 0xSIZE" sections; a call is
                      66 E8 and a 32-bit displacement (6 bytes)
    wpp (wlink map)   "SSSS:OOOO  int __near NAME( ... )" symbols, a
                      function ending where the next begins; a call is
                      E8 and a 16-bit displacement (3 bytes)

Tests take builds from the command line as `--build NAME COM MAP` (one per
build) and `--absent NAME REASON` for a build that was not made, whose
rows they skip, saying why; `--divtest NAME COM MAP` gives a build's
DIVTEST.COM (tests/dos/divide_place.cpp), its `divtest`, and `--arith32
NAME COM` the ARITH32.COM (tests/dos/arith32.cpp) of a build whose compiler
calls our 32-bit helpers, its `arith32`.
"""

import os
import re
import struct
import subprocess


class Build:
    def __init__(self, name, com, map_path):
        self.name, self.com, self.map = name, com, map_path
        self._functions = None
        self.divtest = None
        self.arith32 = None

    def missing(self):
        """The build's files that are not there."""
        return [path for path in (self.com, self.map) if not os.path.exists(path)]

    def image(self):
        with open(self.com, "rb") as f:
            return f.read()

    def map_text(self):
        with open(self.map, errors="replace") as f:
            return f.read()

    def is_watcom(self):
        return "Open Watcom Linker" in self.map_text()[:2000]

    def functions(self):
        """Name: (offset, size) of each function the map names."""
        if self._functions is None:
            text = self.map_text()
            self._functions = watcom_functions(text) if self.is_watcom() else gnu_functions(text)
        return self._functions

    def symbol(self, name):
        """The offset of a data symbol."""
        text = self.map_text()
        if self.is_watcom():
            match = re.search(r"^([0-9a-f]{4}):([0-9a-f]{4})[*+ ]\s+(?:.*\s)?%s$" % re.escape(name),
                              text, re.M)
            return int(match.group(1), 16) * 16 + int(match.group(2), 16) if match else None
        match = re.search(r"0x([0-9a-f]+)\s+%s\b" % re.escape(name), text)
        return int(match.group(1), 16) if match else None

    def call_before(self, offset):
        """The target of the near call that ends just before `offset`, in this
        build's form, or None when no such call stands there."""
        image = self.image()
        at = offset - 0x100
        if self.is_watcom():
            call = image[at - 3:at]
            if len(call) == 3 and call[0] == 0xE8:
                return (offset + struct.unpack("<h", call[1:])[0]) & 0xFFFF
            return None
        call = image[at - 6:at]
        if len(call) == 6 and call[:2] == b"\x66\xe8":
            return (offset + struct.unpack("<i", call[2:])[0]) & 0xFFFF
        return None


    def divide_end(self, function="DivideByZero"):
        """The offset just behind the DIV or IDIV in `function`, as objdump
        disassembles it, or None."""
        start, size = self.functions().get(function, (0, 0))
        listing = subprocess.run(
            ["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
             "--start-address=%#x" % start, "--stop-address=%#x" % (start + size), self.com],
            capture_output=True, text=True).stdout
        for line in listing.splitlines():
            match = re.match(r"\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)", line)
            if match and re.match(r"i?div", match.group(3)):
                return int(match.group(1), 16) + len(match.group(2).split())
        return None


def gnu_functions(text):
    """By the function's own section (-ffunction-sections): the optimisation at
    the link leaves most functions local, and ld's map names global symbols
    only."""
    sections = re.findall(r"^ \.text\.(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", text, re.M)
    names = subprocess.run(["c++filt"], input="\n".join(s for s, _, _ in sections),
                           capture_output=True, text=True, check=True).stdout.split("\n")
    functions = {}
    for (_, start, size), name in zip(sections, names):
        functions.setdefault(name.split("(")[0], (int(start, 16), int(size, 16)))
    return functions


def watcom_functions(text):
    """wlink names a C++ function by its signature; its size is the distance
    to the next symbol of the code segment."""
    starts = []
    for match in re.finditer(r"^0000:([0-9a-f]{4})[*+ ]\s+(.*)$", text, re.M):
        signature = match.group(2).strip()
        name = signature.split("(")[0].split()[-1] if "(" in signature else signature
        starts.append((int(match.group(1), 16), name))
    starts.sort()
    code = re.search(r"^_TEXT\s+CODE\s+\S+\s+0000:0000\s+([0-9a-f]+)", text, re.M)
    code_end = int(code.group(1), 16) if code else None
    functions = {}
    for i, (start, name) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else (code_end or start)
        functions.setdefault(name, (start, end - start))
    return functions


REPORT_PLACE = re.compile(r"in module JOINPAK  at address ([0-9A-F]{4}):([0-9A-F]{4})")


def check_place(case, line, segment, build, caller=None, service=None):
    """The report `line` names `segment` (the segment the program ran at)
    and an offset just behind a call, in `caller`, of `service` (any of the
    driver's calls of a function when they are None)."""
    match = REPORT_PLACE.search(line or "")
    if not case.check(match, "no place in the report line %r" % line):
        return
    case.equal(match.group(1), segment, "report segment (the segment the program ran at)")
    offset = int(match.group(2), 16)
    functions = build.functions()
    if caller is not None:
        if not case.check(caller in functions, "%s not in %s's map" % (caller, build.name)):
            return
        start, size = functions[caller]
        case.check(start < offset <= start + size, "report offset %04X is not inside %s (%04X, %d "
                   "bytes)" % (offset, caller, start, size))
    else:
        inside = [name for name, (start, size) in functions.items()
                  if start < offset <= start + size]
        case.check(inside, "report offset %04X is inside no function of the map" % offset)
    target = build.call_before(offset)
    if not case.check(target is not None, "no call instruction (%s form) before %04X"
                      % (build.name, offset)):
        return
    if service is not None:
        case.equal(target, functions.get(service, (None,))[0],
                   "target of the call before the report offset")
    else:
        case.check(any(start == target for start, _ in functions.values()),
                   "the call before %04X goes to %04X, no function's start" % (offset, target))


def add_arguments(parser):
    parser.add_argument("--build", nargs=3, action="append", default=[],
                        metavar=("NAME", "COM", "MAP"), help="a build to run (repeatable)")
    parser.add_argument("--absent", nargs=2, action="append", default=[],
                        metavar=("NAME", "REASON"), help="a build that was not made")
    parser.add_argument("--divtest", nargs=3, action="append", default=[],
                        metavar=("NAME", "COM", "MAP"), help="a build's DIVTEST.COM")
    parser.add_argument("--arith32", nargs=2, action="append", default=[],
                        metavar=("NAME", "COM"), help="a build's ARITH32.COM")


def from_arguments(args):
    """The builds to run, and the lines that say which were left out."""
    builds = [Build(name, com, map_path) for name, com, map_path in args.build]
    for name, com, map_path in args.divtest:
        for build in builds:
            if build.name == name:
                build.divtest = Build(name, com, map_path)
    for name, com in args.arith32:
        for build in builds:
            if build.name == name:
                build.arith32 = com
    notes = ["not run: the %s build: %s" % (name, reason) for name, reason in args.absent]
    return builds, notes
