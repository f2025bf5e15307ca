#!/usr/bin/env python3
"""Lists every include loop under src/, and every include that goes against
the floors, and fails on one.

The system is built in floors: the platform seam at the bottom, then the
run's state, then the console and the files, then the driver and the
program's frame on top.  A file includes only files of its own folder or
of a lower floor (FLOORS), so no chain of includes comes back to where it
started: neither between modules (a header and its source count as one) nor
between subsystems (the folders).  Of the platform's own folders the core
sees only the seam itself, platform/platform.h (and platform/compiler.h,
what differs between the compilers); the platforms stand on the
seam and on the PC model, which knows none of them.

Inside the Linux platform the modules stand on floors of their own
(MODULE_FLOORS): the disk library below every part of it, then the drives
below DOS's entry points, and the terminal below the console below the
process.  The web platform's too: its way out below its console below its
start.  scripts/call_loops.py reads the same floors off the calls.

    include_loops.py [--src DIR]    # DIR: another copy of src/
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Each folder under src/ and its floor; a folder includes from its own folder
# or from a lower floor only.  Folders on one floor know nothing of each
# other (the console and the files; the three platforms).
FLOORS = {
    "platform": 0,
    "platform/pc_model": 1,
    "platform/disk": 2,
    "platform/host": 3,
    "platform/web": 4,
    "platform/sim": 2,
    "platform/dos": 2,
    "runtime": 1,
    "console": 2,
    "files": 2,
    "driver": 3,
    "program": 4,
}
# Floors inside a folder, by module (a header and its source): a module
# includes, and calls, only modules of a lower floor of its folder.  Every
# module of a folder named here needs its floor.
MODULE_FLOORS = {
    "platform/host": {
        # the code page and the lines on standard error
        "cp437": 0,
        "diagnostic": 0,
        # the key decoder; the declarations the parts share
        "host_keys": 1,
        "host": 1,
        # standard output; what the kinds of drive share (their table, the
        # handles, the errno table); the disk sets
        "host_stdout": 2,
        "host_drive": 2,
        "disk_set": 2,
        # the kinds of drive; DOS's process services every host gives
        # alike; the keys typed on a console, decoded; the terminal
        "dos_process": 3,
        "typed_keys": 3,
        "drive_directory": 3,
        "drive_fat_volume": 3,
        "host_terminal": 3,
        # the one way out of the process
        "host_exit": 4,
        # DOS's entry points: the console, the file services, the process
        "host_console": 5,
        "host_dos": 6,
        "host_process": 7,
        # the command line and the start
        "host_main": 8,
    },
    "platform/sim": {
        # what the tests see; what the parts share
        "sim": 0,
        "sim_internal": 1,
        # the machine's state, the interrupts it enters, the end of a run
        "sim_machine": 2,
        # the faults a test arms
        "sim_faults": 3,
        # DOS's services
        "sim_dos": 4,
        "sim_process": 4,
        # a run of the program
        "sim_run": 5,
    },
    "platform/web": {
        # what the parts share with the page
        "web": 0,
        # the divide fault; the page's screen and title, standard output
        "web_faults": 1,
        "web_screen": 1,
        # the one way out of the process
        "web_exit": 2,
        # DOS's console; DOS's process services that are the page's own
        "web_console": 3,
        "web_process": 3,
        # the command line and the start
        "web_main": 4,
    },
}
# What the core may include from src/platform/: the seam, and the one header
# that names what differs between the compilers.
SEAM = ("platform/platform.h", "platform/compiler.h")


def is_platform(folder):
    return folder == "platform" or folder.startswith("platform/")


def module_of(path):
    """The module of a file under src/: its path without the extension."""
    return os.path.splitext(path)[0]


def module_floor_faults(source, target, verb="includes"):
    """What is wrong with module `source` reaching module `target` of its own
    folder (paths under src/, without extensions)."""
    folder = os.path.dirname(source)
    floors = MODULE_FLOORS.get(folder)
    if floors is None or source == target:
        return []
    a, b = os.path.basename(source), os.path.basename(target)
    for name in (a, b):
        if name not in floors:
            return ["%s %s %s: the module %s has no floor in MODULE_FLOORS[%r]"
                    % (source, verb, target, name, folder)]
    if floors[b] >= floors[a]:
        return ["%s (floor %d of %s) %s %s (floor %d): only a lower floor"
                % (source, floors[a], folder, verb, target, floors[b])]
    return []


def floor_faults(source, target):
    """What is wrong with `source` including `target` (paths under src/)."""
    fa, fb = os.path.dirname(source), os.path.dirname(target)
    if fa == fb:
        return module_floor_faults(module_of(source), module_of(target))
    faults = []
    if fa not in FLOORS or fb not in FLOORS:
        return ["%s: the folder of %s has no floor in FLOORS" % (source, target)]
    if not is_platform(fa) and is_platform(fb) and target not in SEAM:
        faults.append("%s includes %s: outside src/platform/ only %s may be included from there"
                      % (source, target, " and ".join(SEAM)))
    elif is_platform(fa) and not is_platform(fb):
        faults.append("%s includes %s: a platform includes only from src/platform/ (the core "
                      "calls it through the seam)" % (source, target))
    elif FLOORS[fb] >= FLOORS[fa]:
        faults.append("%s (%s, floor %d) includes %s (%s, floor %d): only a lower floor"
                      % (source, fa, FLOORS[fa], target, fb, FLOORS[fb]))
    return faults


def sources(src):
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), src)


def resolve(src, source, included):
    for base in (os.path.dirname(source), ""):
        path = os.path.normpath(os.path.join(base, included))
        if os.path.isfile(os.path.join(src, path)):
            return path
    return None


def loops(edges):
    """The strongly connected parts of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            part = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                part.append(other)
                if other == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main(argv):
    src = os.path.join(ROOT, "src")
    if len(argv) == 2 and argv[0] == "--src":
        src = argv[1]
    elif argv:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    modules, folders, faults = {}, {}, []
    for source in sources(src):
        with open(os.path.join(src, source), encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = resolve(src, source, included)
            if target is None:
                continue
            faults += floor_faults(source, target)
            a, b = module_of(source), module_of(target)
            if a != b:
                modules.setdefault(a, set()).add(b)
            fa, fb = os.path.dirname(source), os.path.dirname(target)
            if fa != fb:
                folders.setdefault(fa, set()).add(fb)
    failed = bool(faults)
    for fault in faults:
        print("include against the floors: " + fault)
    for kind, edges in (("modules", modules), ("subsystems", folders)):
        for part in loops(edges):
            failed = True
            print("include loop between %s under src/: %s" % (kind, ", ".join(part)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
