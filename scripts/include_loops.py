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
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Each folder under src/ and its floor; a folder includes from its own folder
# or from a lower floor only.  Folders on one floor know nothing of each
# other (the console and the files; the three platforms).
FLOORS = {
    "platform": 0,
    "platform/pc_model": 1,
    "platform/disk": 2,
    "platform/host": 3,
    "platform/sim": 2,
    "platform/dos": 2,
    "runtime": 1,
    "console": 2,
    "files": 2,
    "driver": 3,
    "program": 4,
}
# What the core may include from src/platform/: the seam, and the one header
# that names what differs between the compilers.
SEAM = ("platform/platform.h", "platform/compiler.h")


def is_platform(folder):
    return folder == "platform" or folder.startswith("platform/")


def floor_faults(source, target):
    """What is wrong with `source` including `target` (paths under src/)."""
    fa, fb = os.path.dirname(source), os.path.dirname(target)
    if fa == fb:
        return []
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


def sources():
    for folder, _, names in os.walk(SRC):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), SRC)


def resolve(source, included):
    for base in (os.path.dirname(source), ""):
        path = os.path.normpath(os.path.join(base, included))
        if os.path.isfile(os.path.join(SRC, path)):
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


def main():
    modules, folders, faults = {}, {}, []
    for source in sources():
        with open(os.path.join(SRC, source), encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = resolve(source, included)
            if target is None:
                continue
            faults += floor_faults(source, target)
            a, b = os.path.splitext(source)[0], os.path.splitext(target)[0]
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
    sys.exit(main())
